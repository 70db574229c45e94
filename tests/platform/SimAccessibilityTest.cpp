#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"

using namespace lark;
using platform::AXElement;
using platform::AXRange;
using platform::AXValue;
using Mode = sim::SimAccessibility::WriteMode;

TEST(SimAccessibility, WritesAreAnsweredAsScriptedAndRecorded) {
    sim::SimDesktop desk;
    auto& ax = desk.accessibility();
    platform::Accessibility& api = platform::accessibility();
    const AXElement field = ax.addElement(ax.app(7), "AXTextField");
    ax.set(field, "AXValue", QString("old"));

    struct Case {
        const char* name;
        sim::SimAccessibility::WriteScript script;
        bool answer;
        QString now;     // read back at once
        QString after1s; // read back one virtual second later
    };
    const Case cases[] = {
        {"applied", {Mode::apply}, true, "new", "new"},
        {"ignored", {Mode::ignore}, true, "old", "old"},
        {"late", {Mode::late, 0.5}, true, "old", "new"},
        {"normalised",
         {Mode::normalise, 0,
          [](const AXValue& v) { return AXValue(std::get<QString>(v).toUpper()); }},
         true,
         "NEW",
         "NEW"},
        {"failing", {Mode::fail}, false, "old", "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.set(field, "AXValue", QString("old"));
        ax.scriptWrite(field, "AXValue", c.script);
        ax.clearRecords();
        EXPECT_EQ(api.setAttribute(field, "AXValue", QString("new")), c.answer);
        EXPECT_EQ(platform::axAs<QString>(api.attribute(field, "AXValue")), c.now);
        desk.advance(1);
        EXPECT_EQ(platform::axAs<QString>(api.attribute(field, "AXValue")), c.after1s);
        const auto writes = ax.writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].value, AXValue(QString("new")));
        EXPECT_EQ(writes[0].accepted, c.answer);
    }
    // Scripts are per attribute: the range of the same element is written as it comes.
    EXPECT_TRUE(api.setAttribute(field, "AXSelectedTextRange", AXRange{2, 0}));
    EXPECT_EQ(platform::axAs<AXRange>(api.attribute(field, "AXSelectedTextRange")),
              (AXRange{2, 0}));
    ax.setSettable(field, "AXSelectedTextRange", false);
    EXPECT_FALSE(api.setAttribute(field, "AXSelectedTextRange", AXRange{0, 0}));
    EXPECT_EQ(api.isSettable(field, "AXSelectedTextRange"), false);
    EXPECT_EQ(api.isSettable(field, "AXFocused"), false) << "unmarked";
}

TEST(SimAccessibility, TreeHitTestAndDerivedAttributes) {
    sim::SimDesktop desk;
    auto& ax = desk.accessibility();
    platform::Accessibility& api = platform::accessibility();
    const AXElement win = ax.addElement(ax.app(7), "AXWindow");
    ax.setFrame(win, {0, 0, 100, 100});
    const AXElement group = ax.addElement(win, "AXGroup"); // no frame of its own
    const AXElement below = ax.addElement(group, "AXButton");
    ax.setFrame(below, {10, 10, 20, 20});
    const AXElement above = ax.addElement(group, "AXButton");
    ax.setFrame(above, {15, 15, 20, 20});

    EXPECT_EQ(api.elementAt(ax.app(7), 16, 16), above) << "later children lie on top";
    EXPECT_EQ(api.elementAt(ax.app(7), 11, 11), below);
    EXPECT_EQ(api.elementAt(ax.app(7), 50, 50), win);
    EXPECT_FALSE(api.elementAt(ax.app(7), 150, 50));
    EXPECT_EQ(platform::axAs<AXElement>(api.attribute(above, "AXParent")), group);
    EXPECT_EQ(platform::axAs<AXElement>(api.attribute(win, "AXParent")), ax.app(7));
    EXPECT_EQ(platform::axAs<AXElement>(api.attribute(above, "AXWindow")), win);
    EXPECT_EQ(platform::axAs<std::vector<AXElement>>(api.attribute(group, "AXChildren")),
              (std::vector<AXElement>{below, above}));

    ax.removeElement(group);
    EXPECT_FALSE(api.attribute(above, "AXRole")) << "a removed element answers nothing";
    EXPECT_FALSE(api.performAction(above, "AXPress"));
    EXPECT_EQ(api.elementAt(ax.app(7), 16, 16), win);
}

TEST(SimAccessibility, SlowAnswersFailPastTheMessagingTimeOut) {
    sim::SimDesktop desk;
    auto& ax = desk.accessibility();
    platform::Accessibility& api = platform::accessibility();
    const AXElement b = ax.addElement(ax.app(7), "AXButton");
    ax.setActions(b, {"AXPress"});
    ax.setResponseTime(b, 1.0);
    EXPECT_EQ(ax.messagingTimeout(7), 6.0);
    EXPECT_TRUE(api.attribute(b, "AXRole"));
    ASSERT_TRUE(api.setMessagingTimeout(ax.app(7), 0.5));
    EXPECT_FALSE(api.attribute(b, "AXRole"));
    EXPECT_FALSE(api.actionNames(b));
    EXPECT_FALSE(api.performAction(b, "AXPress"));
    ax.setResponseTime(b, 0.5);
    EXPECT_TRUE(api.performAction(b, "AXPress"));

    ax.setTrusted(false);
    EXPECT_FALSE(api.isTrusted());
    EXPECT_FALSE(api.attribute(b, "AXRole"));
    EXPECT_FALSE(api.setAttribute(ax.app(7), "AXManualAccessibility", true));
}

TEST(SimKeyFocus, SerialsOfRunningProcessesAndRecordedPosts) {
    sim::SimDesktop desk;
    desk.addProcess(40, "Mail");
    auto& kf = platform::keyFocus();
    EXPECT_EQ(kf.processSerial(40), sim::SimKeyFocus::serialOf(40));
    EXPECT_FALSE(kf.processSerial(41)) << "not running";
    desk.keyFocus().setSerialMissing(40, true);
    EXPECT_FALSE(kf.processSerial(40));

    platform::KeyFocusRecord r{};
    r[7] = 9;
    EXPECT_EQ(kf.postRecord(sim::SimKeyFocus::serialOf(40), r), 0);
    ASSERT_EQ(desk.keyFocus().records().size(), 1u);
    EXPECT_EQ(desk.keyFocus().records()[0].pid, 40);
    EXPECT_EQ(desk.keyFocus().records()[0].record, r);

    desk.keyFocus().setAvailable(false);
    EXPECT_FALSE(kf.available());
    EXPECT_NE(kf.postRecord(sim::SimKeyFocus::serialOf(40), r), 0);
    EXPECT_EQ(desk.keyFocus().records().size(), 1u);
}
