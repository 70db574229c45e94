#include <gtest/gtest.h>

#include <QSet>

#include "engine/Config.h"
#include "engine/typing/KeyCodes.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

Config loadFrom(const QByteArray& json) {
    EXPECT_TRUE(test::writeAll(Config::dir() + "/config.json", json));
    return Config::load();
}

void expectDefaults(const Config& c) {
    EXPECT_EQ(c.holdModifiers, QStringList({"control", "option"}));
    EXPECT_EQ(c.summonKey, "m");
    EXPECT_EQ(c.keyboardModeKey, "k");
    EXPECT_EQ(c.typingModeKey, "t");
    EXPECT_EQ(c.addCursorKey, "n");
    EXPECT_TRUE(c.remoteEnabled);
    EXPECT_EQ(c.remotePort, 58300);
    EXPECT_TRUE(c.secondMouse);
    EXPECT_EQ(c.trackpadSpeed, 1.0);
    EXPECT_EQ(c.mouseSpeed, 1.0);
    EXPECT_EQ(c.keyboardStep, 8.0);
    EXPECT_EQ(c.holdMask(), 0xC0000u);
    EXPECT_EQ(c.holdLabel(), QStringLiteral("Ctrl+Alt"));
    EXPECT_EQ(c.holdKey(c.summonKey), QStringLiteral("Ctrl+Alt+M"));
}

} // namespace

TEST(Config, MissingOrUnusableFileGivesEveryDefault) {
    sim::SimDesktop desk;
    {
        SCOPED_TRACE("no file");
        expectDefaults(Config::load());
    }
    for (const QByteArray& json : {QByteArray("[1, 2]"), QByteArray("not json"), QByteArray(""),
                                   QByteArray("{\"summonKey\": \"x\""), QByteArray("42")}) {
        SCOPED_TRACE(json.toStdString());
        expectDefaults(loadFrom(json));
    }
}

TEST(Config, EveryKeyIsReadWhenAcceptable) {
    sim::SimDesktop desk;
    const Config c = loadFrom(R"({"holdModifiers": ["cmd"], "summonKey": "a",
        "keyboardModeKey": "b", "typingModeKey": "c", "addCursorKey": "d",
        "remoteEnabled": false, "remotePort": 40000, "secondMouse": false,
        "trackpadSpeed": 2.5, "mouseSpeed": 0.25, "keyboardStep": 3.5})");
    EXPECT_EQ(c.holdModifiers, QStringList({"cmd"}));
    EXPECT_EQ(c.summonKey, "a");
    EXPECT_EQ(c.keyboardModeKey, "b");
    EXPECT_EQ(c.typingModeKey, "c");
    EXPECT_EQ(c.addCursorKey, "d");
    EXPECT_FALSE(c.remoteEnabled);
    EXPECT_EQ(c.remotePort, 40000);
    EXPECT_FALSE(c.secondMouse);
    EXPECT_EQ(c.trackpadSpeed, 2.5);
    EXPECT_EQ(c.mouseSpeed, 0.25);
    EXPECT_EQ(c.keyboardStep, 3.5);
}

TEST(Config, RemotePortMustBeAWholeNumberFrom1024Through65000) {
    struct Case {
        const char* value;
        uint16_t expected;
    };
    const Case cases[] = {
        {"1023", 58300}, {"1024", 1024},   {"65000", 65000},  {"65001", 58300},
        {"-1", 58300},   {"1e20", 58300},  {"2000.5", 58300}, {"\"2000\"", 58300},
        {"true", 58300}, {"2000.0", 2000}, {"null", 58300},   {"[2000]", 58300},
    };
    sim::SimDesktop desk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(loadFrom(QByteArray("{\"remotePort\": ") + c.value + "}").remotePort, c.expected);
    }
}

TEST(Config, HotKeysAreSingleLettersStoredLowerCase) {
    struct Case {
        const char* value;
        const char* stored; // nullptr: each key keeps its own default
    };
    const Case cases[] = {
        {"\"M\"", "m"},         {"\"z\"", "z"},       {"\"1\"", nullptr},
        {"\"space\"", nullptr}, {"\"\"", nullptr},    {"\"mm\"", nullptr},
        {"7", nullptr},         {"[\"q\"]", nullptr}, {"\"ㅁ\"", nullptr},
    };
    sim::SimDesktop desk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Config cfg = loadFrom(QByteArray("{\"summonKey\": ") + c.value +
                                    ", \"addCursorKey\": " + c.value + "}");
        EXPECT_EQ(cfg.summonKey.toStdString(), c.stored ? c.stored : "m");
        EXPECT_EQ(cfg.addCursorKey.toStdString(), c.stored ? c.stored : "n");
        EXPECT_EQ(cfg.keyboardModeKey.toStdString(), "k");
    }
}

TEST(Config, SpeedsMustBePositiveNumbers) {
    struct Case {
        const char* value;
        double expected; // the default of trackpadSpeed and mouseSpeed is 1.0
    };
    const Case cases[] = {
        {"0", 1.0}, {"-1", 1.0}, {"0.5", 0.5}, {"3", 3.0}, {"true", 1.0}, {"\"2\"", 1.0},
    };
    sim::SimDesktop desk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Config cfg = loadFrom(QByteArray("{\"trackpadSpeed\": ") + c.value +
                                    ", \"mouseSpeed\": " + c.value + "}");
        EXPECT_EQ(cfg.trackpadSpeed, c.expected);
        EXPECT_EQ(cfg.mouseSpeed, c.expected);
    }
    EXPECT_EQ(loadFrom(R"({"keyboardStep": 8})").keyboardStep, 8.0);
    EXPECT_EQ(loadFrom(R"({"keyboardStep": 12})").keyboardStep, 12.0);
    EXPECT_EQ(loadFrom(R"({"keyboardStep": 0})").keyboardStep, 8.0);
}

TEST(Config, SwitchesTakeOnlyJsonBooleans) {
    struct Case {
        const char* value;
        bool expected;
    };
    const Case cases[] = {
        {"false", false}, {"true", true}, {"0", true}, {"\"false\"", true}, {"null", true},
    };
    sim::SimDesktop desk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Config cfg = loadFrom(QByteArray("{\"remoteEnabled\": ") + c.value +
                                    ", \"secondMouse\": " + c.value + "}");
        EXPECT_EQ(cfg.remoteEnabled, c.expected);
        EXPECT_EQ(cfg.secondMouse, c.expected);
    }
}

TEST(Config, HoldModifiersGiveMaskAndLabel) {
    struct Case {
        const char* value;
        QStringList stored;
        uint64_t mask;
        QString label;
    };
    const Case cases[] = {
        {"[]", {"control", "option"}, 0xC0000, "Ctrl+Alt"},
        {R"(["Cmd", "SHIFT"])", {"Cmd", "SHIFT"}, 0x120000, "Shift+Super"},
        {R"(["hyper"])", {"hyper"}, 0xC0000, "Ctrl+Alt"},
        {R"(["alt", "ctrl", "hyper"])", {"alt", "ctrl", "hyper"}, 0xC0000, "Ctrl+Alt"},
        {R"(["command", "fn", "option"])", {"command", "fn", "option"}, 0x980000, "Fn+Alt+Super"},
        {R"(["shift", "control"])", {"shift", "control"}, 0x60000, "Ctrl+Shift"},
        {R"(["control", 1])", {"control", "option"}, 0xC0000, "Ctrl+Alt"},
        {R"("command")", {"control", "option"}, 0xC0000, "Ctrl+Alt"},
    };
    sim::SimDesktop desk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Config cfg = loadFrom(QByteArray("{\"holdModifiers\": ") + c.value + "}");
        EXPECT_EQ(cfg.holdModifiers, c.stored);
        EXPECT_EQ(cfg.holdMask(), c.mask);
        EXPECT_EQ(cfg.holdLabel(), c.label);
    }
}

TEST(Config, AWrongValueLeavesTheOtherKeysAlone) {
    sim::SimDesktop desk;
    const Config c = loadFrom(R"({"remotePort": 80, "summonKey": "Q", "trackpadSpeed": -2,
        "mouseSpeed": 4, "secondMouse": "no", "remoteEnabled": false, "holdModifiers": []})");
    EXPECT_EQ(c.remotePort, 58300);
    EXPECT_EQ(c.summonKey, "q");
    EXPECT_EQ(c.trackpadSpeed, 1.0);
    EXPECT_EQ(c.mouseSpeed, 4.0);
    EXPECT_TRUE(c.secondMouse);
    EXPECT_FALSE(c.remoteEnabled);
    EXPECT_EQ(c.holdModifiers, QStringList({"control", "option"}));
}

TEST(KeyCodes, TablesCoverTheAlphabetAndTheNamedKeysWithDistinctCodes) {
    const auto& letter = KeyCodes::letter();
    EXPECT_EQ(letter.size(), 26);
    QSet<uint16_t> codes;
    for (char ch = 'a'; ch <= 'z'; ++ch) {
        const QString key(QLatin1Char{ch});
        ASSERT_TRUE(letter.contains(key)) << ch;
        codes.insert(letter.value(key));
    }
    EXPECT_EQ(codes.size(), 26);
    EXPECT_EQ(letter.value("m"), 46);
    EXPECT_EQ(letter.value("a"), 0);
    EXPECT_FALSE(letter.contains("M"));

    const auto& named = KeyCodes::named();
    EXPECT_EQ(named.size(), 14);
    EXPECT_EQ(named.value("space"), 49);
    EXPECT_EQ(named.value("enter"), 36);
    EXPECT_EQ(named.value("pagedown"), 121);
    for (auto it = named.begin(); it != named.end(); ++it)
        EXPECT_FALSE(codes.contains(it.value())) << it.key().toStdString();
}
