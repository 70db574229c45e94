#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "engine/AppResources.h"
#include "engine/cursors/SkinImages.h"
#include "engine/cursors/VCursor.h"
#include "engine/delivery/AXClick.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/EngineSignals.h"
#include "engine/Screens.h"
#include "platform/sim/SimDesktop.h"
#include "platform/Workspace.h"

using namespace lark;
using platform::Event;
using platform::EventType;
namespace field = platform::field;

namespace {

constexpr Point kRealPointer{720, 450};
constexpr int32_t kFrontmost = 900;
constexpr int32_t kMail = 412;  // window 77 at (100, 100, 800, 600)
constexpr int32_t kNotes = 500; // window 88 at (900, 0, 540, 900), beside Mail

// A desktop with two windows side by side; the user works in another application whose
// window is elsewhere. Every test ends by checking that the real pointer and the frontmost
// application are where the user left them.
class VCursorTest : public ::testing::Test {
protected:
    VCursorTest() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        desk.addProcess(kMail, "Mail");
        desk.addProcess(kNotes, "Notes");
        desk.addProcess(kFrontmost, "Editor");
        desk.addWindow(kMail,
                       {.wid = 77, .layer = 0, .bounds = {100, 100, 800, 600}, .title = "Inbox"});
        desk.addWindow(kNotes,
                       {.wid = 88, .layer = 0, .bounds = {900, 0, 540, 900}, .title = "Notes"});
        desk.setRealPointer(kRealPointer);
        desk.setFrontmost(kFrontmost);
    }
    void TearDown() override {
        EXPECT_EQ(desk.realPointer(), kRealPointer);
        EXPECT_EQ(platform::workspace().frontmostPid(), kFrontmost);
    }

    // Mouse events only (hovers excluded unless asked for).
    std::vector<Event> mouseEvents(int32_t pid, bool withHovers = false) const {
        std::vector<Event> out;
        for (const auto& e : desk.inbox(pid))
            if (withHovers || e.type != EventType::mouseMoved) out.push_back(e);
        return out;
    }
    std::vector<Event> allMouseEvents() const {
        std::vector<Event> out;
        for (const auto& [pid, e] : desk.posted())
            if (e.type != EventType::mouseMoved && e.type != EventType::scrollWheel)
                out.push_back(e);
        return out;
    }

    sim::SimDesktop desk;
};

TEST_F(VCursorTest, CountsMultipleClicksByPlaceTimeAndButton) {
    struct Press {
        Point at;
        double after; // seconds since the previous press
        MouseButton button = MouseButton::left;
        std::optional<int64_t> clicks;
        int64_t expected;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    const Point p{300, 300};
    const Point near{304, 300};
    const Case cases[] = {
        {"4 pt apart within the interval", {{p, 0, {}, {}, 1}, {near, 0.2, {}, {}, 2}}},
        {"a third and a fourth stay at 3",
         {{p, 0, {}, {}, 1}, {p, 0.1, {}, {}, 2}, {p, 0.1, {}, {}, 3}, {p, 0.1, {}, {}, 3}}},
        {"exactly 6.0 pt apart", {{p, 0, {}, {}, 1}, {{306, 300}, 0.1, {}, {}, 1}}},
        {"just under 6 pt apart", {{p, 0, {}, {}, 1}, {{305.9, 300}, 0.1, {}, {}, 2}}},
        {"the interval has passed", {{p, 0, {}, {}, 1}, {p, 0.5, {}, {}, 1}}},
        {"right after left", {{p, 0, {}, {}, 1}, {p, 0.1, MouseButton::right, {}, 1}}},
        {"left after right after left",
         {{p, 0, {}, {}, 1}, {p, 0.1, MouseButton::right, {}, 1}, {p, 0.1, {}, {}, 1}}},
        {"two right clicks",
         {{p, 0, MouseButton::right, {}, 1}, {p, 0.1, MouseButton::right, {}, 2}}},
        {"forced 2, then a quick press", {{p, 0, {}, 2, 2}, {p, 0.1, {}, {}, 3}}},
        {"forced 0 counts by itself", {{p, 0, {}, {}, 1}, {p, 0.1, {}, 0, 2}}},
        {"forced 1 resets", {{p, 0, {}, {}, 1}, {p, 0.1, {}, {}, 2}, {p, 0.1, {}, 1, 1}}},
    };
    for (const auto& c : cases) {
        VCursor cursor("local-1", "내 커서", Qt::red, p);
        std::vector<int64_t> got, want;
        for (const auto& press : c.presses) {
            desk.advance(press.after);
            cursor.moveTo(press.at);
            desk.clearInboxes();
            cursor.press(press.button, press.clicks);
            cursor.release(press.button);
            const auto events = mouseEvents(kMail);
            got.push_back(events.empty() ? -1 : events.front().field(field::mouseClickState));
            want.push_back(press.expected);
        }
        EXPECT_EQ(got, want) << c.name;
        desk.advance(1.0); // the next case starts with no click to continue
    }
}

TEST_F(VCursorTest, PressWithNoWindowUnderTheTipChangesNothing) {
    VCursor cursor("local-1", "내 커서", Qt::red, {300, 300});
    cursor.press(MouseButton::left);
    cursor.release(MouseButton::left);
    const auto before = cursor.lastClick();

    cursor.moveTo({50, 50}); // desktop only
    desk.clearInboxes();
    QSignalSpy targets(&EngineSignals::shared(), &EngineSignals::targetChanged);
    cursor.press(MouseButton::left);

    EXPECT_FALSE(cursor.pressedButton());
    EXPECT_FALSE(cursor.overlay().view().pressed());
    EXPECT_EQ(cursor.lastClick().at, before.at);
    EXPECT_EQ(cursor.lastClick().pos, before.pos);
    EXPECT_EQ(cursor.target()->wid, 77u);
    EXPECT_EQ(targets.count(), 0);
    EXPECT_TRUE(desk.posted().empty());
    cursor.release(MouseButton::left);
    EXPECT_TRUE(desk.posted().empty());
}

TEST_F(VCursorTest, DownDraggedAndUpAllGoToTheWindowOfTheDown) {
    struct Case {
        MouseButton button;
        EventType down, dragged, up;
    };
    const Case cases[] = {
        {MouseButton::left, EventType::leftMouseDown, EventType::leftMouseDragged,
         EventType::leftMouseUp},
        {MouseButton::right, EventType::rightMouseDown, EventType::rightMouseDragged,
         EventType::rightMouseUp},
        {MouseButton::center, EventType::otherMouseDown, EventType::otherMouseDragged,
         EventType::otherMouseUp},
        {MouseButton(5), EventType::otherMouseDown, EventType::otherMouseDragged,
         EventType::otherMouseUp},
    };
    for (const auto& c : cases) {
        desk.advance(1.0);
        desk.clearInboxes();
        VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
        cursor.press(c.button, std::nullopt, platform::flag::shift);
        cursor.moveTo({600, 400});  // still over Mail
        cursor.moveTo({1000, 300}); // over Notes now
        cursor.release(c.button);

        const auto got = mouseEvents(kMail, true);
        ASSERT_EQ(got.size(), 4u) << int(c.button);
        const EventType types[] = {c.down, c.dragged, c.dragged, c.up};
        const Point at[] = {{200, 150}, {600, 400}, {1000, 300}, {1000, 300}};
        for (size_t i = 0; i < got.size(); ++i) {
            const Event& e = got[i];
            SCOPED_TRACE(testing::Message() << "button " << int(c.button) << " event " << i);
            EXPECT_EQ(e.type, types[i]);
            EXPECT_EQ(e.source, platform::SourceState::privateState);
            EXPECT_EQ(e.location, at[i]);
            EXPECT_EQ(e.windowLocation, (at[i] - Point{100, 100}));
            EXPECT_EQ(e.flags, platform::flag::shift);
            EXPECT_EQ(e.field(field::mouseButtonNumber), int(c.button));
            EXPECT_EQ(e.field(field::mouseClickState), 1);
            EXPECT_EQ(e.field(field::sourceUserData), Injector::kEventTag);
            EXPECT_EQ(e.field(field::windowNumber), 77);
            EXPECT_EQ(e.field(field::windowUnderPointer), 77);
            EXPECT_EQ(e.field(field::windowUnderPointerThatCanHandle), 77);
        }
        EXPECT_TRUE(desk.inbox(kNotes).empty());
        EXPECT_FALSE(cursor.down());
        EXPECT_FALSE(cursor.pressedButton());
    }
}

TEST_F(VCursorTest, WithoutAWindowLocationSetterEventsCarryNoWindowNumber) {
    desk.setWindowLocationSetter(false);
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    cursor.press(MouseButton::left);
    cursor.release(MouseButton::left);
    const auto got = mouseEvents(kMail);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& e : got) {
        EXPECT_FALSE(e.fields.count(field::windowNumber));
        EXPECT_FALSE(e.windowLocation);
        EXPECT_EQ(e.field(field::windowUnderPointer), 77);
        EXPECT_EQ(e.field(field::sourceUserData), Injector::kEventTag);
    }
}

TEST_F(VCursorTest, OneButtonAtATime) {
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    cursor.press(MouseButton::left);
    cursor.press(MouseButton::right);   // ignored: left is held
    cursor.release(MouseButton::right); // ignored: not the held button
    EXPECT_EQ(cursor.pressedButton(), MouseButton::left);
    EXPECT_TRUE(cursor.overlay().view().pressed());
    cursor.release(MouseButton::left);
    EXPECT_FALSE(cursor.overlay().view().pressed());

    const auto got = mouseEvents(kMail);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, EventType::leftMouseDown);
    EXPECT_EQ(got[1].type, EventType::leftMouseUp);
}

TEST_F(VCursorTest, FailedEventCreationStillClearsTheHeldState) {
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    desk.setEventCreationFails(true);
    cursor.press(MouseButton::left);
    EXPECT_EQ(cursor.pressedButton(), MouseButton::left);
    EXPECT_TRUE(cursor.down());
    desk.setEventCreationFails(false);
    cursor.release(MouseButton::left);
    EXPECT_FALSE(cursor.pressedButton());
    const auto got = mouseEvents(kMail);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, EventType::leftMouseUp);
}

TEST_F(VCursorTest, HoverIsThrottledToThirtyPerSecond) {
    struct Case {
        const char* name;
        double gap;
        size_t hovers;
    };
    const Case cases[] = {
        {"just under 1/30 s apart", 1.0 / 30 - 0.001, 1},
        {"1/30 s apart", 1.0 / 30, 1},
        {"just over 1/30 s apart", 1.0 / 30 + 0.001, 2},
    };
    for (const auto& c : cases) {
        desk.advance(1.0);
        desk.clearInboxes();
        VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
        cursor.moveTo({210, 150});
        desk.advance(c.gap);
        cursor.moveTo({220, 150});
        EXPECT_EQ(desk.inbox(kMail).size(), c.hovers) << c.name;
    }

    desk.advance(1.0);
    desk.clearInboxes();
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    for (int i = 0; i < 240; ++i) { // a move every 1/240 s for one second
        cursor.moveTo({200.0 + i, 150});
        desk.advance(1.0 / 240);
    }
    const auto hovers = mouseEvents(kMail, true);
    EXPECT_LE(hovers.size(), 30u);
    EXPECT_GE(hovers.size(), 25u);
    for (const auto& e : hovers) {
        EXPECT_EQ(e.type, EventType::mouseMoved);
        EXPECT_EQ(e.field(field::mouseClickState), 0);
        EXPECT_EQ(e.field(field::windowUnderPointer), 77);
        EXPECT_EQ(e.field(field::sourceUserData), Injector::kEventTag);
    }
    EXPECT_FALSE(cursor.target()); // a hover never picks a target
}

TEST_F(VCursorTest, HoverOverNoWindowKeepsTheThrottleOpen) {
    VCursor cursor("local-1", "내 커서", Qt::red, {50, 50});
    cursor.moveTo({60, 50}); // desktop: nothing posted, throttle untouched
    EXPECT_EQ(cursor.lastHover(), 0);
    cursor.moveTo({200, 150}); // at once over Mail: posted
    EXPECT_EQ(desk.inbox(kMail).size(), 1u);
}

// A move whose overlay and hover follow on the main queue: whoever reads the cursor right
// after it sees the new place, the window under it gets one hover at the last place once the
// queue runs, and a press or scroll that comes first still finds the hover before it.
TEST_F(VCursorTest, AMoveThatPresentsLaterIsInPlaceAtOnceAndHoversBeforeWhatFollows) {
    struct Case {
        const char* name;
        std::vector<Point> moves;
        std::function<void(VCursor&)> then; // before the queue runs; may be empty
        std::vector<EventType> expected;    // Mail's inbox once the queue has run
        Point at;
    };
    const Case cases[] = {
        {"one move", {{300, 200}}, {}, {EventType::mouseMoved}, {300, 200}},
        {"three moves: one hover at the last place",
         {{300, 200}, {400, 250}, {500, 300}},
         {},
         {EventType::mouseMoved},
         {500, 300}},
        {"a click at once",
         {{300, 200}},
         [](VCursor& c) {
             c.press(MouseButton::left, 1);
             c.release(MouseButton::left);
         },
         {EventType::mouseMoved, EventType::leftMouseDown, EventType::leftMouseUp},
         {300, 200}},
        {"a scroll at once",
         {{300, 200}},
         [](VCursor& c) { c.scroll(0, 10); },
         {EventType::mouseMoved, EventType::scrollWheel},
         {300, 200}},
        {"clamped to the displays", {{5000, -40}}, {}, {}, {1439, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.advance(1.0);
        desk.clearInboxes();
        VCursor cursor("auto-1", "AI", Qt::red, {150, 150});
        const QPoint window = cursor.overlay().window().pos();
        for (const Point& p : c.moves)
            cursor.moveSoon(p);
        EXPECT_EQ(cursor.pos(), c.at);
        EXPECT_EQ(cursor.overlay().at(), c.at);
        EXPECT_FALSE(cursor.fresh);
        if (!c.then) {
            EXPECT_TRUE(desk.inbox(kMail).empty()) << "the hover waits for the queue";
            EXPECT_EQ(cursor.overlay().window().pos(), window) << "so does the window";
        } else {
            c.then(cursor);
        }
        // The queue runs; a frame passes for the window, which moved when it was made.
        desk.advance(1.5 * CursorOverlay::kPlaceInterval);
        std::vector<EventType> got;
        for (const Event& e : desk.inbox(kMail)) {
            got.push_back(e.type);
            EXPECT_EQ(e.location, c.at);
        }
        EXPECT_EQ(got, c.expected);
        const Point origin = cursor.overlay().frame().origin();
        EXPECT_EQ(cursor.overlay().window().pos(), CursorOverlay::toWindowSystem(origin));
        EXPECT_EQ(origin, c.at - cursor.overlay().view().tip());
    }
}

TEST_F(VCursorTest, AMoveThatPresentsLaterStillDragsAtOnceAndOutlivesNoCursor) {
    VCursor cursor("auto-1", "AI", Qt::red, {200, 150});
    cursor.press(MouseButton::left, std::nullopt, platform::flag::shift);
    cursor.moveSoon({600, 400});
    const auto dragged = mouseEvents(kMail, true);
    ASSERT_EQ(dragged.size(), 2u) << "a held button's move is delivered, not deferred";
    EXPECT_EQ(dragged[1].type, EventType::leftMouseDragged);
    EXPECT_EQ(dragged[1].location, (Point{600, 400}));
    cursor.release(MouseButton::left);
    desk.drain();
    EXPECT_EQ(mouseEvents(kMail, true).size(), 3u) << "and no hover follows the drag";

    // A cursor removed before its hover and window move ran leaves nothing for them to touch.
    desk.advance(1.0);
    desk.clearInboxes();
    {
        VCursor gone("auto-2", "AI 2", Qt::blue, {150, 150});
        gone.moveSoon({300, 200});
    }
    desk.advance(1.0);
    EXPECT_TRUE(desk.inbox(kMail).empty());
}

TEST_F(VCursorTest, MenuLayerPressesOnlyThroughAccessibility) {
    desk.addProcess(600, "Menus");
    desk.addWindowInFront(600, {.wid = 99, .layer = 101, .bounds = {150, 120, 200, 300}});
    auto& ax = desk.accessibility();
    const auto item = ax.addElement(ax.app(600), "AXMenuItem");
    ax.setFrame(item, {150, 130, 200, 20});
    ax.setActions(item, {"AXPress"});

    struct Case {
        MouseButton button;
        Point at;
        size_t pressed;
    };
    const Case cases[] = {{MouseButton::right, {200, 140}, 0},
                          {MouseButton::left, {200, 140}, 1},
                          {MouseButton::left, {200, 300}, 0}}; // no item there
    for (const Case c : cases) {
        ax.clearRecords();
        VCursor cursor("local-1", "내 커서", Qt::red, c.at);
        QSignalSpy targets(&EngineSignals::shared(), &EngineSignals::targetChanged);
        EXPECT_EQ(cursor.press(c.button), c.pressed == 1) << "delivered only when pressed";
        EXPECT_TRUE(cursor.axPressed());
        EXPECT_EQ(cursor.pressedButton(), c.button);
        cursor.release(c.button);
        EXPECT_FALSE(cursor.axPressed());
        EXPECT_FALSE(cursor.pressedButton());
        EXPECT_EQ(ax.performed().size(), c.pressed);
        EXPECT_FALSE(cursor.target());
        EXPECT_EQ(targets.count(), 0);
    }
    EXPECT_TRUE(allMouseEvents().empty());
}

TEST_F(VCursorTest, TitleBarPressDragsTheWindowWithoutMouseEvents) {
    auto& ax = desk.accessibility();
    const auto window = ax.addElement(ax.app(kMail), "AXWindow");
    ax.setFrame(window, {100, 100, 800, 600});
    ax.setSettable(window, "AXPosition", true);

    {
        VCursor cursor("local-1", "내 커서", Qt::red, {400, 110});
        cursor.press(MouseButton::left);
        ASSERT_TRUE(cursor.windowDrag());
        EXPECT_EQ(cursor.target()->wid, 77u);
        cursor.moveTo({450, 160});
        desk.advance(0.001);
        cursor.moveTo({460, 170}); // held back by the drag's throttle
        cursor.release(MouseButton::left);
        EXPECT_FALSE(cursor.windowDrag());
        EXPECT_TRUE(allMouseEvents().empty());
        // The window ends where the cursor let go, even though the last move was held back.
        EXPECT_EQ(platform::axAs<Point>(ax.get(window, "AXPosition")), (Point{160, 160}));
    }

    struct Case {
        const char* name;
        std::optional<int64_t> clicks;
        uint64_t flags;
    };
    const Case clicks[] = {{"with the command key", std::nullopt, platform::flag::command},
                           {"a double click", 2, 0}};
    for (const auto& c : clicks) {
        desk.clearInboxes();
        VCursor cursor("local-1", "내 커서", Qt::red, {400, 110});
        cursor.press(MouseButton::left, c.clicks, c.flags);
        EXPECT_FALSE(cursor.windowDrag()) << c.name;
        cursor.release(MouseButton::left);
        const auto got = mouseEvents(kMail);
        ASSERT_EQ(got.size(), 2u) << c.name;
        EXPECT_EQ(got[0].type, EventType::leftMouseDown) << c.name;
    }
}

TEST_F(VCursorTest, ChromiumSingleClicksGoThroughAccessibilityWhenFocusCannotBeGiven) {
    constexpr int32_t kChat = 700;
    QTemporaryDir bundle;
    ASSERT_TRUE(QDir().mkpath(bundle.path() + "/Contents/Frameworks/Chat Helper (Renderer).app"));
    desk.addProcess(kChat, "Chat", "com.example.chat", bundle.path());
    desk.addWindowInFront(kChat, {.wid = 55, .layer = 0, .bounds = {200, 200, 400, 300}});
    auto& ax = desk.accessibility();
    const auto window = ax.addElement(ax.app(kChat), "AXWindow");
    ax.setFrame(window, {200, 200, 400, 300});
    const auto button = ax.addElement(window, "AXButton");
    ax.setFrame(button, {250, 250, 100, 40});
    ax.setActions(button, {"AXPress"});

    struct Case {
        const char* name;
        bool focusAvailable;
        Point at;
        MouseButton button;
        std::optional<int64_t> clicks;
        bool throughAccessibility;
    };
    const Case cases[] = {
        {"left single click, no focus", false, {300, 270}, MouseButton::left, {}, true},
        {"right click", false, {300, 270}, MouseButton::right, {}, false},
        {"double click", false, {300, 270}, MouseButton::left, 2, false},
        {"nothing to press there", false, {500, 450}, MouseButton::left, {}, false},
        {"focus can be given", true, {300, 270}, MouseButton::left, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.advance(2.0);
        desk.clearInboxes();
        ax.clearRecords();
        desk.keyFocus().setAvailable(c.focusAvailable);
        VCursor cursor("local-1", "내 커서", Qt::red, c.at);
        cursor.press(c.button, c.clicks);
        EXPECT_EQ(cursor.axPressed(), c.throughAccessibility);
        EXPECT_EQ(cursor.down().has_value(), !c.throughAccessibility);
        EXPECT_EQ(cursor.target()->wid, 55u);
        cursor.release(c.button);
        EXPECT_FALSE(cursor.pressedButton());
        EXPECT_FALSE(cursor.axPressed());
        EXPECT_EQ(ax.performed().size(), c.throughAccessibility ? 1u : 0u);
        EXPECT_EQ(mouseEvents(kChat).size(), c.throughAccessibility ? 0u : 2u);
        Focus::resetForTesting();
    }
    desk.keyFocus().setAvailable(true);
}

TEST_F(VCursorTest, AToolkitThatIgnoresPostedClicksIsPressedThroughAccessibilityOrNotAtAll) {
    constexpr int32_t kGtk = 710;
    desk.addProcess(kGtk, "gtk-app");
    desk.addWindowInFront(kGtk, {.wid = 56, .layer = 0, .bounds = {200, 200, 400, 300}});
    desk.setIgnoresPostedClicks(kGtk, true);
    desk.keyFocus().setAvailable(false);
    auto& ax = desk.accessibility();
    const auto window = ax.addElement(ax.app(kGtk), "AXWindow");
    ax.setFrame(window, {200, 200, 400, 300});
    const auto button = ax.addElement(window, "AXButton");
    ax.setFrame(button, {250, 250, 100, 40});
    ax.setActions(button, {"AXPress"});

    struct Case {
        const char* name;
        Point at;
        MouseButton button;
        std::optional<int64_t> clicks;
        bool delivered;
    };
    const Case cases[] = {
        {"left single click on a button", {300, 270}, MouseButton::left, {}, true},
        {"right click", {300, 270}, MouseButton::right, {}, false},
        {"double click", {300, 270}, MouseButton::left, 2, false},
        {"nothing to press there", {500, 450}, MouseButton::left, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.advance(2.0);
        desk.clearInboxes();
        ax.clearRecords();
        VCursor cursor("local-1", "내 커서", Qt::red, c.at);
        EXPECT_EQ(cursor.press(c.button, c.clicks), c.delivered);
        EXPECT_TRUE(cursor.axPressed()) << "held without a posted down";
        EXPECT_FALSE(cursor.down());
        cursor.release(c.button);
        EXPECT_FALSE(cursor.pressedButton());
        EXPECT_EQ(ax.performed().size(), c.delivered ? 1u : 0u);
        EXPECT_TRUE(mouseEvents(kGtk).empty()) << "nothing posted that would be ignored";
    }
    desk.keyFocus().setAvailable(true);
}

// Qt and GTK on X11 drop posted wheels: their scroll bars are moved through accessibility, a
// notch (10 points) three of the bar's steps, or the scroll says it reached nothing. The
// vertical bar is the area's child and says how it lies; the horizontal one sits in a
// container of its own and shows it only by its shape (as Qt's do).
TEST_F(VCursorTest, AToolkitThatIgnoresPostedWheelsIsScrolledByItsBarsOrNotAtAll) {
    constexpr int32_t kToolkit = 711;
    desk.addProcess(kToolkit, "qt-app");
    desk.addWindowInFront(kToolkit, {.wid = 57, .layer = 0, .bounds = {200, 200, 400, 300}});
    desk.setIgnoresPostedWheels(kToolkit, true);
    auto& ax = desk.accessibility();
    const auto window = ax.addElement(ax.app(kToolkit), "AXWindow");
    ax.setFrame(window, {200, 200, 400, 300});
    const auto area = ax.addElement(window, "AXGroup");
    ax.setFrame(area, {220, 220, 312, 212});
    const auto content = ax.addElement(area, "AXGroup");
    ax.setFrame(content, {220, 220, 1200, 2400});
    const auto vertical = ax.addElement(area, "AXScrollBar");
    ax.setFrame(vertical, {520, 220, 12, 200});
    ax.set(vertical, "AXOrientation", QStringLiteral("AXVerticalOrientation"));
    const auto holder = ax.addElement(area, "AXGroup");
    ax.setFrame(holder, {220, 420, 300, 12});
    const auto horizontal = ax.addElement(holder, "AXScrollBar");
    ax.setFrame(horizontal, {220, 420, 300, 12});
    const auto button = ax.addElement(window, "AXButton");
    ax.setFrame(button, {250, 450, 100, 30});
    for (const auto& bar : {vertical, horizontal}) {
        ax.set(bar, "AXMinValue", 0.0);
        ax.set(bar, "AXMaxValue", 1000.0);
        ax.set(bar, "AXValueIncrement", 20.0);
    }

    struct Case {
        const char* name;
        Point at;
        double dx, dy;
        double verticalAt, horizontalAt; // before
        bool delivered;
        double verticalTo, horizontalTo; // after
        bool writeFails = false;
    };
    const Case cases[] = {
        {"up by three notches", {300, 300}, 0, 25, 500, 50, true, 320, 50},
        {"down by one notch", {300, 300}, 0, -5, 500, 50, true, 560, 50},
        {"left past the start stops there", {300, 300}, 12, 0, 500, 50, true, 500, 0},
        {"both at once", {300, 300}, -30, 10, 500, 50, true, 440, 230},
        {"at the end already: nothing moves, still scrolled",
         {300, 300},
         0,
         -10,
         1000,
         50,
         true,
         1000,
         50},
        {"on the bar itself", {525, 300}, 0, -10, 500, 50, true, 560, 50},
        {"a button beside the area", {300, 465}, 0, 10, 500, 50, false, 500, 50},
        {"the bar refuses the write", {300, 300}, 0, 10, 500, 50, false, 500, 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.clearInboxes();
        ax.set(vertical, "AXValue", c.verticalAt);
        ax.set(horizontal, "AXValue", c.horizontalAt);
        ax.scriptWrite(vertical, "AXValue",
                       {c.writeFails ? sim::SimAccessibility::WriteMode::fail
                                     : sim::SimAccessibility::WriteMode::apply});
        VCursor cursor("local-1", "내 커서", Qt::red, c.at);
        EXPECT_EQ(cursor.scroll(c.dx, c.dy), c.delivered);
        EXPECT_EQ(platform::axAs<double>(ax.get(vertical, "AXValue")), c.verticalTo);
        EXPECT_EQ(platform::axAs<double>(ax.get(horizontal, "AXValue")), c.horizontalTo);
        for (const auto& e : desk.inbox(kToolkit))
            EXPECT_NE(e.type, EventType::scrollWheel) << "nothing posted that would be dropped";
    }

    // A window that takes posted wheels still gets them.
    desk.clearInboxes();
    VCursor cursor("local-1", "내 커서", Qt::red, {150, 150});
    EXPECT_TRUE(cursor.scroll(0, 10));
    ASSERT_FALSE(desk.inbox(kMail).empty());
    EXPECT_EQ(desk.inbox(kMail).back().type, EventType::scrollWheel);
}

TEST_F(VCursorTest, StatusItemPressOnlyRunsTheHook) {
    int calls = 0;
    VCursor::statusItemFrame = [] { return std::optional<Rect>(Rect{1000, 0, 30, 24}); };
    VCursor::onStatusItem = [&] { ++calls; };
    desk.addWindowInFront(kNotes, {.wid = 66, .layer = 0, .bounds = {900, 0, 540, 100}});
    VCursor cursor("local-1", "내 커서", Qt::red, {1010, 10});
    cursor.press(MouseButton::left);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cursor.pressedButton());
    EXPECT_GE(cursor.overlay().view().ripple(), 0); // it pulses
    cursor.release(MouseButton::left);
    EXPECT_TRUE(allMouseEvents().empty());
    EXPECT_FALSE(cursor.target());
    EXPECT_EQ(cursor.lastClick().count, 0);
}

TEST_F(VCursorTest, FocusIsClaimedForTheCursorWithoutActivation) {
    VCursor cursor("local-3", "커서 3", Qt::red, {200, 150});
    cursor.press(MouseButton::left);
    cursor.release(MouseButton::left);
    EXPECT_FALSE(desk.keyFocus().records().empty());
    for (const auto& r : desk.keyFocus().records())
        EXPECT_EQ(r.pid, kMail);

    // The program's own windows are never claimed.
    desk.keyFocus().clearRecords();
    desk.setOwnPid(kMail);
    desk.advance(2);
    cursor.press(MouseButton::left);
    cursor.release(MouseButton::left);
    EXPECT_TRUE(desk.keyFocus().records().empty());
}

TEST_F(VCursorTest, TargetChangedFiresOnlyForAnotherWindowNumber) {
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    QSignalSpy spy(&EngineSignals::shared(), &EngineSignals::targetChanged);
    Target mail{kMail, 77, {100, 100, 800, 600}, "Mail", "Inbox", 0};
    Target renamed = mail;
    renamed.title = "Drafts";
    renamed.bounds = {0, 0, 10, 10};
    Target notes{kNotes, 88, {900, 0, 540, 900}, "Notes", "", 0};
    struct Step {
        const char* name;
        std::optional<Target> to;
        int emitted;
    };
    const Step steps[] = {
        {"none to Mail", mail, 1},       {"same window, new title", renamed, 0},
        {"Mail to Notes", notes, 1},     {"none", std::nullopt, 1},
        {"none again", std::nullopt, 0}, {"back to Mail", mail, 1},
    };
    for (const auto& s : steps) {
        spy.clear();
        cursor.setTarget(s.to);
        EXPECT_EQ(spy.count(), s.emitted) << s.name;
        EXPECT_EQ(cursor.target(), s.to) << s.name;
    }

    // Pressing twice in one window notifies once.
    cursor.setTarget(std::nullopt);
    spy.clear();
    for (int i = 0; i < 2; ++i) {
        cursor.press(MouseButton::left);
        cursor.release(MouseButton::left);
    }
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(VCursorTest, MovesAreClampedToThePinnedDisplayOrToTheDisplays) {
    desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}, {2, {1440, 0, 1920, 1080}, "B", ""}});
    Screens::invalidateDisplays();
    struct Case {
        const char* name;
        std::optional<QString> pin;
        Point to, expected;
    };
    const Case cases[] = {
        {"pinned, pushed right", "A", {2000, 300}, {1439, 300}},
        {"pinned, exactly on the edge line", "A", {1440, 899.5}, {1439, 899}},
        {"pinned, pushed up-left", "A", {-50, -50}, {0, 0}},
        {"pinned to B, pushed left", "B", {100, 100}, {1440, 100}},
        {"pinned to a display that is gone", "C", {5000, 300}, {3359, 300}},
        {"not pinned, crossing", std::nullopt, {2000, 300}, {2000, 300}},
        {"not pinned, beyond everything", std::nullopt, {4000, 2000}, {3359, 1079}},
    };
    for (const auto& c : cases) {
        VCursor cursor("local-1", "내 커서", Qt::red, {700, 300});
        cursor.pin = c.pin;
        cursor.moveTo(c.to);
        EXPECT_EQ(cursor.pos(), c.expected) << c.name;
        EXPECT_EQ(cursor.overlay().at(), c.expected) << c.name;
        EXPECT_FALSE(cursor.fresh) << c.name;
    }
}

TEST_F(VCursorTest, ScrollsByWholePointsWithinThirtyTwoBits) {
    struct Case {
        double dx, dy;
        int64_t wheel1, wheel2;
    };
    const Case cases[] = {
        {2.5, -3.5, -4, 3},
        {0.49, -0.5, -1, 0},
        {1e12, -1e12, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
    };
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    const double used = cursor.lastUsed;
    for (const auto& c : cases) {
        desk.clearInboxes();
        cursor.scroll(c.dx, c.dy);
        const auto got = desk.inbox(kMail);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, EventType::scrollWheel);
        EXPECT_EQ(got[0].field(field::scrollDeltaAxis1), c.wheel1);
        EXPECT_EQ(got[0].field(field::scrollDeltaAxis2), c.wheel2);
        EXPECT_EQ(got[0].field(field::windowUnderPointer), 77);
        EXPECT_EQ(got[0].field(field::sourceUserData), Injector::kEventTag);
        EXPECT_EQ(got[0].windowLocation, (Point{100, 50}));
    }
    EXPECT_GT(cursor.lastUsed, used);
    EXPECT_TRUE(cursor.fresh);
    EXPECT_FALSE(cursor.target());
}

TEST_F(VCursorTest, SkinIdDressesTheView) {
    AppResources::setBundleForTesting(LARK_SOURCE_DIR "/resources");
    VCursor cursor("local-1", "내 커서", Qt::red, {200, 150});
    const CursorView& view = cursor.overlay().view();
    struct Step {
        std::optional<int> id;
        std::optional<int> drawn; // the id of the skin the view holds
    };
    const Step steps[] = {
        {1, 1}, {2, 2}, {std::nullopt, std::nullopt}, {987654, std::nullopt}, {1, 1}};
    for (const auto& s : steps) {
        cursor.setSkinID(s.id);
        EXPECT_EQ(cursor.skinID(), s.id);
        EXPECT_EQ(view.skin() ? std::optional<int>(view.skin()->id()) : std::nullopt, s.drawn);
    }
    EXPECT_EQ(view.skin(), SkinImages::load(1)); // shared, not copied
}

} // namespace
