#include <gtest/gtest.h>

#include "platform/Pasteboard.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtPrinters.h"

using namespace lark;
using platform::AXElement;
using platform::AXRange;
using platform::AXValue;
using Mode = sim::SimAccessibility::WriteMode;

namespace {
std::optional<QString> text(platform::Accessibility& api, const AXElement& e, const char* name) {
    return platform::axAs<QString>(api.attribute(e, name));
}
std::optional<AXRange> range(platform::Accessibility& api, const AXElement& e) {
    return platform::axAs<AXRange>(api.attribute(e, "AXSelectedTextRange"));
}
} // namespace

TEST(SimTextField, ValueSelectionAndSelectedTextAreLinked) {
    sim::SimDesktop desk;
    auto& ax = desk.accessibility();
    platform::Accessibility& api = platform::accessibility();
    const AXElement field = ax.addElement(ax.app(7), "AXTextField");
    ax.makeTextField(field);
    ax.set(field, "AXValue", QString("hello"));

    EXPECT_EQ(range(api, field), std::nullopt) << "no selection stated yet";
    EXPECT_EQ(text(api, field, "AXSelectedText"), QString()) << "caret at the end";
    EXPECT_TRUE(api.setAttribute(field, "AXSelectedTextRange", AXRange{1, 3}));
    EXPECT_EQ(text(api, field, "AXSelectedText"), QString("ell"));
    EXPECT_TRUE(api.setAttribute(field, "AXSelectedText", QString("ipp")));
    EXPECT_EQ(text(api, field, "AXValue"), QString("hippo"));
    EXPECT_EQ(range(api, field), (AXRange{4, 0}));
    EXPECT_TRUE(api.setAttribute(field, "AXSelectedTextRange", AXRange{3, 10}));
    EXPECT_EQ(range(api, field), (AXRange{3, 2})) << "clamped to the value";
    EXPECT_TRUE(api.setAttribute(field, "AXValue", QString("hi")));
    EXPECT_EQ(range(api, field), (AXRange{2, 0})) << "a new value leaves the caret at its end";

    // A late selected-text write lands where the selection is when it lands.
    ax.scriptWrite(field, "AXSelectedText", {Mode::late, 0.1});
    api.setAttribute(field, "AXSelectedTextRange", AXRange{0, 0});
    EXPECT_TRUE(api.setAttribute(field, "AXSelectedText", QString(">")));
    EXPECT_EQ(text(api, field, "AXValue"), QString("hi"));
    api.setAttribute(field, "AXSelectedTextRange", AXRange{1, 0});
    desk.advance(0.1);
    EXPECT_EQ(text(api, field, "AXValue"), QString("h>i"));

    // A late write that fell due before a newer write, unread in between, is not applied
    // over the newer one.
    ax.scriptWrite(field, "AXValue", {Mode::late, 0.1});
    EXPECT_TRUE(api.setAttribute(field, "AXValue", QString("old")));
    desk.advance(0.2);
    ax.scriptWrite(field, "AXValue", {Mode::apply});
    EXPECT_TRUE(api.setAttribute(field, "AXValue", QString("new")));
    EXPECT_EQ(text(api, field, "AXValue"), QString("new"));
}

TEST(SimTypingSupport, SleepMovesTheClockWithoutRunningTheMainQueue) {
    sim::SimDesktop desk;
    int ran = 0;
    platform::mainQueue().postAfter(0.05, [&] { ++ran; });
    const double start = desk.uptime();
    platform::sleeper().sleep(0.1);
    EXPECT_NEAR(desk.uptime() - start, 0.1, 1e-9);
    EXPECT_EQ(ran, 0) << "the main thread was asleep";
    desk.drain();
    EXPECT_EQ(ran, 1) << "overdue work runs at the next drain";
    EXPECT_EQ(desk.sleeps(), 1);
}

TEST(SimTypingSupport, PasteboardAndEventCopies) {
    sim::SimDesktop desk;
    auto& board = platform::pasteboard();
    EXPECT_EQ(board.string(), std::nullopt);
    EXPECT_TRUE(board.setString("one"));
    EXPECT_EQ(board.string(), QString("one"));
    desk.pasteboard().setWritable(false);
    EXPECT_FALSE(board.setString("two"));
    EXPECT_EQ(board.string(), QString("one"));

    auto key = platform::events().createKey(platform::SourceState::privateState, 1, true);
    ASSERT_TRUE(key);
    key->unicode = "s";
    key->flags = platform::flag::command;
    EXPECT_EQ(platform::events().copyEvent(*key)->unicode, "s");
    desk.setEventCreationFails(true);
    EXPECT_EQ(platform::events().copyEvent(*key), std::nullopt);
}
