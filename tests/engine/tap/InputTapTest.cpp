// The tap's life (start, refusal, the system switching it off, its thread), attaching the
// real pointer, the user's own times, and what is recorded of other programs' input.
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/tap/InputTapFixture.h"
#include "platform/host/HostBackend.h"
#include "platform/SecureInput.h"

using namespace lark;
using namespace lark::test;

namespace {

using InputTapLife = TapFixture;
using ET = EventType;

TEST_F(InputTapLife, RefusedTapFailsQuietlyAndIsMadeOnALaterTry) {
    desk.tap().setRefused(true);
    EXPECT_FALSE(tap->start());
    EXPECT_FALSE(tap->running());
    EXPECT_EQ(logged("이벤트 탭 시작"), 0);
    // Without a tap nothing is routed: the user's keys reach the system.
    EXPECT_EQ(desk.tap().feed(key(code::m, true, kHold)), kPass);
    EXPECT_FALSE(tap->state().summoned);

    desk.tap().setRefused(false);
    EXPECT_TRUE(tap->start());
    EXPECT_TRUE(tap->start()) << "a second start keeps the running tap";
    EXPECT_EQ(desk.tap().created(), 1);
    EXPECT_EQ(logged("이벤트 탭 시작(따로 스레드)"), 1);
    EXPECT_EQ(press(code::m, kHold), kSwallow);
    EXPECT_TRUE(tap->state().summoned);
}

TEST_F(InputTapLife, TapSwitchedOffBySystemIsSwitchedOnAgain) {
    start();
    tap->setSummoned(true);
    struct Case {
        bool byUserInput;
        const char* line;
    };
    for (const Case& c : {Case{false, "이벤트 탭 다시 켬(시간 초과)"},
                          Case{true, "이벤트 탭 다시 켬(사용자 입력)"}}) {
        SCOPED_TRACE(c.line);
        desk.tap().disable(c.byUserInput);
        EXPECT_TRUE(desk.tap().tapEnabled());
        EXPECT_EQ(logged(c.line), 1);
        EXPECT_EQ(feed(move(1, 0)), kSwallow);
    }
    // Switched off without a notice reaching the tap, events pass unseen until the watchdog
    // switches it on.
    tap->port()->setEnabled(false);
    EXPECT_EQ(feed(move(1, 0)), kPass);
    ASSERT_FALSE(tap->port()->isEnabled());
    tap->port()->setEnabled(true);
    EXPECT_EQ(feed(move(1, 0)), kSwallow);
}

// The threads of this process named as the tap's.
int tapThreads() {
    int n = 0;
    for (const QFileInfo& task :
         QDir("/proc/self/task").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + "/comm");
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "larkspindle.tap") ++n;
    }
    return n;
}

TEST_F(InputTapLife, ThreadIsNamedAndEndsWithTheTap) {
    const int before = tapThreads();
    start();
    // The thread names itself as it begins.
    for (int i = 0; i < 500 && tapThreads() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(tapThreads(), before + 1);
    EXPECT_TRUE(desk.tap().running());
    tap.reset();
    EXPECT_FALSE(desk.tap().running());
    EXPECT_EQ(tapThreads(), before);
}

// Detaching the real pointer takes a real desktop's server milliseconds, far longer when the
// machine is busy. The tap thread never makes that call: a key pressed right after the hold
// modifiers (a quick Ctrl+Alt chord) gets its verdict while the pointer is still being
// detached, and the detach, the attach and their failures still follow the state.
TEST_F(InputTapLife, TheTapThreadNeverWaitsForThePointerToBeDetachedOrAttached) {
    start();
    std::atomic<bool> keysDone{false};
    std::atomic<bool> onTapThread{false};
    bool stalled = false;
    desk.tap().setAssociationHook([&](bool) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string(name) == "larkspindle.tap") onTapThread = true;
        // A slow server: the call returns once the keys typed meanwhile have had their
        // verdicts, or after three seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!keysDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stalled = stalled || !keysDone;
    });
    struct Step {
        const char* what;
        uint64_t flags;
        bool attached;
    };
    for (const Step& step :
         {Step{"Ctrl+Alt go down", kHold, false}, Step{"Ctrl+Alt come up", 0, true}}) {
        SCOPED_TRACE(step.what);
        keysDone = false;
        std::vector<TapVerdict> verdicts;
        std::thread user([&] {
            desk.tap().feed(modifiers(step.flags));
            verdicts.push_back(desk.tap().feed(key(code::a, true, step.flags)));
            verdicts.push_back(desk.tap().feed(key(code::a, false, step.flags)));
            keysDone = true;
        });
        user.join();
        desk.drain(); // the main queue makes the call
        EXPECT_EQ(verdicts, (std::vector<TapVerdict>{kPass, kPass}));
        EXPECT_EQ(desk.tap().pointerAttached(), step.attached);
        EXPECT_EQ(tap->state().dissociated, !step.attached);
    }
    EXPECT_FALSE(stalled) << "a key waited for the association call";
    EXPECT_FALSE(onTapThread) << "the tap thread made the association call";
    EXPECT_EQ(desk.tap().associationCalls(), (std::vector<bool>{false, true}));

    // A detach that fails is logged and tried again at the next decision, as before.
    desk.tap().setAssociationHook({});
    desk.tap().setAssociationError(1003);
    feed(modifiers(kHold));
    EXPECT_EQ(logged("실제 커서 떼기 실패 1003"), 1);
    EXPECT_FALSE(tap->state().dissociated);
    desk.tap().setAssociationError(0);
    feed(mouse(EventType::leftMouseDown, 0, 0, 0, kHold));
    EXPECT_TRUE(tap->state().dissociated);
    EXPECT_FALSE(desk.tap().pointerAttached());
}

// Many taps made and dropped, each leaving work on the main queue: the threads end with their
// taps, and the work left behind does nothing.
TEST_F(InputTapLife, WorkLeftOnTheMainQueueByADroppedTapDoesNothing) {
    tap.reset();
    const Point at = cursor->pos();
    for (int i = 0; i < 20; ++i) {
        InputTap t(hub, Config{}, typing);
        ASSERT_TRUE(t.start());
        t.setSummoned(true);
        EXPECT_EQ(desk.tap().feed(move(5, 5)), kSwallow);
        EXPECT_EQ(desk.tap().feed(key(code::k, true, kHold)), kSwallow);
    }
    EXPECT_FALSE(desk.tap().running());
    EXPECT_GT(desk.pendingWork(), 0u);
    desk.advance(5);
    EXPECT_EQ(cursor->pos(), at);
}

// The association call is slow on a real desktop: it is made outside the tap's lock, so the
// tap thread keeps deciding meanwhile, and a decision made during the call is the one that
// holds when it returns.
TEST_F(InputTapLife, DecisionMadeDuringAnAssociationCallWinsAndTheTapNeverWaitsForIt) {
    start();
    std::atomic<bool> tapDone{false};
    bool stalled = false;
    std::thread other;
    desk.tap().setAssociationHook([&](bool attached) {
        if (attached || other.joinable()) return;
        // While the main thread detaches for its summon, the user presses the summon hot key
        // (sending the cursor back) and lets the modifiers go.
        other = std::thread([&] {
            desk.tap().feed(key(code::m, true, kHold));
            desk.tap().feed(modifiers(0));
            tapDone = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!tapDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stalled = !tapDone;
    });
    tap->setSummoned(true);
    if (other.joinable()) other.join();
    desk.drain();
    EXPECT_FALSE(stalled) << "the tap thread waited for the association call";
    EXPECT_EQ(desk.tap().associationCalls(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(desk.tap().pointerAttached());
    const auto st = tap->state();
    EXPECT_FALSE(st.summoned);
    EXPECT_FALSE(st.dissociated);
}

TEST_F(InputTapLife, FailedAssociationIsLoggedWithItsCodeAndTriedAgain) {
    start();
    desk.tap().setAssociationError(1001);
    tap->setSummoned(true);
    EXPECT_EQ(logged("실제 커서 떼기 실패 1001"), 1);
    EXPECT_FALSE(tap->state().dissociated);
    EXPECT_TRUE(desk.tap().pointerAttached());

    desk.tap().setAssociationError(0);
    EXPECT_EQ(feed(mouse(ET::leftMouseDown)), kSwallow); // the next decision tries again
    EXPECT_EQ(feed(mouse(ET::leftMouseUp)), kSwallow);
    EXPECT_TRUE(tap->state().dissociated);
    EXPECT_FALSE(desk.tap().pointerAttached());

    desk.tap().setAssociationError(1002);
    tap->setSummoned(false);
    EXPECT_EQ(logged("실제 커서 다시 붙이기 실패 1002"), 1);
    EXPECT_EQ(desk.tap().associationCalls(), (std::vector<bool>{false, false, true}));
    // Nothing wants the pointer detached any more: the failed attach is not repeated on
    // every event.
    feed(move(1, 1));
    EXPECT_EQ(desk.tap().associationCalls().size(), 3u);
}

TEST_F(InputTapLife, TestingSkipsAttachingAndDetaching) {
    tap->testing = true;
    start();
    tap->setSummoned(true);
    feed(modifiers(kHold));
    EXPECT_TRUE(desk.tap().associationCalls().empty());
}

TEST_F(InputTapLife, SlowCallbackIsLogged) {
    start();
    // The summon key takes the plain keys before its verdict: a slow server makes it slow.
    desk.tap().setPlainKeysHook(
        [](bool) { std::this_thread::sleep_for(std::chrono::milliseconds(15)); });
    feed(key(code::m, true, kHold));
    EXPECT_EQ(logged("ms type=10"), 1);
    EXPECT_EQ(logged("탭 콜백이 느림 "), 1);
}

// The automation desk compares these with the uptime: a wall clock set back an hour must not
// make the user's last use look recent (or in the future).
TEST_F(InputTapLife, UserTimesAreStampedOnUptime) {
    start();
    struct Case {
        const char* name;
        Event event;
        int32_t from;
        bool pointer, key;
    };
    const Case cases[] = {
        {"left press", mouse(ET::leftMouseDown), 0, true, false},
        {"left release", mouse(ET::leftMouseUp), 0, false, false},
        {"right press", mouse(ET::rightMouseDown, 1), 0, false, false},
        {"right release", mouse(ET::rightMouseUp, 1), 0, false, false},
        {"move", move(1, 1), 0, true, false},
        {"scroll", scroll(0, 0), 0, true, false},
        {"key press", key(code::a, true), 0, false, true},
        {"key release", key(code::a, false), 0, false, false},
        {"another program's click", mouse(ET::leftMouseDown), kAgent, false, false},
        {"another program's key", key(code::a, true), kAgent, false, false},
        {"the program's own click", tagged(mouse(ET::leftMouseDown)), 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = tap->humanUse();
        desk.setNow(desk.now() - 3600);
        desk.advance(10);
        const double at = desk.uptime();
        if (c.from)
            feedFrom(c.from, c.event);
        else
            feed(c.event);
        const auto after = tap->humanUse();
        EXPECT_EQ(after.pointerAt, c.pointer ? at : before.pointerAt);
        EXPECT_EQ(after.keyAt, c.key ? at : before.keyAt);
    }
    feed(key(code::a, true));
    desk.setNow(desk.now() - 3600);
    desk.advance(30);
    EXPECT_DOUBLE_EQ(desk.uptime() - tap->humanUse().keyAt, 30);
}

using InputTapOthers = TapFixture;

struct Recorded {
    QString kind;
    bool blocked;
    friend bool operator==(const Recorded&, const Recorded&) = default;
    friend void PrintTo(const Recorded& r, std::ostream* os) {
        *os << r.kind.toStdString() << (r.blocked ? " blocked" : "");
    }
};

// Another program's pointer and scroll events are gated; its keys always pass. Clicks and
// scrolls are all recorded; moves, drags and typing share one entry a second.
TEST_F(InputTapOthers, PointerEventsAreGatedKeysPassAndEverythingIsRecorded) {
    start();
    tap->gate().configure(AgentGate::Policy::block, 15);
    struct Step {
        Event event;
        TapVerdict want;
        double waitBefore = 0;
    };
    const Step steps[] = {
        {mouse(ET::leftMouseDown), kSwallow},
        {mouse(ET::leftMouseUp), kSwallow},
        {key(code::a, true), kPass},
        {key(code::a, false), kPass},
        {key(code::s, true), kPass}, // within the second: not recorded
        {move(3, 3), kSwallow},      // the same throttle
        {mouse(ET::rightMouseDown, 1), kSwallow},
        {mouse(ET::otherMouseDown, 2), kSwallow},
        {scroll(0, 0), kSwallow},
        {modifiers(kHold), kPass},
        {mouse(ET::leftMouseDragged), kSwallow, 1.01},
        {key(code::s, true), kPass, 1.01},
        // Even the hot keys of another program are not the user's.
        {key(code::m, true, kHold), kPass},
    };
    for (const Step& s : steps) {
        desk.advance(s.waitBefore);
        EXPECT_EQ(feedFrom(kAgent, s.event), s.want) << static_cast<int>(s.event.type);
    }
    std::vector<Recorded> got;
    for (const auto& e : tap->agentEvents()) {
        EXPECT_EQ(e.pid, kAgent);
        got.push_back({e.kind, e.blocked});
    }
    EXPECT_EQ(got, (std::vector<Recorded>{{"클릭", true},
                                          {"타자", false},
                                          {"오른쪽 클릭", true},
                                          {"클릭", true},
                                          {"스크롤", true},
                                          {"끌기", true},
                                          {"타자", false}}));
    EXPECT_FALSE(tap->state().summoned);
    EXPECT_TRUE(desk.tap().associationCalls().empty());
}

TEST_F(InputTapOthers, RecordsKeepTheNewestSixtyWithTheWallClockTimeShown) {
    start();
    desk.setNow(1000000);
    for (int i = 0; i < 65; ++i) {
        Event click = mouse(ET::leftMouseDown);
        click.location = {double(i), 0};
        feedFrom(kAgent, click);
    }
    const auto list = tap->agentEvents();
    ASSERT_EQ(list.size(), 60u);
    EXPECT_EQ(list.front().point, (Point{5, 0}));
    EXPECT_EQ(list.back().point, (Point{64, 0}));
    EXPECT_EQ(list.back().at, 1000000);

    // The throttle of moves runs on the uptime: a wall clock set back does not silence it.
    feedFrom(kAgent, move(1, 1));
    desk.setNow(1000000 - 3600);
    desk.advance(1.5);
    feedFrom(kAgent, move(1, 1));
    const auto after = tap->agentEvents();
    ASSERT_EQ(after.size(), 60u);
    EXPECT_EQ(after[58].kind, "이동");
    EXPECT_EQ(after[59].kind, "이동");
}

TEST_F(InputTapOthers, FirstTwentyProgramsAreLoggedOnceEach) {
    start();
    desk.addProcess(600, "Robot");
    for (int pid = 600; pid < 621; ++pid) {
        Event e = move(1, 1);
        e.setField(field::sourceStateID, 1);
        feedFrom(pid, e);
        feedFrom(pid, e);
    }
    EXPECT_EQ(logged("다른 프로그램 입력 통과 pid=600 Robot state=1"), 1);
    EXPECT_EQ(logged("다른 프로그램 입력 통과 pid=619 ? state=1"), 1);
    EXPECT_EQ(logged("다른 프로그램 입력 통과"), 20);
    EXPECT_EQ(logged("pid=620"), 0);
}

// The Linux host has no source of the session's events yet: the tap cannot be made and the
// program runs without it, as it would without the permission.
TEST(InputTapHost, TapAndAssociationAnswerCannot) {
    host::HostBackend host;
    CursorHub hub;
    TypeQueue typing;
    InputTap tap(hub, Config{}, typing);
    EXPECT_FALSE(tap.start());
    EXPECT_FALSE(tap.running());
    EXPECT_NE(platform::pointerAssociation().associate(false), 0);
    EXPECT_FALSE(platform::secureInput().enabled());
    EXPECT_EQ(platform::modifierState().flags(), 0u);
}

} // namespace
