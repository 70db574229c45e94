#include <gtest/gtest.h>

#include "engine/delivery/Injector.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using platform::EventType;
using platform::WindowInfo;

namespace {

class InjectorTest : public ::testing::Test {
protected:
    InjectorTest() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        desk.addProcess(412, "Mail");
    }
    sim::SimDesktop desk;
};

WindowInfo entry(int64_t pid, int64_t wid, int64_t layer, Rect bounds) {
    WindowInfo w;
    w.ownerPid = pid;
    w.number = wid;
    w.layer = layer;
    w.bounds = bounds;
    w.ownerName = QStringLiteral("App");
    return w;
}

} // namespace

TEST_F(InjectorTest, SkipsIneligibleWindowsInFrontOfTheTarget) {
    const Rect r{100, 100, 400, 300};
    const Point p{200, 200};
    auto with = [&](auto change) {
        WindowInfo w = entry(500, 9, 0, r);
        change(w);
        return w;
    };
    struct Case {
        const char* name;
        WindowInfo front;
        bool hit; // whether the front window is the answer
    };
    const Case cases[] = {
        {"layer 0", with([](WindowInfo&) {}), true},
        {"layer 19", with([](WindowInfo& w) { w.layer = 19; }), true},
        {"layer 20", with([](WindowInfo& w) { w.layer = 20; }), false},
        {"pop-up menu layer 101", with([](WindowInfo& w) { w.layer = 101; }), true},
        {"negative layer", with([](WindowInfo& w) { w.layer = -1; }), false},
        {"no layer", with([](WindowInfo& w) { w.layer.reset(); }), false},
        {"alpha 0.01", with([](WindowInfo& w) { w.alpha = 0.01; }), false},
        {"alpha 0.02", with([](WindowInfo& w) { w.alpha = 0.02; }), true},
        {"alpha missing", with([](WindowInfo& w) { w.alpha.reset(); }), true},
        {"Dock", with([](WindowInfo& w) { w.ownerName = QStringLiteral("Dock"); }), false},
        {"Window Server",
         with([](WindowInfo& w) { w.ownerName = QStringLiteral("Window Server"); }), false},
        {"no owner name", with([](WindowInfo& w) { w.ownerName.reset(); }), true},
        {"pid beyond 32 bits", with([](WindowInfo& w) { w.ownerPid = int64_t(1) << 40; }), false},
        {"no pid", with([](WindowInfo& w) { w.ownerPid.reset(); }), false},
        {"negative window number", with([](WindowInfo& w) { w.number = -3; }), false},
        {"no bounds", with([](WindowInfo& w) { w.bounds.reset(); }), false},
        {"point on the right edge", with([](WindowInfo& w) {
             w.bounds = Rect{100, 100, 100, 300};
         }),
         false},
    };
    for (const auto& c : cases) {
        sim::SimDesktop* d = &desk;
        for (const auto& w : d->windows())
            d->removeWindow(static_cast<uint32_t>(*w.number));
        d->addRawWindow(c.front);
        d->addWindow(412, {.wid = 77, .layer = 0, .bounds = {0, 0, 1440, 900}, .title = "Inbox"});
        Injector::invalidateWindowList();
        auto t = Injector::window(p);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->wid, c.hit ? 9u : 77u) << c.name;
    }
}

TEST_F(InjectorTest, TargetCarriesTheEntryFields) {
    desk.addWindow(412, {.wid = 77, .layer = 3, .bounds = {100, 100, 800, 600}, .title = "Inbox"});
    const auto t = Injector::window({150, 150});
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (Target{412, 77, {100, 100, 800, 600}, "Mail", "Inbox", 3}));
    EXPECT_FALSE(Injector::window({50, 50})) << "no window there";
}

TEST_F(InjectorTest, WindowListIsServedFromCacheFor120Milliseconds) {
    desk.addWindow(412, {.wid = 77, .bounds = {0, 0, 500, 500}});
    ASSERT_TRUE(Injector::window({10, 10}));
    EXPECT_EQ(desk.windowListFetches(), 1);

    desk.setWindowBounds(77, {600, 0, 500, 500}); // the window moves away
    desk.advance(0.11);
    EXPECT_TRUE(Injector::window({10, 10})) << "still the cached list";
    EXPECT_EQ(desk.windowListFetches(), 1);

    desk.advance(0.01);
    EXPECT_FALSE(Injector::window({10, 10})) << "0.12 s later the list is fetched again";
    EXPECT_EQ(desk.windowListFetches(), 2);

    desk.setWindowBounds(77, {0, 0, 500, 500});
    Injector::invalidateWindowList();
    EXPECT_TRUE(Injector::window({10, 10}));
    EXPECT_EQ(desk.windowListFetches(), 3);
}

TEST_F(InjectorTest, UnavailableWindowListFindsNothing) {
    desk.addWindow(412, {.wid = 77, .bounds = {0, 0, 500, 500}});
    desk.setWindowListAvailable(false);
    EXPECT_FALSE(Injector::window({10, 10}));
    EXPECT_FALSE(Injector::exists(77));
}

TEST_F(InjectorTest, ExistsAsksTheServerEveryTime) {
    desk.addWindow(412, {.wid = 77, .bounds = {0, 0, 500, 500}});
    EXPECT_TRUE(Injector::exists(77));
    EXPECT_FALSE(Injector::exists(78));
    desk.removeWindow(77);
    EXPECT_FALSE(Injector::exists(77));
    EXPECT_EQ(desk.windowListFetches(), 0) << "exists never touches the hit-test cache";
}

TEST_F(InjectorTest, PointerStampWithAndWithoutTheWindowLocationSetter) {
    const Target t{412, 77, {100, 50, 800, 600}, "Mail", "Inbox", 0};
    for (bool setter : {true, false}) {
        SCOPED_TRACE(setter);
        desk.setWindowLocationSetter(setter);
        auto e = platform::events().createMouse(Injector::source, EventType::leftMouseDown,
                                                {300, 200}, 0);
        ASSERT_TRUE(e);
        Injector::stampPointer(*e, t);
        EXPECT_EQ(e->field(91), 77);
        EXPECT_EQ(e->field(92), 77);
        EXPECT_EQ(e->field(42), 0x51565254);
        EXPECT_EQ(e->fields.count(51), setter ? 1u : 0u);
        if (setter) {
            EXPECT_EQ(e->field(51), 77);
            EXPECT_EQ(e->windowLocation, (Point{200, 150}));
        } else {
            EXPECT_FALSE(e->windowLocation);
        }
    }
}

TEST_F(InjectorTest, TapPostsAStampedKeyDownAndUpToTheTargetProcess) {
    const Target t{412, 77, {100, 50, 800, 600}, "Mail", "Inbox", 0};
    Injector::tap(36, platform::flag::command, t);
    const auto got = desk.inbox(412);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, EventType::keyDown);
    EXPECT_EQ(got[1].type, EventType::keyUp);
    for (const auto& e : got) {
        EXPECT_EQ(e.keyCode(), 36);
        EXPECT_EQ(e.flags, platform::flag::command);
        EXPECT_EQ(e.field(51), 77);
        EXPECT_EQ(e.field(42), Injector::kEventTag);
        EXPECT_EQ(e.source, platform::SourceState::privateState);
    }
    EXPECT_TRUE(desk.inbox(100).empty()) << "nothing goes anywhere else";

    desk.clearInboxes();
    desk.setEventCreationFails(true);
    Injector::tap(36, 0, t);
    EXPECT_TRUE(desk.inbox(412).empty());
}
