#pragma once
// Checks that a Config holds the default of every key, naming the key that differs.
#include <gtest/gtest.h>

#include "engine/Config.h"

namespace lark::test {

inline void expectConfigDefaults(const Config& read) {
    const Config defaults;
    EXPECT_EQ(read.holdModifiers, defaults.holdModifiers);
    EXPECT_EQ(read.summonKey, defaults.summonKey);
    EXPECT_EQ(read.keyboardModeKey, defaults.keyboardModeKey);
    EXPECT_EQ(read.typingModeKey, defaults.typingModeKey);
    EXPECT_EQ(read.addCursorKey, defaults.addCursorKey);
    EXPECT_EQ(read.remotePort, defaults.remotePort);
    EXPECT_EQ(read.secondMouse, defaults.secondMouse);
    EXPECT_EQ(read.trackpadSpeed, defaults.trackpadSpeed);
    EXPECT_EQ(read.mouseSpeed, defaults.mouseSpeed);
    EXPECT_EQ(read.keyboardStep, defaults.keyboardStep);
}

} // namespace lark::test
