#include <gtest/gtest.h>

#include "core/AppActions.h"
#include "engine/Config.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;

TEST(AppActions, AddressesActByTheirHostAlone) {
    struct Case {
        const char* text;
        UrlAction action;
    };
    const Case cases[] = {
        {"larkspindle://summon", UrlAction::summon},
        {"larkspindle://dismiss", UrlAction::dismiss},
        {"larkspindle://toggle", UrlAction::toggle},
        {"larkspindle://summon/any/path?x=1#f", UrlAction::summon},
        {"other-scheme://toggle", UrlAction::toggle},
        {"larkspindle://user@dismiss:99/", UrlAction::dismiss},
        {"larkspindle://Summon", UrlAction::unknown},
        {"larkspindle://summonx", UrlAction::unknown},
        {"larkspindle:summon", UrlAction::unknown},
        {"larkspindle://", UrlAction::unknown},
        {"", UrlAction::none},
        {"reopen", UrlAction::none},
        {"://", UrlAction::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(urlAction(QString::fromUtf8(c.text)), c.action);
    }
}

TEST(AppActions, TheConfigTemplateIsWrittenOnceAndReadsBackAsTheDefaults) {
    sim::SimDesktop desk;
    const QString path = Config::dir() + "/config.json";
    EXPECT_EQ(configTemplate().size(), 250);
    ASSERT_TRUE(ensureConfigFile(path));
    EXPECT_EQ(test::readAll(path), configTemplate());
    EXPECT_EQ(test::fileMode(path), 0600u);

    const Config read = Config::load(), defaults;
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

    // The user's own file is never replaced.
    ASSERT_TRUE(test::writeAll(path, "{\"summonKey\": \"j\"}"));
    ASSERT_TRUE(ensureConfigFile(path));
    EXPECT_EQ(test::readAll(path), "{\"summonKey\": \"j\"}");
    EXPECT_EQ(Config::load().summonKey, "j");
}
