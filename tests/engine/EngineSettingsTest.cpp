#include <gtest/gtest.h>

#include <QJsonArray>

#include "engine/EngineSettings.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;

TEST(EngineSettings, AbsentOrWronglyTypedValuesGiveTheDefaults) {
    struct Case {
        const char* name;
        std::optional<QJsonValue> value; // nullopt: key absent
        bool switchExpected;
        double secondsExpected;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true, 15.0},
        {"Boolean false", QJsonValue(false), false, 15.0},
        {"number 0", QJsonValue(0), true, 0.0},
        {"number 30.5", QJsonValue(30.5), true, 30.5},
        {"Boolean true", QJsonValue(true), true, 15.0},
        {"string", QJsonValue("false"), true, 15.0},
        {"null", QJsonValue(QJsonValue::Null), true, 15.0},
        {"array", QJsonValue(QJsonArray{false}), true, 15.0},
    };
    sim::SimDesktop desk;
    auto& d = desk.userDefaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {"hideFromCapture", "summonOnAllow", "agentPromptSeconds"}) {
            if (c.value)
                d.setValue(key, *c.value);
            else
                d.remove(key);
        }
        EXPECT_EQ(EngineSettings::hideFromCapture(), c.switchExpected);
        EXPECT_EQ(EngineSettings::summonOnAllow(), c.switchExpected);
        EXPECT_EQ(EngineSettings::agentPromptSeconds(), c.secondsExpected);
    }
}

TEST(EngineSettings, EachSwitchIsReadFromItsOwnKeyOnEveryCall) {
    sim::SimDesktop desk;
    auto& d = desk.userDefaults();
    d.setValue("summonOnAllow", false);
    EXPECT_TRUE(EngineSettings::hideFromCapture());
    EXPECT_FALSE(EngineSettings::summonOnAllow());
    d.setValue("hideFromCapture", false);
    d.setValue("summonOnAllow", true);
    d.setValue("agentPromptSeconds", 5);
    EXPECT_FALSE(EngineSettings::hideFromCapture());
    EXPECT_TRUE(EngineSettings::summonOnAllow());
    EXPECT_EQ(EngineSettings::agentPromptSeconds(), 5.0);
}
