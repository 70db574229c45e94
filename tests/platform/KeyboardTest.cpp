#include <gtest/gtest.h>

#include "platform/host/HostBackend.h"
#include "platform/Keyboard.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using namespace lark::platform;

TEST(Keyboard, HostAnswersWithTheUsLayout) {
    host::HostBackend backend;
    EXPECT_EQ(keyboard().currentInputSourceId(), QString::fromLatin1(kUsInputSource));
    uint32_t dead = 0;
    EXPECT_EQ(keyboard().translate(1, keyMod::shift, dead), QStringLiteral("S"));
    EXPECT_EQ(keyboard().translate(14, keyMod::option, dead), QString());
    EXPECT_NE(dead, 0u);
    EXPECT_EQ(keyboard().translate(34, 0, dead), QStringLiteral("í"));
    EXPECT_EQ(dead, 0u);
}

TEST(Keyboard, SimStartsOnTheUsLayoutAndSwitchesInputSource) {
    sim::SimDesktop desk;
    EXPECT_EQ(keyboard().currentInputSourceId(), QString::fromLatin1(kUsInputSource));
    desk.setInputSource(QString::fromLatin1(kKorean2SetInputSource));
    EXPECT_EQ(keyboard().currentInputSourceId(), QString::fromLatin1(kKorean2SetInputSource));
}

TEST(Keyboard, TheDeadKeyTwiceTypesTheAccent) {
    uint32_t dead = 0;
    EXPECT_EQ(translateUsLayout(14, keyMod::option, dead), QString());
    EXPECT_EQ(translateUsLayout(14, keyMod::option, dead), QStringLiteral("´"));
    EXPECT_EQ(dead, 0u);
    // Option+Shift+E is no dead key here: nothing is typed and nothing becomes pending.
    EXPECT_EQ(translateUsLayout(14, keyMod::option | keyMod::shift, dead), std::nullopt);
    EXPECT_EQ(dead, 0u);
}

TEST(Keyboard, ControlKeysGiveTheirControlCharacters) {
    uint32_t dead = 0;
    EXPECT_EQ(translateUsLayout(36, 0, dead), QStringLiteral("\r"));
    EXPECT_EQ(translateUsLayout(48, 0, dead), QStringLiteral("\t"));
    EXPECT_EQ(translateUsLayout(51, 0, dead), QStringLiteral("\b"));
    EXPECT_EQ(translateUsLayout(53, 0, dead), QStringLiteral("\x1b"));
    EXPECT_EQ(translateUsLayout(200, 0, dead), std::nullopt);
}
