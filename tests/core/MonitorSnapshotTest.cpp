// The monitor's snapshot: its rules checked from tables of facts, and once end to end on the
// simulated desktop with the tap and the automation desk running.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QJsonObject>

#include "core/AppDelegateFixture.h"
#include "core/MonitorSnapshot.h"
#include "engine/delivery/Injector.h"
#include "remote/AutoDesk.h"

using namespace lark;

namespace {

constexpr double kNow = 1'000'000.0;
constexpr double kNever = -std::numeric_limits<double>::infinity();

InputTap::AgentEvent agentEvent(double at, QString kind = "클릭", Point p = {10, 10},
                                bool blocked = false, int32_t pid = 500) {
    return {pid, kind, p, at, blocked};
}

MonitorFacts::Display display(uint32_t id, Rect r, QString name, bool main = false) {
    return {{id, QStringLiteral("UUID-%1").arg(id), r, name}, main, std::nullopt};
}

platform::WindowInfo window(QString app, Rect r, std::optional<int64_t> layer = 0,
                            std::optional<double> alpha = 1.0, QString title = "t") {
    platform::WindowInfo w;
    w.ownerPid = 7;
    w.number = 1;
    w.layer = layer;
    w.bounds = r;
    w.alpha = alpha;
    w.ownerName = app;
    w.name = title;
    return w;
}

MonitorFacts facts() {
    MonitorFacts f;
    f.now = kNow;
    f.processName = [](int32_t pid) { return QStringLiteral("agent-%1").arg(pid); };
    return f;
}

TEST(MonitorSnapshotOwner, TheNewestInputWithinThreeSecondsHoldsThePointer) {
    struct Row {
        const char* name;
        std::optional<double> agentAge; // none: no input from another program
        double humanAge;                // infinity: never
        bool summoned;
        const char* owner;
    };
    const double never = std::numeric_limits<double>::infinity();
    const Row rows[] = {
        {"no input, person 1 s ago", std::nullopt, 1, false, "사람"},
        {"no input, person 1 s ago, summoned", std::nullopt, 1, true, "쉬는 중"},
        {"no input, person 10 s ago", std::nullopt, 10, false, "쉬는 중"},
        {"no input, person never", std::nullopt, never, false, "쉬는 중"},
        {"input 10 s ago, person 1 s ago", 10, 1, false, "사람"},
        {"input 10 s ago, person 1 s ago, summoned", 10, 1, true, "쉬는 중"},
        {"input 1 s ago, person 10 s ago", 1, 10, false, "AI"},
        {"input 1 s ago, person 10 s ago, summoned", 1, 10, true, "AI"},
        {"input 1 s ago, person never", 1, never, false, "AI"},
        {"both recent, input later", 1, 2, false, "AI"},
        {"both recent, person later", 2, 1, false, "사람"},
        {"both recent, the same time", 1, 1, false, "사람"},
        {"both recent, summoned", 2, 1, true, "AI"},
        {"input exactly 3 s ago", 3, 10, false, "쉬는 중"},
        {"person exactly 3 s ago", std::nullopt, 3, false, "쉬는 중"},
        {"input 2.999 s ago", 2.999, 10, false, "AI"},
        {"both old", 5, 5, false, "쉬는 중"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MonitorFacts f = facts();
        f.humanPointerAt = kNow - r.humanAge;
        f.summoned = r.summoned;
        if (r.agentAge) f.agentEvents = {agentEvent(kNow - 60), agentEvent(kNow - *r.agentAge)};
        const MonitorSnapshot s = buildMonitorSnapshot(f);
        EXPECT_EQ(s.owner, QString::fromUtf8(r.owner));
        EXPECT_EQ(s.summoned, r.summoned);
    }
}

TEST(MonitorSnapshotGate, ThePolicyAndAPendingQuestionInWords) {
    struct Row {
        AgentGate::Policy policy;
        bool pending;
        const char* words;
    };
    const Row rows[] = {
        {AgentGate::Policy::allow, false, "항상 허용"},
        {AgentGate::Policy::allow, true, "항상 허용"},
        {AgentGate::Policy::block, true, "항상 막기"},
        {AgentGate::Policy::ask, true, "묻는 중"},
        {AgentGate::Policy::ask, false, "물어보고 허락"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.words);
        MonitorFacts f = facts();
        f.policy = r.policy;
        f.gatePending = r.pending;
        EXPECT_EQ(buildMonitorSnapshot(f).gate, QString::fromUtf8(r.words));
    }
}

TEST(MonitorSnapshotWindows, OnlyOrdinaryVisibleWindowsBackToFront) {
    struct Row {
        const char* name;
        platform::WindowInfo entry;
        bool kept;
    };
    platform::WindowInfo noLayer = window("no layer", {0, 0, 300, 300}, std::nullopt);
    platform::WindowInfo noBounds = window("no bounds", {0, 0, 300, 300});
    noBounds.bounds.reset();
    const Row rows[] = {
        {"80 wide", window("a", {0, 0, 80, 200}), false},
        {"60 tall", window("b", {0, 0, 200, 60}), false},
        {"81 by 61", window("c", {0, 0, 81, 61}), true},
        {"alpha 0.05", window("d", {0, 0, 300, 300}, 0, 0.05), false},
        {"alpha 0.06", window("e", {0, 0, 300, 300}, 0, 0.06), true},
        {"no alpha", window("f", {0, 0, 300, 300}, 0, std::nullopt), true},
        {"layer 3", window("g", {0, 0, 300, 300}, 3), false},
        {"layer -1", window("h", {0, 0, 300, 300}, -1), false},
        {"no layer", noLayer, false},
        {"no bounds", noBounds, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MonitorFacts f = facts();
        f.windows = std::vector<platform::WindowInfo>{r.entry};
        EXPECT_EQ(buildMonitorSnapshot(f).windows.size(), r.kept ? 1u : 0u);
    }

    // Front to back in, back to front out; each with the label of the display at its centre.
    MonitorFacts f = facts();
    f.displays = {display(1, {0, 0, 1000, 800}, "Left"), display(2, {1000, 0, 1000, 800}, "Right")};
    platform::WindowInfo nameless = window("", {1500, 100, 200, 200});
    nameless.ownerName.reset();
    nameless.name.reset();
    f.windows = std::vector<platform::WindowInfo>{
        window("Front", {100, 100, 200, 200}, 0, 1.0, "Doc"), nameless,
        window("Across", {900, 100, 400, 200}), window("Off", {5000, 5000, 200, 200})};
    const auto s = buildMonitorSnapshot(f);
    ASSERT_EQ(s.windows.size(), 4u);
    EXPECT_EQ(s.windows[0], (MonitorSnapshot::Win{"Off", "t", {5000, 5000, 200, 200}, ""}));
    EXPECT_EQ(s.windows[1].display, "Right"); // its centre is at x 1100
    EXPECT_EQ(s.windows[2], (MonitorSnapshot::Win{"", "", {1500, 100, 200, 200}, "Right"}));
    EXPECT_EQ(s.windows[3], (MonitorSnapshot::Win{"Front", "Doc", {100, 100, 200, 200}, "Left"}));

    // Without a window list there are no windows; without capture, no titles anywhere.
    f.windows.reset();
    EXPECT_TRUE(buildMonitorSnapshot(f).windows.empty());
    f.windows =
        std::vector<platform::WindowInfo>{window("Front", {100, 100, 200, 200}, 0, 1.0, "Doc")};
    f.captureAllowed = false;
    f.windowAt = [](Point) { return Target{7, 1, {100, 100, 200, 200}, "Front", "Doc", 0}; };
    f.agentEvents = {agentEvent(kNow - 1)};
    const auto hidden = buildMonitorSnapshot(f);
    EXPECT_TRUE(hidden.titlesHidden);
    EXPECT_EQ(hidden.windows.at(0).title, "");
    ASSERT_TRUE(hidden.agentWindow);
    EXPECT_EQ(hidden.agentWindow->title, "");
    EXPECT_EQ(hidden.log.at(0).text, "agent-500 · 클릭 — Front · Left");
}

TEST(MonitorSnapshotActivity, TheNewestThirtyOfBothSourcesNewestFirst) {
    MonitorFacts f = facts();
    int lookups = 0;
    f.windowAt = [&lookups](Point) {
        ++lookups;
        return std::optional<Target>();
    };
    // Agent inputs at 1..40 s, desk events at 0.5..39.5 s: the newest 30 lines interleave.
    for (int i = 1; i <= 40; ++i) {
        f.agentEvents.push_back(agentEvent(i, "이동", {10, 10}, i % 2 == 0));
        f.deskEvents.push_back({i - 0.5, "검토", QStringLiteral("클릭 %1").arg(i), i % 3 == 0});
    }
    const auto s = buildMonitorSnapshot(f);
    ASSERT_EQ(s.log.size(), 30u);
    for (size_t i = 0; i < s.log.size(); ++i) {
        EXPECT_EQ(s.log[i].id, static_cast<int>(i));
        if (i > 0) {
            EXPECT_GE(s.log[i - 1].at, s.log[i].at);
        }
    }
    EXPECT_EQ(s.log.front().at, 40);
    EXPECT_EQ(s.log.front().text, "agent-500 · 이동 — ");
    EXPECT_TRUE(s.log.front().blocked);
    EXPECT_EQ(s.log[1].text, "검토 · 클릭 40");
    EXPECT_EQ(s.log.back().at, 25.5);
    // 30 lines from the log plus the newest input: the older inputs are never looked up.
    EXPECT_LE(lookups, 31);

    // Only each source's newest 30 take part, however old the other source is.
    MonitorFacts g = facts();
    for (int i = 1; i <= 40; ++i)
        g.agentEvents.push_back(agentEvent(1000 + i));
    g.deskEvents.push_back({1, "old", "x", false});
    const auto t = buildMonitorSnapshot(g);
    ASSERT_EQ(t.log.size(), 30u);
    EXPECT_EQ(t.log.back().at, 1011); // inputs 11..40; the desk line is the 31st and goes

    // The same time: the agent line first, as joined.
    MonitorFacts h = facts();
    h.agentEvents = {agentEvent(50, "스크롤")};
    h.deskEvents = {{50, "정리", "이동 Mail", false}};
    const auto u = buildMonitorSnapshot(h);
    ASSERT_EQ(u.log.size(), 2u);
    EXPECT_EQ(u.log[0].text, "agent-500 · 스크롤 — ");
    EXPECT_EQ(u.log[1].text, "정리 · 이동 Mail");
}

TEST(MonitorSnapshotActivity, AnInputsPlaceIsItsWindowAndDisplay) {
    MonitorFacts f = facts();
    f.displays = {display(1, {0, 0, 1000, 800}, "Studio")};
    f.options = {{"Studio", "UUID-1"}};
    f.windowAt = [](Point p) -> std::optional<Target> {
        if (p.x < 100) return Target{7, 1, {0, 0, 300, 300}, "Mail", "Inbox", 0};
        if (p.x < 200) return Target{7, 2, {0, 0, 300, 300}, "Notes", "", 0};
        return std::nullopt;
    };
    f.word = [](const QString& w) { return w == "클릭" ? QString("click") : QString("blocked"); };
    f.agentEvents = {agentEvent(kNow - 3, "클릭", {50, 50}),
                     agentEvent(kNow - 2, "클릭", {150, 50}),
                     agentEvent(kNow - 1, "클릭", {500, 50}, true)};
    const auto s = buildMonitorSnapshot(f);
    ASSERT_EQ(s.log.size(), 3u);
    EXPECT_EQ(s.log[2].text, "agent-500 · click — Mail · Inbox · Studio");
    EXPECT_EQ(s.log[1].text, "agent-500 · click — Notes · Studio");
    EXPECT_EQ(s.log[0].text, "agent-500 · click — Studio");
    EXPECT_EQ(s.agentLast, "click · blocked");
    EXPECT_EQ(s.agentName, "agent-500");
    EXPECT_EQ(s.agentAt, kNow - 1);
    EXPECT_FALSE(s.agentWindow); // nothing under the newest input
}

TEST(MonitorSnapshotDisplays, LabelsPixelsAndTheMainDisplay) {
    MonitorFacts f = facts();
    f.displays = {display(1, {0, 0, 1440, 900}, "Dell", true),
                  display(2, {1440, 0, 1920.7, 1080.9}, "Dell"),
                  display(3, {-800, 0, 800, 600}, "Extra")};
    f.displays[0].pixels = Size{2880, 1800};
    // The options name the first two apart; the third display is past their end.
    f.options = {{"Dell 1", "UUID-1"}, {"Dell 2", "UUID-2"}};
    const auto s = buildMonitorSnapshot(f);
    ASSERT_EQ(s.displays.size(), 3u);
    EXPECT_EQ(s.displays[0],
              (MonitorSnapshot::Display{"UUID-1", "Dell 1", {0, 0, 1440, 900}, true, "2880×1800"}));
    EXPECT_EQ(s.displays[1].label, "Dell 2");
    EXPECT_EQ(s.displays[1].pixels, "1920×1080"); // no mode: the bounds, fractions dropped
    EXPECT_FALSE(s.displays[1].main);
    EXPECT_EQ(s.displays[2].label, "Extra");
}

TEST(MonitorSnapshotCursors, TheUsersAndTheAutomationCursors) {
    MonitorFacts f = facts();
    f.displays = {display(1, {0, 0, 1000, 800}, "Studio")};
    const Target mail{7, 1, {100, 100, 400, 300}, "Mail", "Inbox", 0};
    f.locals = {{"local-1", "하나", Qt::red, {10, 10}, std::nullopt, std::nullopt},
                {"local-2", "둘", Qt::blue, {20, 20}, 4, mail}};
    f.activeIndex = 1;
    AutoRole lead, gone, watch;
    lead.id = "auto-lead";
    lead.rank = AutoRole::Rank::lead;
    lead.skinID = 6;
    gone.id = "auto-gone";
    watch.id = "auto-watch";
    watch.rank = AutoRole::Rank::watch;
    watch.skinID = 2;
    f.roles = {lead, gone, watch};
    f.cursors["auto-lead"] = {"auto-lead", "검토", Qt::green, {300, 300}, 9, mail};
    f.cursors["auto-watch"] = {"auto-watch", "관찰자", Qt::gray, {5, 5}, std::nullopt, {}};
    f.autoPaused = true;
    const auto s = buildMonitorSnapshot(f);

    ASSERT_EQ(s.mine.size(), 2u);
    EXPECT_EQ(s.mine[0].skinID, 1); // none: the first skin
    EXPECT_FALSE(s.mine[0].active);
    EXPECT_FALSE(s.mine[0].target);
    EXPECT_EQ(s.mine[1].skinID, 4);
    EXPECT_TRUE(s.mine[1].active);
    EXPECT_EQ(s.mine[1].target, (MonitorSnapshot::Win{"Mail", "Inbox", mail.bounds, "Studio"}));

    // A role without a cursor is in neither list; a role's skin is the role's.
    ASSERT_EQ(s.autos.size(), 2u);
    EXPECT_EQ(s.autos[0].id, "auto-lead");
    EXPECT_EQ(s.autos[0].skinID, 6);
    EXPECT_EQ(s.autos[0].name, "검토");
    EXPECT_FALSE(s.autos[0].active);
    EXPECT_TRUE(s.autos[0].target);
    EXPECT_EQ(s.autos[1].id, "auto-watch");
    EXPECT_EQ(s.autoRanks,
              (std::map<QString, QString>{{"auto-lead", "주"}, {"auto-watch", "관찰"}}));
    EXPECT_TRUE(s.autoPaused);
}

TEST(MonitorSnapshotProgram, BeforeTheDelegateExistsTheSnapshotIsEmpty) {
    sim::SimDesktop desk;
    desk.addDisplay({1, {0, 0, 1440, 900}, "D1", "Studio"});
    Screens::invalidateDisplays();
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    const MonitorSnapshot s = monitorSnapshot();
    EXPECT_EQ(s, MonitorSnapshot{});
    EXPECT_TRUE(s.displays.empty());
    EXPECT_EQ(s.owner, "쉬는 중");
    EXPECT_EQ(s.gate, "");
    EXPECT_EQ(s.realCursor, (Point{0, 0}));
}

class MonitorSnapshotOnDesktop : public test::DelegateFixture {};

TEST_F(MonitorSnapshotOnDesktop, AnAgentDrivingMailShowsAsTheAIWithItsWindowAndActivity) {
    desk.addDisplay({2, {1440, 0, 1920, 1080}, "D2", "Studio"});
    desk.screenDetails().setPixelSize(1, Size{2880, 1800});
    desk.screenCapture().setAllowed(true);
    desk.addWindow(test::kMailPid, {78, 0, {1500, 100, 30, 30}, "tiny"});
    Screens::invalidateDisplays();
    launch();
    constexpr int32_t kAgent = 640;
    desk.addProcess(kAgent, "Claude");
    tap().gate().configure(AgentGate::Policy::allow, 15);

    AutoRole role;
    role.id = "auto-review";
    role.name = "검토";
    role.rank = AutoRole::Rank::lead;
    role.canClick = true;
    role.skinID = 3;
    delegate->desk().configure({role});
    desk.setRealPointer({700, 400});
    desk.advance(10); // the person's last use long past

    // Another program clicks into Mail through the real pointer.
    platform::Event click;
    click.type = platform::EventType::leftMouseDown;
    click.location = {300, 300};
    desk.tap().feedFrom(kAgent, click);
    desk.advance(0.1);
    // And the automation cursor moves onto Mail and clicks there.
    EXPECT_EQ(delegate->desk()
                  .perform({{"cursor", "auto-review"}, {"t", "to"}, {"x", 400}, {"y", 400}})
                  .code,
              200);
    desk.advance(0.1);
    EXPECT_EQ(delegate->desk().perform({{"cursor", "auto-review"}, {"t", "click"}}).code, 200);
    desk.drain();
    Injector::invalidateWindowList();

    MonitorSnapshot s = monitorSnapshot();
    ASSERT_EQ(s.displays.size(), 2u);
    // Two displays of one name are told apart by number.
    EXPECT_EQ(s.displays[0].label, "Studio 1");
    EXPECT_EQ(s.displays[1].label, "Studio 2");
    EXPECT_TRUE(s.displays[0].main);
    EXPECT_FALSE(s.displays[1].main);
    EXPECT_EQ(s.displays[0].pixels, "2880×1800");
    EXPECT_EQ(s.displays[1].pixels, "1920×1080");
    EXPECT_EQ(s.realCursor, (Point{700, 400}));
    EXPECT_EQ(s.owner, "AI");
    EXPECT_EQ(s.agentName, "Claude");
    EXPECT_EQ(s.agentLast, "클릭");
    EXPECT_EQ(s.agentWindow,
              (MonitorSnapshot::Win{"Mail", "Inbox", {100, 100, 800, 600}, "Studio 1"}));
    EXPECT_EQ(s.gate, "항상 허용");
    ASSERT_EQ(s.autos.size(), 1u);
    EXPECT_EQ(s.autos[0].pos, (Point{400, 400}));
    EXPECT_EQ(s.autos[0].skinID, 3);
    ASSERT_TRUE(s.autos[0].target);
    EXPECT_EQ(s.autos[0].target->app, "Mail");
    EXPECT_EQ(s.autoRanks.at("auto-review"), "주");
    EXPECT_EQ(s.mine.size(), delegate->hub().locals().size());
    ASSERT_GE(s.log.size(), 3u);
    EXPECT_EQ(s.log[0].text, "검토 · 클릭 Mail");
    bool sawInput = false;
    for (const auto& line : s.log)
        sawInput |= line.text == "Claude · 클릭 — Mail · Inbox · Studio 1";
    EXPECT_TRUE(sawInput);
    // Mail's big window only: the 30-point one is too small to be a window the user works in.
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0].app, "Mail");
    EXPECT_FALSE(s.titlesHidden);

    // Three seconds on, nobody holds the pointer; the person's move makes it theirs.
    desk.advance(3.0);
    EXPECT_EQ(monitorSnapshot().owner, "쉬는 중");
    platform::Event move;
    move.type = platform::EventType::mouseMoved;
    move.location = {710, 400};
    desk.tap().feed(move);
    EXPECT_EQ(monitorSnapshot().owner, "사람");

    // Without capture the note's flag is up and the titles are gone.
    desk.screenCapture().setAllowed(false);
    s = monitorSnapshot();
    EXPECT_TRUE(s.titlesHidden);
    EXPECT_EQ(s.agentWindow->title, "");
}

} // namespace
