#pragma once
// The engine keeps a few caches, registries and hooks in statics (the window list, the
// displays, key-focus claims, what was learnt about other applications ...). Every test starts and
// ends with all of them empty, so no test sees what another left behind, whatever order
// they run in.
#include <gtest/gtest.h>

namespace lark::test {

// Empties every static cache of the engine.
void resetEngineStatics();

// Calls resetEngineStatics() before and after every test; registered once by the test main.
class EngineStaticsReset : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { resetEngineStatics(); }
    void OnTestEnd(const ::testing::TestInfo&) override { resetEngineStatics(); }
};

} // namespace lark::test
