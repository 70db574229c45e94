#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/tap/SystemKeys.h"
#include "platform/Events.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
namespace flag = lark::platform::flag;
using Shortcut = SystemKeys::Shortcut;

namespace {

// Each test states the system shortcuts and starts from an unread table.
class SystemKeysTest : public ::testing::Test {
protected:
    void setHotKeys(const char* json) {
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        ASSERT_FALSE(doc.isNull()) << json;
        desk.setForeignPref("com.apple.symbolichotkeys", "AppleSymbolicHotKeys",
                            doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    }

    sim::SimDesktop desk;
};

} // namespace

namespace lark {
void PrintTo(const SystemKeys::Shortcut& s, std::ostream* os) {
    *os << "(" << s.code << ", 0x" << std::hex << s.mods << std::dec << ")";
}
} // namespace lark

namespace {

const std::vector<Shortcut> kDefaults{{49, flag::control}, {49, flag::control | flag::option}};

} // namespace

TEST_F(SystemKeysTest, LanguageKeysAlwaysPass) {
    for (uint64_t flags :
         {uint64_t{0}, flag::command, flag::shift | flag::capsLock, ~uint64_t{0}}) {
        EXPECT_TRUE(SystemKeys::passes(102, flags));
        EXPECT_TRUE(SystemKeys::passes(104, flags));
    }
    EXPECT_FALSE(SystemKeys::passes(103, 0));
}

TEST_F(SystemKeysTest, DefaultShortcutsMatchOnTheFourMainModifiersOnly) {
    struct Case {
        uint16_t code;
        uint64_t flags;
        bool passes;
    };
    const Case cases[] = {
        {49, flag::control, true},
        {49, flag::control | flag::option, true},
        {49, flag::control | flag::capsLock, true},
        {49, flag::control | flag::function | flag::numericPad | 0x1, true},
        {49, 0, false},
        {49, flag::control | flag::shift, false},
        {49, flag::control | flag::command, false},
        {49, flag::option, false},
        {50, flag::control, false},
    };
    EXPECT_EQ(SystemKeys::inputSource(), kDefaults);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " flags=0x" << std::hex << c.flags);
        EXPECT_EQ(SystemKeys::passes(c.code, c.flags), c.passes);
    }
}

TEST_F(SystemKeysTest, EntriesFromThePreferencesReplaceTheDefaults) {
    struct Case {
        const char* name;
        const char* json;
        std::vector<Shortcut> expected;
    };
    const Case cases[] = {
        {"both valid, read in order 60 then 61, modifiers masked",
         R"({"61": {"enabled": true, "value": {"parameters": [32, 49, 1179648]}},
             "60": {"enabled": true, "value": {"parameters": [65535, 50, 8650752]}}})",
         {{50, flag::control}, {49, flag::shift | flag::command}}},
        {"61 valid, 60 disabled",
         R"({"60": {"enabled": false, "value": {"parameters": [32, 49, 262144]}},
             "61": {"enabled": true, "value": {"parameters": [32, 18, 1048576]}}})",
         {{18, flag::command}}},
        {"60 valid, 61 with two parameters",
         R"({"60": {"enabled": true, "value": {"parameters": [32, 49, 1048576]}},
             "61": {"enabled": true, "value": {"parameters": [32, 49]}}})",
         {{49, flag::command}}},
        {"60 valid, 61 enabled as a number",
         R"({"60": {"enabled": true, "value": {"parameters": [32, 49, 1048576]}},
             "61": {"enabled": 1, "value": {"parameters": [32, 49, 262144]}}})",
         {{49, flag::command}}},
        {"both malformed",
         R"({"60": {"enabled": true, "value": {"parameters": [32, "49", 262144]}},
             "61": {"enabled": true, "value": [32, 49, 262144]}})",
         kDefaults},
        {"key code beyond 16 bits and negative modifiers are skipped",
         R"({"60": {"enabled": true, "value": {"parameters": [32, 65536, 262144]}},
             "61": {"enabled": true, "value": {"parameters": [32, 49, -1]}}})",
         kDefaults},
        {"fractional key code is skipped",
         R"({"60": {"enabled": true, "value": {"parameters": [32, 49.5, 262144]}},
             "61": {"enabled": true, "value": {"parameters": [32, 45, 262144]}}})",
         {{45, flag::control}}},
        {"neither entry present", R"({"62": {"enabled": true}})", kDefaults},
        {"not a dictionary", R"([1, 2, 3])", kDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemKeys::resetForTesting();
        setHotKeys(c.json);
        EXPECT_EQ(SystemKeys::inputSource(), c.expected);
    }
}

TEST_F(SystemKeysTest, PreferencesAreReadOnceAndUsedByPasses) {
    setHotKeys(R"({"60": {"enabled": true, "value": {"parameters": [32, 49, 1048576]}}})");
    EXPECT_TRUE(SystemKeys::passes(49, flag::command | flag::capsLock));
    EXPECT_FALSE(SystemKeys::passes(49, flag::control)) << "the default is not added";

    // A later change of the system shortcuts is seen only at the next start.
    setHotKeys(R"({"60": {"enabled": true, "value": {"parameters": [32, 49, 262144]}}})");
    EXPECT_FALSE(SystemKeys::passes(49, flag::control));
    EXPECT_TRUE(SystemKeys::passes(49, flag::command));
}
