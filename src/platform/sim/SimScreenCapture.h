#pragma once
#include <atomic>

#include "platform/ScreenCapture.h"

namespace lark::sim {

// Screen recording as a test grants or takes it; not granted at first, as on a desktop that
// has not been asked.
class SimScreenCapture final : public platform::ScreenCapture {
public:
    bool allowed() const override { return allowed_; }
    void setAllowed(bool allowed) { allowed_ = allowed; }

private:
    std::atomic<bool> allowed_{false};
};

} // namespace lark::sim
