#include <gtest/gtest.h>

#include "engine/delivery/Injector.h"
#include "engine/delivery/WindowDrag.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using platform::AXElement;
using Mode = sim::SimAccessibility::WriteMode;

namespace {

constexpr int32_t kPid = 600;
const Rect kFrame{100, 100, 400, 300};
const Target kTarget{kPid, 31, kFrame, "Finder", "Documents", 0};

// A Finder window with a movable, resizable accessibility window over it.
struct Scene {
    Scene() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        desk.addProcess(kPid, "Finder");
        desk.addWindow(kPid, {.wid = 31, .bounds = kFrame, .title = "Documents"});
        window = ax.addElement(ax.app(kPid), "AXWindow");
        ax.setFrame(window, kFrame);
        ax.setSettable(window, "AXPosition", true);
        ax.setSettable(window, "AXSize", true);
    }

    // Where the application has put the window now.
    Rect frameNow() const {
        const auto o = platform::axAs<Point>(ax.get(window, "AXPosition"));
        const auto s = platform::axAs<Size>(ax.get(window, "AXSize"));
        return {o->x, o->y, s->width, s->height};
    }

    sim::SimDesktop desk;
    sim::SimAccessibility& ax = desk.accessibility();
    AXElement window;
};

Point at(double lx, double ly) {
    return {kFrame.x + lx, kFrame.y + ly};
}

class WindowDragTest : public ::testing::Test, protected Scene {};

} // namespace

TEST_F(WindowDragTest, HandleByRoleAndBand) {
    using W = WindowDrag;
    struct Case {
        const char* name;
        QString role;  // of the element under the press; "AXWindow": the window itself
        double lx, ly; // the press, from the window's top-left corner
        bool drags;
        int edges = 0;
        bool pressable = false;   // the element offers "AXPress"
        bool textInWindow = true; // for static text: its parent is the window
    };
    const Case cases[] = {
        {"left band", "AXWindow", 2, 150, true, W::left},
        {"just inside the left band", "AXWindow", 5, 150, false},
        {"right band", "AXWindow", 396, 150, true, W::right},
        {"just inside the right band", "AXWindow", 395, 150, false},
        {"top band", "AXWindow", 200, 2, true, W::top},
        {"just below the top band", "AXWindow", 200, 3, true, 0},
        {"bottom band", "AXWindow", 200, 296, true, W::bottom},
        {"top-left corner", "AXWindow", 4, 2, true, W::left | W::top},
        {"bottom-right corner", "AXWindow", 399, 299, true, W::right | W::bottom},
        {"a button in the band still resizes", "AXButton", 2, 150, true, W::left, true},
        {"bare window 20 below the top", "AXWindow", 200, 20, true, 0},
        {"bare window 35 below the top", "AXWindow", 200, 35, false},
        {"toolbar 100 below the top", "AXToolbar", 200, 100, true, 0},
        {"toolbar 125 below the top", "AXToolbar", 200, 125, false},
        {"title text", "AXStaticText", 200, 20, true, 0},
        {"title text 30 below the top", "AXStaticText", 200, 30, false},
        {"text not directly in the window", "AXStaticText", 200, 20, false, 0, false, false},
        {"group in the bar", "AXGroup", 200, 39, true, 0},
        {"group 40 below the top", "AXGroup", 200, 40, false},
        {"unknown element in the bar", "AXUnknown", 200, 10, true, 0},
        {"pressable group in the bar", "AXGroup", 200, 10, false, 0, true},
        {"button in the title area", "AXButton", 200, 10, false, 0, true},
        {"text field in the title area", "AXTextField", 200, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AXElement> inner, holder;
        if (c.role != "AXWindow") {
            AXElement parent = window;
            if (!c.textInWindow) parent = *(holder = ax.addElement(window, "AXGroup"));
            inner = ax.addElement(parent, c.role);
            ax.setFrame(*inner, kFrame);
            if (c.pressable) ax.setActions(*inner, {"AXPress"});
        }
        const auto drag = WindowDrag::begin(at(c.lx, c.ly), kTarget);
        EXPECT_EQ(drag.has_value(), c.drags);
        if (drag) {
            EXPECT_EQ(drag->edges(), c.edges);
            EXPECT_EQ(drag->window(), window);
            EXPECT_EQ(drag->frame(), kFrame);
            EXPECT_EQ(drag->start(), at(c.lx, c.ly));
        }
        if (holder) ax.removeElement(*holder);
        if (inner) ax.removeElement(*inner);
    }
    EXPECT_EQ(ax.messagingTimeout(kPid), 0.3);
}

TEST(WindowDragFailures, NoDragWhereTheWindowCannotBeMovedOrKnown) {
    struct Case {
        const char* name;
        std::function<void(Scene&)> setup;
        Point press;
        int64_t layer = 0;
    };
    const Point title = at(200, 10), edge = at(2, 150);
    const Case cases[] = {
        {"layer 20", [](auto&) {}, title, 20},
        {"pop-up menu layer", [](auto&) {}, title, 101},
        {"position not settable", [](Scene& t) { t.ax.setSettable(t.window, "AXPosition", false); },
         title},
        {"size not settable, at an edge",
         [](Scene& t) { t.ax.setSettable(t.window, "AXSize", false); }, edge},
        {"frame unreadable", [](Scene& t) { t.ax.setReadFails(t.window, "AXSize", true); }, title},
        {"frame of the wrong kind",
         [](Scene& t) { t.ax.set(t.window, "AXPosition", QString("0,0")); }, title},
        {"slower than 0.3 s", [](Scene& t) { t.ax.setResponseTime(t.ax.app(kPid), 0.31); }, title},
        {"not trusted", [](Scene& t) { t.ax.setTrusted(false); }, title},
        {"nothing under the press", [](auto&) {}, {50, 50}},
        {"element outside any window",
         [](Scene& t) {
             const AXElement bar = t.ax.addElement(t.ax.app(kPid), "AXGroup");
             t.ax.setFrame(bar, {0, 0, 1440, 25});
         },
         {200, 10}},
        {"element whose window is no element",
         [](Scene& t) {
             const AXElement g = t.ax.addElement(t.window, "AXGroup");
             t.ax.setFrame(g, kFrame);
             t.ax.set(g, "AXWindow", QString("Documents"));
         },
         title},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene fresh;
        c.setup(fresh);
        Target t = kTarget;
        t.layer = c.layer;
        EXPECT_FALSE(WindowDrag::begin(c.press, t));
    }
    // Still a move when only the size is fixed, and layer 19 is still dragged.
    Scene s;
    s.ax.setSettable(s.window, "AXSize", false);
    Target t19 = kTarget;
    t19.layer = 19;
    EXPECT_TRUE(WindowDrag::begin(at(200, 10), t19));
}

TEST_F(WindowDragTest, ResizeFromThePressFrameWithTheMinimumSize) {
    struct Case {
        const char* name;
        double lx, ly; // the press
        Point by;      // the cursor's total movement
        Rect want;
    };
    const Case cases[] = {
        {"move", 200, 10, {30, 40}, {130, 140, 400, 300}},
        {"right edge out", 398, 150, {50, 0}, {100, 100, 450, 300}},
        {"right edge 500 to the left", 398, 150, {-500, 0}, {100, 100, 120, 300}},
        {"left edge in", 1, 150, {50, 10}, {150, 100, 350, 300}},
        {"left edge past the minimum slides the window", 1, 150, {500, 0}, {600, 100, 120, 300}},
        {"top edge up", 200, 1, {0, -30}, {100, 70, 400, 330}},
        {"bottom edge 400 up", 200, 298, {0, -400}, {100, 100, 400, 80}},
        {"top-left corner out", 4, 2, {-10, -20}, {90, 80, 410, 320}},
        {"width exactly at the minimum", 398, 150, {-280, 0}, {100, 100, 120, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax.setFrame(window, kFrame);
        ax.clearRecords();
        auto drag = WindowDrag::begin(at(c.lx, c.ly), kTarget);
        ASSERT_TRUE(drag);
        desk.advance(0.1);
        drag->update(at(c.lx, c.ly) + c.by);
        EXPECT_EQ(frameNow(), c.want);
        const bool move = drag->edges() == 0;
        EXPECT_EQ(ax.writesTo(window, "AXSize").size(), move ? 0u : 1u)
            << "a move leaves the size alone";
        EXPECT_EQ(ax.writesTo(window, "AXPosition").size(), 1u);
    }
}

TEST_F(WindowDragTest, UpdatesAreThrottledAndTheLastPositionLandsAtTheEnd) {
    const Point press = at(200, 10);
    auto drag = WindowDrag::begin(press, kTarget);
    ASSERT_TRUE(drag);
    auto positions = [&] {
        std::vector<Point> out;
        for (const auto& w : ax.writesTo(window, "AXPosition"))
            out.push_back(std::get<Point>(w.value));
        return out;
    };
    const Point o = kFrame.origin();

    drag->update(press + Point{1, 0}); // the first update is never held back
    desk.advance(0.010);
    drag->update(press + Point{2, 0});
    desk.advance(0.006); // 0.016 s since the last write: still too soon
    drag->update(press + Point{3, 0});
    desk.advance(0.001); // 0.017 s
    drag->update(press + Point{4, 0});
    desk.advance(0.005);
    drag->update(press + Point{5, 0});
    EXPECT_EQ(positions(), (std::vector<Point>{o + Point{1, 0}, o + Point{4, 0}}));

    // The cursor lets go at +5: the window must end there, not at +4.
    drag->finish();
    EXPECT_EQ(positions(), (std::vector<Point>{o + Point{1, 0}, o + Point{4, 0}, o + Point{5, 0}}));
    EXPECT_EQ(frameNow(), (Rect{105, 100, 400, 300}));

    drag->finish();
    EXPECT_EQ(positions().size(), 3u) << "nothing held back any more";
}

TEST_F(WindowDragTest, FinishAfterAnAppliedUpdateWritesNothing) {
    auto drag = WindowDrag::begin(at(398, 150), kTarget);
    ASSERT_TRUE(drag);
    drag->update(at(398, 150) + Point{20, 0});
    drag->finish();
    EXPECT_EQ(ax.writesTo(window, "AXSize").size(), 1u);
    EXPECT_EQ(frameNow(), (Rect{100, 100, 420, 300}));
}

TEST_F(WindowDragTest, ResizeHeldBackIsAppliedWholeAtTheEnd) {
    auto drag = WindowDrag::begin(at(1, 150), kTarget);
    ASSERT_TRUE(drag);
    drag->update(at(1, 150) + Point{-10, 0});
    drag->update(at(1, 150) + Point{-30, 0}); // same instant: held back
    EXPECT_EQ(frameNow(), (Rect{90, 100, 410, 300}));
    drag->finish();
    EXPECT_EQ(frameNow(), (Rect{70, 100, 430, 300}));
}

TEST_F(WindowDragTest, UpdateMakesTheNextHitTestFetchTheWindowList) {
    auto drag = WindowDrag::begin(at(200, 10), kTarget);
    ASSERT_TRUE(drag);
    ASSERT_TRUE(Injector::window(at(200, 10)));
    const int fetches = desk.windowListFetches();
    drag->update(at(300, 10));
    Injector::window(at(200, 10));
    EXPECT_EQ(desk.windowListFetches(), fetches + 1) << "the moved window is seen at once";
}

TEST_F(WindowDragTest, FailedWritesAreIgnored) {
    ax.scriptWrite(window, "AXPosition", {Mode::fail});
    auto drag = WindowDrag::begin(at(200, 10), kTarget);
    ASSERT_TRUE(drag);
    drag->update(at(250, 10));
    drag->finish();
    EXPECT_EQ(frameNow(), kFrame);
    EXPECT_EQ(ax.writesTo(window, "AXPosition").size(), 1u);
}
