#include <gtest/gtest.h>

#include "core/AppActions.h"
#include "engine/Config.h"
#include "platform/sim/SimDesktop.h"
#include "support/ConfigDefaults.h"
#include "support/TempDir.h"

using namespace lark;

TEST(AppActions, OnlyOurSchemeActsAndByItsHostAlone) {
    struct Case {
        const char* text;
        UrlAction action;
    };
    const Case cases[] = {
        {"larkspindle://summon", UrlAction::summon},
        {"larkspindle://dismiss", UrlAction::dismiss},
        {"larkspindle://toggle", UrlAction::toggle},
        {"larkspindle://summon/any/path?x=1#f", UrlAction::summon},
        {"LarkSpindle://toggle", UrlAction::toggle},
        {"other-scheme://toggle", UrlAction::unknown},
        {"http://summon/", UrlAction::unknown},
        {"file://dismiss/tmp", UrlAction::unknown},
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

    test::expectConfigDefaults(Config::load());

    // The user's own file is never replaced.
    ASSERT_TRUE(test::writeAll(path, "{\"summonKey\": \"j\"}"));
    ASSERT_TRUE(ensureConfigFile(path));
    EXPECT_EQ(test::readAll(path), "{\"summonKey\": \"j\"}");
    EXPECT_EQ(Config::load().summonKey, "j");
}
