// The X11 event tap against a real X server (Xvfb with openbox): other programs' input seen
// through RECORD with their process, our own posts told by our connection, the gate holding
// back an XTest agent, and the hot keys and modes of the real tap. Xvfb has no input
// devices, so the user's keyboard and trackpad are played by XTest requests from this test
// process, which the tap is told to take as relayed hands (as it would take a remote-desktop
// server's).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QElapsedTimer>

#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "engine/tap/SystemKeys.h"
#include "engine/typing/TypeQueue.h"
#include "platform/Events.h"
#include "platform/host/x11/tap/X11Tap.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/sim/SimDesktop.h"
#include "support/TargetProcess.h"
#include "support/TextApps.h"
#include "support/XServer.h"

using namespace lark;
using namespace lark::platform;
using lark::host::X11Desktop;
using lark::host::X11Tap;
using lark::test::TargetProcess;
using lark::test::XServer;

namespace {

// Mac key codes of the keys the tests press.
namespace mac {
constexpr uint16_t a = 0, b = 11, c = 8, k = 40, m = 46, n = 45, t = 17, escape = 53, control = 59,
                   option = 58;
constexpr uint16_t left = 123;
} // namespace mac

QProcessEnvironment qtOn(const XServer& x) {
    QProcessEnvironment env = x.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

// Runs the Qt event loop (and `also`) until `done` holds or `ms` pass.
bool waitUntil(const std::function<bool()>& done, int ms = 5000,
               const std::function<void()>& also = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (also) also();
        if (done()) return true;
        QTest::qWait(10);
    }
    if (also) also();
    return done();
}

// The user's hands on a server without input devices: XTest requests from a connection of
// this process.
class Hands {
public:
    explicit Hands(const QByteArray& display) : c_(xcb_connect(display.constData(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Hands() { xcb_disconnect(c_); }
    void key(uint16_t macCode, bool down) { xkey(X11Desktop::keycodeFor(macCode), down); }
    void xkey(uint8_t code, bool down) { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, 0, 0); }
    // Presses the modifiers, taps the key, lets go of all.
    void chord(std::initializer_list<uint16_t> mods, uint16_t macCode) {
        for (uint16_t m : mods)
            key(m, true);
        key(macCode, true);
        key(macCode, false);
        for (uint16_t m : mods)
            key(m, false);
    }
    void moveBy(int dx, int dy) { fake(XCB_MOTION_NOTIFY, 1, int16_t(dx), int16_t(dy)); }
    void moveTo(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, int16_t(x), int16_t(y)); }
    void click(uint8_t button) {
        fake(XCB_BUTTON_PRESS, button, 0, 0);
        fake(XCB_BUTTON_RELEASE, button, 0, 0);
    }

private:
    void fake(uint8_t type, uint8_t detail, int16_t x, int16_t y) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// What a callback of our own saw, for the tests below the engine.
struct Seen {
    EventType type;
    int64_t pid;
    int64_t tag;
    Point location;
    bool repeat;
};

class Recorder {
public:
    TapVerdict operator()(EventType type, const Event& e) {
        std::lock_guard l(m_);
        seen_.push_back({type, e.field(field::sourceUnixProcessID), e.field(field::sourceUserData),
                         e.location, e.field(field::keyboardAutorepeat) != 0});
        return TapVerdict::pass;
    }
    std::vector<Seen> seen() const {
        std::lock_guard l(m_);
        return seen_;
    }
    bool has(EventType type, int64_t pid) const {
        for (const Seen& s : seen())
            if (s.type == type && s.pid == pid) return true;
        return false;
    }

private:
    mutable std::mutex m_;
    std::vector<Seen> seen_;
};

// A tap port running on a thread of its own, as the engine runs it.
class Running {
public:
    explicit Running(std::unique_ptr<TapPort> port) : port_(std::move(port)) {
        TapPort* p = port_.get();
        thread_ = std::thread([p] { p->run(); });
    }
    ~Running() {
        port_->stop();
        thread_.join();
    }

private:
    std::unique_ptr<TapPort> port_;
    std::thread thread_;
};

struct Ready {
    uint32_t wid = 0;
    Point pad;
};

Ready readyOf(TargetProcess& target) {
    const QString line = target.waitFor(QRegularExpression("^ready "), 15000);
    const QStringList parts = line.split(' ');
    const QStringList pad = parts.value(2).mid(4).split(',');
    return {parts.value(1).toUInt(), {pad.value(0).toDouble(), pad.value(1).toDouble()}};
}

} // namespace

TEST(X11Tap, SeesOtherProgramsInputWithTheirProcessAndOursWithOurTag) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    const Ready ready = readyOf(target);
    ASSERT_NE(ready.wid, 0u);
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    constexpr int64_t kTag = 0x51565254;
    auto tap = X11Tap::open(x.display().constData(),
                            {.ownClientBase = desk->clientBase(), .ownTag = kTag});
    ASSERT_TRUE(tap) << "Xvfb offers RECORD, XInput 2.2, XTEST and X-Resource";
    Recorder recorder;
    auto port =
        tap->create(~uint64_t(0), [&](EventType t, const Event& e) { return recorder(t, e); });
    ASSERT_TRUE(port);
    EXPECT_FALSE(tap->create(~uint64_t(0), [](EventType, const Event&) {
        return TapVerdict::pass;
    })) << "one tap at a time";
    Running running(std::move(port));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";

    const QString wid = QString::number(ready.wid);
    const int px = int(ready.pad.x) + 40, py = int(ready.pad.y) + 40;
    struct Row {
        const char* name;
        QStringList arguments; // xdotool's; it stays a moment so that it can be named
        EventType expected;
    };
    const Row rows[] = {
        {"XTest move",
         {"mousemove", QString::number(px), QString::number(py), "sleep", "0.5"},
         EventType::mouseMoved},
        {"XTest click", {"click", "1", "sleep", "0.5"}, EventType::leftMouseDown},
        {"XTest right click", {"click", "3", "sleep", "0.5"}, EventType::rightMouseDown},
        {"XTest key", {"key", "a", "sleep", "0.5"}, EventType::keyDown},
        {"XSendEvent click",
         {"click", "--window", wid, "1", "sleep", "0.5"},
         EventType::leftMouseDown},
        {"XSendEvent key", {"key", "--window", wid, "a", "sleep", "0.5"}, EventType::keyDown},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QProcess agent;
        agent.setProcessEnvironment(x.environment());
        agent.start("xdotool", r.arguments);
        ASSERT_TRUE(agent.waitForStarted(5000));
        const int64_t pid = agent.processId();
        EXPECT_TRUE(waitUntil([&] { return recorder.has(r.expected, pid); }))
            << "seen with the sender's process " << pid;
        agent.waitForFinished(5000);
    }

    // Our own post reaches the window and comes back with our tag, not as another program.
    const size_t before = recorder.seen().size();
    Event click = makeMouseEvent(SourceState::privateState, EventType::leftMouseDown,
                                 {ready.pad.x + 10, ready.pad.y + 10}, 0);
    click.setField(field::windowNumber, ready.wid);
    desk->postToPid(int32_t(target.pid()), click);
    click.type = EventType::leftMouseUp;
    desk->postToPid(int32_t(target.pid()), click);
    ASSERT_TRUE(waitUntil([&] { return recorder.seen().size() >= before + 2; }));
    const auto seen = recorder.seen();
    for (size_t i = before; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].tag, kTag);
        EXPECT_EQ(seen[i].pid, ::getpid());
    }
    EXPECT_EQ(seen[before].type, EventType::leftMouseDown);
    EXPECT_EQ(seen[before].location, (Point{ready.pad.x + 10, ready.pad.y + 10}));
    EXPECT_FALSE(target
                     .waitFor(QRegularExpression("^mouse press .*global=" +
                                                 QString::number(int(ready.pad.x + 10))))
                     .isEmpty());
}

// A callback that keeps the keyboard waiting too long switches the tap off, as the system
// does with a slow tap: the key goes on, the tap is told, and enabled again it works as before.
TEST(X11Tap, SlowCallbackSwitchesTheTapOffAndTheKeyGoesOn) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    ASSERT_NE(readyOf(target).wid, 0u);
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    Hands hands(x.display());
    std::atomic<int> notices{0}, keys{0};
    std::atomic<TapPort*> port{nullptr};
    auto made = tap->create(tapMaskBit(EventType::keyDown), [&](EventType t, const Event&) {
        if (t == EventType::tapDisabledByTimeout) {
            ++notices;
            port.load()->setEnabled(true);
            return TapVerdict::pass;
        }
        // The first key stalls; the later ones are swallowed at once.
        if (keys++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return TapVerdict::swallow;
        }
        return TapVerdict::swallow;
    });
    ASSERT_TRUE(made);
    port = made.get();
    // A mode that takes plain keys is on: they wait for the verdict.
    made->setPlainKeysWanted(true);
    Running running(std::move(made));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";

    QElapsedTimer waited;
    waited.start();
    hands.chord({}, mac::a);
    EXPECT_FALSE(target.waitFor(QRegularExpression("^text a$"), 2400).isEmpty())
        << "the stalled key reached the focused window before the callback returned";
    EXPECT_LT(waited.elapsed(), 2400);
    ASSERT_TRUE(waitUntil([&] { return notices == 1; }));
    ASSERT_TRUE(waitUntil([&] { return port.load()->isEnabled(); }));

    hands.chord({}, mac::b);
    ASSERT_TRUE(waitUntil([&] { return keys == 2; })) << "enabled again, keys reach the tap";
    QTest::qWait(300);
    EXPECT_TRUE(target.waitFor(QRegularExpression("^text ab$"), 10).isEmpty())
        << "and its verdicts hold again";
}

// A mode's grabs are taken while its hot key waits, so that no key typed meanwhile slips past
// them. On a busy machine the server may take a second or more over them: that is the server
// at work, not the program stuck. Switched off then, the tap would send the hot key on and
// let the keys typed meanwhile go to the focused window.
TEST(X11Tap, AServerSlowToTakeTheModesGrabsKeepsTheTapOn) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    ASSERT_NE(readyOf(target).wid, 0u);
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    Hands hands(x.display());
    std::atomic<int> notices{0};
    std::atomic<TapPort*> port{nullptr};
    std::mutex seenMutex;
    std::vector<int64_t> seen;
    std::jthread waker; // goes after the tap's thread: the server always runs again
    auto made = tap->create(tapMaskBit(EventType::keyDown), [&](EventType t, const Event& e) {
        if (t == EventType::tapDisabledByTimeout) {
            ++notices;
            port.load()->setEnabled(true);
            return TapVerdict::pass;
        }
        const int64_t code = e.field(field::keyboardKeycode);
        {
            std::lock_guard l(seenMutex);
            seen.push_back(code);
        }
        if (code == mac::t) {
            // The server stops for two seconds just as the mode takes the plain keys.
            ::kill(x.serverPid(), SIGSTOP);
            waker = std::jthread([&x] {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                ::kill(x.serverPid(), SIGCONT);
            });
            port.load()->setPlainKeysWanted(true);
        }
        return TapVerdict::swallow;
    });
    ASSERT_TRUE(made);
    port = made.get();
    Running running(std::move(made));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";

    hands.chord({mac::control, mac::option}, mac::t);
    // Typed while the hot key still waits: it comes after the mode's grabs.
    hands.chord({}, mac::a);
    auto saw = [&](int64_t code) {
        std::lock_guard l(seenMutex);
        return std::find(seen.begin(), seen.end(), code) != seen.end();
    };
    EXPECT_TRUE(waitUntil([&] { return saw(mac::a); }, 10000)) << "the key came to the tap";
    QTest::qWait(300);
    EXPECT_EQ(notices, 0) << "the tap was never switched off";
    EXPECT_TRUE(port.load()->isEnabled());
    EXPECT_TRUE(target.waitFor(QRegularExpression("^(key press key=54 |text )"), 10).isEmpty())
        << "neither the hot key nor the typed key reached the focused window: "
        << target.lines().join(" | ").toStdString();
}

// The gate's hold is on another program's input alone. A tap switched off because a callback
// got stuck lets the user's keyboard go, but a program the gate blocks stays held, both while
// the callback is stuck and after, until the tap is on again and lets it through.
TEST(X11Tap, ABlockedProgramStaysHeldWhileTheTapIsSwitchedOff) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    const Ready ready = readyOf(target);
    ASSERT_NE(ready.wid, 0u);
    auto tap = X11Tap::open(x.display().constData(), {});
    ASSERT_TRUE(tap);
    std::atomic<int> notices{0};
    std::atomic<bool> stalled{false};
    // Every other program's pointer input is blocked; its first key finds the program stuck.
    auto made = tap->create(~uint64_t(0), [&](EventType t, const Event& e) {
        if (t == EventType::tapDisabledByTimeout) {
            ++notices; // left off, as until the program's own check turns it on again
            return TapVerdict::pass;
        }
        const int64_t pid = e.field(field::sourceUnixProcessID);
        if (pid <= 0 || pid == ::getpid()) return TapVerdict::pass;
        if (t == EventType::keyDown && !stalled.exchange(true)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            return TapVerdict::pass;
        }
        return t == EventType::keyDown || t == EventType::keyUp ? TapVerdict::pass
                                                                : TapVerdict::swallow;
    });
    ASSERT_TRUE(made);
    Running running(std::move(made));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";

    const QString px = QString::number(int(ready.pad.x) + 50);
    const QString py = QString::number(int(ready.pad.y) + 50);
    QProcess agent;
    agent.setProcessEnvironment(x.environment());
    // A click while the callback is stuck past the cut-off, and clicks after it with the tap
    // still off.
    agent.start("xdotool", {"mousemove", px,      py,      "sleep", "1",     "key",   "a",
                            "sleep",     "1.7",   "click", "1",     "sleep", "2.5",   "click",
                            "1",         "sleep", "0.5",   "click", "1",     "sleep", "0.5"});
    ASSERT_TRUE(agent.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return tap->agentPointerHeld(); }))
        << "its first move begins the hold";
    ASSERT_TRUE(agent.waitForFinished(20000));
    EXPECT_EQ(notices, 1) << "the stuck callback switched the tap off";
    QTest::qWait(300);
    EXPECT_TRUE(target.waitFor(QRegularExpression("^mouse press"), 10).isEmpty())
        << "a blocked click reached the window: " << target.lines().join(" | ").toStdString();
    EXPECT_TRUE(tap->agentPointerHeld());
}

// A hot key held down repeats: the repeats come as presses marked so, with one release at the
// end, so that a held hot key acts once.
TEST(X11Tap, HeldKeyRepeatsAsMarkedPressesWithOneRelease) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    Hands hands(x.display());
    Recorder recorder;
    auto port = tap->create(tapMask({EventType::keyDown, EventType::keyUp}),
                            [&](EventType t, const Event& e) { return recorder(t, e); });
    Running running(std::move(port));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";

    // A hot key: the hold modifiers and a key.
    hands.key(mac::control, true);
    hands.key(mac::option, true);
    hands.key(mac::a, true);
    QTest::qWait(1200); // the server's repeat delay is 660 ms, then 25 a second
    hands.key(mac::a, false);
    hands.key(mac::option, false);
    hands.key(mac::control, false);
    ASSERT_TRUE(waitUntil([&] { return recorder.has(EventType::keyUp, 0); }));
    const auto seen = recorder.seen();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().type, EventType::keyDown);
    EXPECT_FALSE(seen.front().repeat);
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].type, EventType::keyDown);
        EXPECT_TRUE(seen[i].repeat);
    }
    EXPECT_EQ(seen.back().type, EventType::keyUp);
}

// A keymap changed while the tap runs is followed: a key that has become a modifier key
// changes the flags the tap sees.
TEST(X11Tap, KeyThatBecomesAModifierIsTakenAsOne) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    Hands hands(x.display());
    std::atomic<uint64_t> flags{0};
    std::atomic<int> changes{0};
    auto port = tap->create(tapMask({EventType::flagsChanged}), [&](EventType, const Event& e) {
        flags = e.flags;
        ++changes;
        return TapVerdict::pass;
    });
    Running running(std::move(port));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";
    constexpr uint8_t kMenu = 135; // the Menu key's X keycode

    hands.xkey(kMenu, true);
    hands.xkey(kMenu, false);
    QTest::qWait(300);
    EXPECT_EQ(changes.load(), 0) << "Menu is no modifier yet";

    // The Menu key becomes a right Control.
    ASSERT_EQ(x.run("setxkbmap", {"-option", "ctrl:menu_rctrl"}), 0);
    QTest::qWait(500);
    hands.xkey(kMenu, true);
    EXPECT_TRUE(waitUntil([&] { return changes >= 1 && flags == flag::control; }));
    hands.xkey(kMenu, false);
    EXPECT_TRUE(waitUntil([&] { return changes >= 2 && flags == 0; }));
}

// A tap stopped the moment it starts still ends: its recording may not have begun when it is
// told to end.
TEST(X11Tap, PortStoppedAsItStartsEnds) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {});
    ASSERT_TRUE(tap);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        auto port =
            tap->create(~uint64_t(0), [](EventType, const Event&) { return TapVerdict::pass; });
        ASSERT_TRUE(port) << "the last port is gone, so a new one can be made";
        std::atomic<bool> ended{false};
        TapPort* p = port.get();
        std::thread runner([&] {
            p->run();
            ended = true;
        });
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(round));
        p->stop();
        for (int i = 0; i < 500 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(ended) << "run() returned within 5 s of stop()";
        runner.join();
    }
}

TEST(X11Tap, FactoryAnswersNullWithoutAServer) {
    EXPECT_FALSE(X11Tap::open(":65000", {}));
}

// --- the engine's tap on the real desktop

namespace {

class X11TapEngine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.running()) GTEST_SKIP() << x.error();
        qt = std::make_unique<TargetProcess>(LARK_QT_TARGET, QStringList{"QtTarget"}, qtOn(x));
        ready = readyOf(*qt);
        ASSERT_NE(ready.wid, 0u);
        xdesk = X11Desktop::open(x.display().constData());
        ASSERT_TRUE(xdesk);
        hands = std::make_unique<Hands>(x.display());
        xtap = X11Tap::open(x.display().constData(), {.ownClientBase = xdesk->clientBase(),
                                                      .ownTag = Injector::kEventTag,
                                                      .userInputPids = {int32_t(::getpid())}});
        ASSERT_TRUE(xtap);
        // The engine's world is simulated; only its tap and the real pointer's association
        // are the X server's.
        desk.addDisplay({1, {0, 0, 1280, 800}, "A", ""});
        Screens::invalidateDisplays();
        Injector::resetForTesting();
        Focus::resetForTesting();
        SystemKeys::resetForTesting();
        Installed<EventTap>::set(xtap.get());
        Installed<PointerAssociation>::set(xtap.get());
        cursor = hub.active();
        cursor->fresh = false;
        tap = std::make_unique<InputTap>(hub, Config{}, typing);
        ASSERT_TRUE(tap->start());
        ASSERT_TRUE(waitUntil([&] { return xtap->recording(); }, 10000)) << "the server records";
    }
    void TearDown() override {
        tap.reset();
        Installed<EventTap>::set(&desk.tap());
        Installed<PointerAssociation>::set(&desk.tap());
        Focus::resetForTesting();
        Injector::resetForTesting();
    }
    bool until(const std::function<bool()>& done, int ms = 15000) {
        return waitUntil(done, ms, [this] { desk.drain(); });
    }

    XServer x{true};
    std::unique_ptr<TargetProcess> qt;
    Ready ready;
    std::unique_ptr<X11Desktop> xdesk;
    std::unique_ptr<Hands> hands;
    std::unique_ptr<X11Tap> xtap;
    sim::SimDesktop desk;
    CursorHub hub;
    TypeQueue typing;
    CursorHub::Cursor cursor;
    std::unique_ptr<InputTap> tap;
};

} // namespace

TEST_F(X11TapEngine, GateHoldsBackAnXTestAgentWhileAskingAndLetsItThroughOnceAllowed) {
    tap->gate().configure(AgentGate::Policy::ask, 30);
    const int px = int(ready.pad.x) + 50, py = int(ready.pad.y) + 50;
    // One agent process throughout: the answer is about it. Its first move is seen only after
    // the server has carried it out; everything after waits.
    QProcess agent;
    agent.setProcessEnvironment(x.environment());
    agent.start("xdotool", {"mousemove", QString::number(px), QString::number(py), "sleep", "1.5",
                            "click", "1", "sleep", "3", "mousemove", QString::number(px + 5),
                            QString::number(py + 5), "sleep", "1", "click", "1", "sleep", "1"});
    ASSERT_TRUE(agent.waitForStarted(5000));
    const int32_t pid = int32_t(agent.processId());

    ASSERT_TRUE(until([&] { return tap->gate().pendingPid() == pid; }))
        << "the agent's first move opens the question";
    EXPECT_TRUE(until([&] { return xtap->agentPointerHeld(); }));
    auto blockedClick = [&] {
        for (const auto& e : tap->agentEvents())
            if (e.pid == pid && e.kind == QStringLiteral("클릭") && e.blocked) return true;
        return false;
    };
    ASSERT_TRUE(until(blockedClick)) << "the click is seen with its process and held back";
    QTest::qWait(300);
    EXPECT_TRUE(qt->waitFor(QRegularExpression("^mouse press"), 10).isEmpty())
        << "the held click never reached the window: " << qt->lines().join("\n").toStdString();

    tap->gate().answer(AgentGate::Answer::allow(false), pid);
    desk.drain();
    EXPECT_FALSE(tap->gate().pendingPid());
    EXPECT_TRUE(until([&] { return !xtap->agentPointerHeld(); }, 6000))
        << "the next event of the allowed agent lets the device go";
    EXPECT_FALSE(qt->waitFor(QRegularExpression("^mouse press button=1"), 6000).isEmpty())
        << "the allowed click reaches the window: " << qt->lines().join(" | ").toStdString();
    // The tap's record of it comes through the main queue, which the window does not wait for.
    EXPECT_TRUE(until(
        [&] {
            for (const auto& e : tap->agentEvents())
                if (e.pid == pid && e.kind == QStringLiteral("클릭") && !e.blocked) return true;
            return false;
        },
        6000))
        << "the allowed click is not recorded as passed";
    agent.waitForFinished(5000);
}

TEST_F(X11TapEngine, SummonKeyDetachesThePointerAndTheTrackpadDrivesTheCursor) {
    const Point pointer = xdesk->location();
    const Point start = cursor->pos();
    hands->chord({mac::control, mac::option}, mac::m);
    ASSERT_TRUE(until([&] { return tap->state().summoned; })) << "the hot key reached the tap";
    // Detached on the main queue, which the engine's tests run here.
    EXPECT_TRUE(until([&] { return xtap->detached(); }));
    QTest::qWait(200);
    EXPECT_TRUE(qt->waitFor(QRegularExpression("^key press key=4d"), 10).isEmpty())
        << "the hot key was kept from the focused window";

    hands->moveBy(30, 20);
    hands->moveBy(10, 5);
    EXPECT_TRUE(until([&] {
        return cursor->pos() == start + Point{40, 25};
    })) << "at "
        << cursor->pos().x << "," << cursor->pos().y;
    EXPECT_EQ(xdesk->location(), pointer) << "the real pointer stays";

    hands->chord({mac::control, mac::option}, mac::m);
    ASSERT_TRUE(until([&] { return !tap->state().summoned; }));
    // Attached once the hold modifiers are let go too.
    EXPECT_TRUE(until([&] { return !xtap->detached(); }));
    hands->moveBy(7, 3);
    EXPECT_TRUE(until([&] {
        return xdesk->location() == pointer + Point{7, 3};
    })) << "attached again, the hands move the real pointer";
    desk.drain();
    EXPECT_EQ(cursor->pos(), (start + Point{40, 25}));
}

TEST_F(X11TapEngine, KeyboardModeTakesItsKeysAndEscapeLeavesIt) {
    // Keys with no mode on go to the focused window (replayed by the grab).
    hands->chord({}, mac::a);
    EXPECT_FALSE(qt->waitFor(QRegularExpression("^text a$")).isEmpty());

    hands->chord({mac::control, mac::option}, mac::k);
    ASSERT_TRUE(until([&] { return tap->state().keyboardMode; }));
    hands->chord({}, mac::escape);
    EXPECT_TRUE(until([&] { return !tap->state().keyboardMode; })) << "Escape leaves";
    QTest::qWait(200);
    EXPECT_TRUE(qt->waitFor(QRegularExpression("^key press key=1000000"), 10).isEmpty())
        << "the Escape was the tap's";
    EXPECT_TRUE(qt->waitFor(QRegularExpression("^key press key=4b"), 10).isEmpty());

    // Out of the mode, the keys are the window's again.
    hands->chord({}, mac::a);
    EXPECT_FALSE(qt->waitFor(QRegularExpression("^text aa$")).isEmpty());
    EXPECT_GE(tap->humanUse().keyAt, 0) << "the user's key use is stamped";
}

TEST_F(X11TapEngine, TypingModeTypesIntoTheTypingCursorsWindowAndNotTheFocusedOne) {
    // The typing cursor's window is a simulated one; the focused window is the real Qt one.
    constexpr int32_t kNotes = 300;
    constexpr uint32_t kNote = 31;
    desk.addWindow(kNotes, {kNote, 0, test::kWindowFrame, "Note"});
    test::TextApp notes{desk, kNotes, "Notes"};
    // In the background and never made key: the text goes in through accessibility.
    desk.keyFocus().setAvailable(false);
    notes.showCaret("", 0);
    cursor->setTarget(Target{kNotes, kNote, test::kWindowFrame, "Notes", "Note", 0});
    tap->syncTarget();

    hands->chord({mac::control, mac::option}, mac::t);
    ASSERT_TRUE(until([&] { return tap->state().typingMode; }));
    for (uint16_t key : {mac::a, mac::b, mac::c})
        hands->chord({}, key);
    EXPECT_TRUE(waitUntil([&] { return notes.text() == "abc"; }, 5000, [&] { desk.advance(0.2); }))
        << notes.text().toStdString() << " keys posted: " << desk.inbox(kNotes).size();
    QTest::qWait(200);
    EXPECT_TRUE(qt->waitFor(QRegularExpression("^text "), 10).isEmpty())
        << "the keys were kept from the focused window";

    hands->chord({mac::control, mac::option}, mac::t);
    ASSERT_TRUE(until([&] { return !tap->state().typingMode; }));
    hands->chord({}, mac::a);
    EXPECT_FALSE(qt->waitFor(QRegularExpression("^text a$")).isEmpty())
        << "out of typing mode the focused window has its keys again: "
        << qt->lines().join(" | ").toStdString() << " typing=" << tap->state().typingMode
        << " summoned=" << tap->state().summoned << " holding=" << tap->state().holding
        << " swallowed=" << tap->state().swallowedKeys.size()
        << " enabled=" << tap->port()->isEnabled();
}

// Our own posts are ours: with every other program blocked, they reach their window, the
// gate is not asked, nothing is recorded and nothing held back. A program's XSendEvent click
// is recorded with the program and asked about; it cannot be held back itself, but the
// answer holds back the XTest input that follows.
TEST_F(X11TapEngine, OurOwnPostsPassAndSentEventsAreRecordedAndAskedAbout) {
    tap->gate().configure(AgentGate::Policy::block, 30);
    const Point at{ready.pad.x + 30, ready.pad.y + 30};
    for (EventType type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
        Event click = makeMouseEvent(SourceState::privateState, type, at, 0);
        click.setField(field::windowNumber, ready.wid);
        xdesk->postToPid(int32_t(qt->pid()), click);
    }
    EXPECT_FALSE(qt->waitFor(QRegularExpression("^mouse release button=1 .*global=" +
                                                QString::number(int(at.x))))
                     .isEmpty());
    QTest::qWait(300);
    desk.drain();
    auto recorded = [&](int32_t who) {
        for (const auto& e : tap->agentEvents())
            if (e.pid == who && e.kind == QStringLiteral("클릭")) return true;
        return false;
    };
    EXPECT_FALSE(recorded(int32_t(::getpid()))) << "our own click is not another program's";
    EXPECT_FALSE(xtap->agentPointerHeld()) << "and holds nothing back";

    tap->gate().configure(AgentGate::Policy::ask, 30);
    QProcess agent;
    agent.setProcessEnvironment(x.environment());
    agent.start("xdotool", {"click", "--window", QString::number(ready.wid), "1", "sleep", "3"});
    ASSERT_TRUE(agent.waitForStarted(5000));
    const int32_t pid = int32_t(agent.processId());
    EXPECT_TRUE(until([&] { return recorded(pid); })) << "recorded with its process";
    EXPECT_EQ(tap->gate().pendingPid(), pid) << "and asked about";
    EXPECT_TRUE(until([&] { return xtap->agentPointerHeld(); }));
    agent.waitForFinished(5000);
}

// An XTest agent pressing the hot key's keys is typing, not the user: the keys go on to the
// focused window, the user's cursor is not summoned, and the typing is recorded as the agent's.
TEST_F(X11TapEngine, AgentsXTestKeysAreTheAgentsNotHotKeys) {
    QProcess agent;
    agent.setProcessEnvironment(x.environment());
    // The sender stays connected a while, so its process can be found on a loaded machine too.
    agent.start("xdotool", {"key", "ctrl+alt+m", "sleep", "3"});
    ASSERT_TRUE(agent.waitForStarted(5000));
    const int32_t pid = int32_t(agent.processId());
    auto typed = [&] {
        for (const auto& e : tap->agentEvents())
            if (e.pid == pid && e.kind == QStringLiteral("타자")) return true;
        return false;
    };
    EXPECT_TRUE(until(typed)) << "recorded as the agent's typing";
    EXPECT_FALSE(qt->waitFor(QRegularExpression("^key press key=4d .*mods=CA")).isEmpty())
        << "the keys reached the focused window";
    desk.drain();
    EXPECT_FALSE(tap->state().summoned);
    EXPECT_FALSE(xtap->detached());
    agent.waitForFinished(5000);
}

// A blocked program stays held while the user summons the cursor and sends it back: each of
// those recomputes the device grabs, and a held device floats off its master, where the
// device list no longer shows it among the attached ones.
TEST_F(X11TapEngine, ABlockedAgentStaysHeldWhileTheUserSummonsAndSendsBack) {
    tap->gate().configure(AgentGate::Policy::block, 30);
    const int px = int(ready.pad.x) + 50, py = int(ready.pad.y) + 50;
    QProcess agent;
    agent.setProcessEnvironment(x.environment());
    agent.start("xdotool", {"mousemove", QString::number(px), QString::number(py), "sleep", "0.5",
                            "click", "--repeat", "30", "--delay", "200", "1"});
    ASSERT_TRUE(agent.waitForStarted(5000));
    ASSERT_TRUE(until([&] { return xtap->agentPointerHeld(); })) << "the first move holds it";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hands->chord({mac::control, mac::option}, mac::m);
        ASSERT_TRUE(until([&] { return tap->state().summoned; }));
        QTest::qWait(700);
        EXPECT_TRUE(xtap->agentPointerHeld()) << "summoned";
        hands->chord({mac::control, mac::option}, mac::m);
        ASSERT_TRUE(until([&] { return !tap->state().summoned; }));
        QTest::qWait(700);
        EXPECT_TRUE(xtap->agentPointerHeld()) << "sent back";
    }
    EXPECT_TRUE(qt->waitFor(QRegularExpression("^mouse press"), 10).isEmpty())
        << "no click of the blocked program reached the window: "
        << qt->lines().join(" | ").toStdString();
    agent.kill();
    agent.waitForFinished(5000);
}

// Detaching again and again keeps the devices held: the relayed hands never move the real
// pointer while detached, however often the grabs are recomputed.
TEST(X11TapGrabs, DetachedDevicesStayHeldHoweverOftenTheGrabsAreMade) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    Hands hands(x.display());
    hands.moveTo(300, 200);
    const Point start = desk->location();
    ASSERT_EQ(start, (Point{300, 200}));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tap->associate(false), 0);
        hands.moveBy(10, 10);
        EXPECT_EQ(desk->location(), start) << "held, the hands move no pointer";
    }
    EXPECT_EQ(tap->associate(true), 0);
    hands.moveBy(10, 10);
    EXPECT_EQ(desk->location(), (start + Point{10, 10})) << "attached, they move it again";
}

// Outside the modes only the hot keys wait for a verdict: with the tap's thread not answering
// (a stopped program), plain keys still reach the focused window at once. A hot key another
// client grabbed first is told.
TEST(X11TapKeys, OutsideTheModesAStalledTapHoldsNoPlainKey) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    ASSERT_NE(readyOf(target).wid, 0u);
    // The desktop's own shortcut, Ctrl+Alt+N, taken before the tap.
    xcb_connection_t* desktop = xcb_connect(x.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(desktop)).data->root;
    std::free(xcb_request_check(
        desktop, xcb_grab_key_checked(desktop, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1,
                                      X11Desktop::keycodeFor(mac::n), XCB_GRAB_MODE_ASYNC,
                                      XCB_GRAB_MODE_ASYNC)));
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    auto port =
        tap->create(~uint64_t(0), [](EventType, const Event&) { return TapVerdict::swallow; });
    ASSERT_TRUE(port);
    const std::vector<uint16_t> taken = port->hotKeysTakenElsewhere();
    auto isTaken = [&](uint16_t key) {
        return std::find(taken.begin(), taken.end(), key) != taken.end();
    };
    EXPECT_TRUE(isTaken(mac::n)) << "the desktop's Ctrl+Alt+N";
    EXPECT_TRUE(isTaken(mac::left)) << "openbox's own Ctrl+Alt+Left";
    EXPECT_FALSE(isTaken(mac::m)) << "Ctrl+Alt+M is ours";

    // The port never runs: nobody answers for the keys it holds.
    Hands hands(x.display());
    hands.chord({}, mac::a);
    EXPECT_FALSE(target.waitFor(QRegularExpression("^text a$"), 1000).isEmpty())
        << "a plain key went on at once";
    port->setPlainKeysWanted(true);
    hands.chord({}, mac::b);
    EXPECT_TRUE(target.waitFor(QRegularExpression("^text ab$"), 700).isEmpty())
        << "in a mode, plain keys wait for the verdict";
    port.reset();
    xcb_disconnect(desktop);
}

// In a mode every plain key waits for the verdict, also a key the desktop grabbed with other
// modifiers; a key pressed with modifiers the modes leave alone (AltGr) goes on at once; out of
// the mode the hot keys are still ours and plain keys go on again.
TEST(X11TapKeys, AModesPlainKeysAreAllTakenAndGivenBackWithTheHotKeysKept) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    ASSERT_NE(readyOf(target).wid, 0u);
    // The desktop's own Super+A, taken before the tap.
    xcb_connection_t* desktop = xcb_connect(x.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(desktop)).data->root;
    std::free(
        xcb_request_check(desktop, xcb_grab_key_checked(desktop, 0, root, XCB_MOD_MASK_4,
                                                        X11Desktop::keycodeFor(mac::a),
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    std::mutex m;
    std::vector<uint16_t> swallowed;
    auto made = tap->create(tapMaskBit(EventType::keyDown), [&](EventType, const Event& e) {
        std::lock_guard l(m);
        swallowed.push_back(e.keyCode());
        return TapVerdict::swallow;
    });
    ASSERT_TRUE(made);
    TapPort* port = made.get();
    Running running(std::move(made));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";
    auto took = [&](uint16_t key) {
        return waitUntil([&] {
            std::lock_guard l(m);
            return std::find(swallowed.begin(), swallowed.end(), key) != swallowed.end();
        });
    };
    Hands hands(x.display());
    constexpr uint8_t kLevel3Shift = 92; // AltGr: Mod5 on the server's keymap

    // The callback sees keys that went on as well: what reached the target tells.
    port->setPlainKeysWanted(true);
    hands.chord({}, mac::a);
    EXPECT_TRUE(took(mac::a));
    hands.xkey(kLevel3Shift, true);
    hands.chord({}, mac::b);
    hands.xkey(kLevel3Shift, false);
    EXPECT_FALSE(target.waitFor(QRegularExpression("^text b$"), 3000).isEmpty())
        << "a key with AltGr went on to the focused window, and plain A (which the desktop "
           "grabbed with Super) did not: "
        << target.lines().join(" | ").toStdString();
    hands.chord({}, mac::c);
    EXPECT_TRUE(took(mac::c));

    port->setPlainKeysWanted(false);
    hands.chord({mac::control, mac::option}, mac::m);
    EXPECT_TRUE(took(mac::m));
    hands.chord({}, mac::k);
    EXPECT_FALSE(target.waitFor(QRegularExpression("^text bk$"), 3000).isEmpty())
        << "out of the mode plain keys go on again, C stayed held: "
        << target.lines().join(" | ").toStdString();
    EXPECT_FALSE(target.lines().join("\n").contains("key=4d"))
        << "out of the mode the hot key is still ours: "
        << target.lines().join(" | ").toStdString();
    xcb_disconnect(desktop);
}

// A window of the test's own with the keyboard focus, counting the focus changes and the
// keys that reach it.
class FocusedWindow {
public:
    explicit FocusedWindow(const QByteArray& display)
        : c_(xcb_connect(display.constData(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        w_ = xcb_generate_id(c_);
        const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_map_window(c_, w_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, w_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        read();
        focusOut = focusIn = keys = 0;
    }
    ~FocusedWindow() { xcb_disconnect(c_); }
    // Takes in what came so far.
    void read() {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_FOCUS_OUT) ++focusOut;
            if (type == XCB_FOCUS_IN) ++focusIn;
            if (type == XCB_KEY_PRESS) ++keys;
            std::free(e);
        }
    }
    int focusOut = 0, focusIn = 0, keys = 0;

private:
    xcb_connection_t* c_;
    xcb_window_t w_ = 0;
};

// In a mode the keyboard is held once, from the first key the mode keeps until the mode ends:
// the focused window loses the keyboard once and gets it back once, not at every key (an
// input method told of each would work at every key), and no kept key reaches it. A key the
// mode passes on reaches it, which gives it the keyboard back until the next kept key; an
// agent's keys are still told from the user's while the keyboard is held.
TEST(X11TapKeys, AModeHoldsTheKeyboardOnceAndNotAtEveryKey) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    FocusedWindow window(x.display());
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    std::mutex m;
    std::vector<std::pair<uint16_t, int64_t>> pressed; // key, sender
    auto made = tap->create(tapMaskBit(EventType::keyDown), [&](EventType, const Event& e) {
        std::lock_guard l(m);
        pressed.push_back({e.keyCode(), e.field(field::sourceUnixProcessID)});
        return e.keyCode() == mac::b ? TapVerdict::pass : TapVerdict::swallow;
    });
    ASSERT_TRUE(made);
    TapPort* port = made.get();
    Running running(std::move(made));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";
    Hands hands(x.display());
    auto count = [&] {
        std::lock_guard l(m);
        return pressed.size();
    };
    // The user's keys, or an agent's (xdotool): waits until the tap saw them.
    QProcess agent;
    agent.setProcessEnvironment(x.environment());
    int64_t agentPid = -1;
    auto type = [&](uint16_t key, int times, bool byAgent) {
        const size_t before = count();
        for (int i = 0; i < times; ++i) {
            if (!byAgent) {
                hands.chord({}, key);
                continue;
            }
            agent.start("xdotool", {"key", "k"});
            if (!agent.waitForStarted(5000)) return false;
            agentPid = agent.processId();
            agent.waitForFinished(5000);
        }
        return waitUntil([&] { return count() >= before + size_t(times); });
    };
    struct Step {
        const char* what;
        uint16_t key;
        int times;
        bool byAgent;
        int focusOut, focusIn, keys; // what the window got in all, after the step
    };
    const Step steps[] = {
        {"20 kept keys", mac::a, 20, false, 1, 0, 0},
        {"an agent's key, which is passed on", mac::k, 1, true, 1, 1, 1},
        {"a key passed on", mac::b, 1, false, 2, 2, 2},
        {"kept keys again", mac::c, 10, false, 3, 2, 2},
    };
    // The window has what it should by then (the verdicts go to the server after the tap saw
    // the keys); a focus change at every key would have come with its key.
    auto windowHas = [&](int focusOut, int focusIn, int keys) {
        return waitUntil([&] {
            window.read();
            return window.focusOut >= focusOut && window.focusIn >= focusIn && window.keys >= keys;
        });
    };
    port->setPlainKeysWanted(true);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(type(s.key, s.times, s.byAgent)) << "the tap saw the keys";
        windowHas(s.focusOut, s.focusIn, s.keys);
        QTest::qWait(50);
        window.read();
        EXPECT_EQ(window.focusOut, s.focusOut);
        EXPECT_EQ(window.focusIn, s.focusIn);
        EXPECT_EQ(window.keys, s.keys);
    }
    {
        std::lock_guard l(m);
        for (const auto& [key, pid] : pressed)
            EXPECT_EQ(pid, key == mac::k ? agentPid : 0)
                << "key " << key
                << ": the agent's key is told as its own while the keyboard "
                   "is held, the user's as the user's";
    }

    // The mode ends: the window has the keyboard again, and plain keys reach it at once.
    port->setPlainKeysWanted(false);
    EXPECT_TRUE(windowHas(3, 3, 2)) << "the window has the keyboard again";
    hands.chord({}, mac::n);
    EXPECT_TRUE(windowHas(3, 3, 3)) << "out of the mode a plain key reached the window";
    EXPECT_EQ(window.focusOut, 3);
    EXPECT_EQ(window.focusIn, 3);
}

// Whether another client finds key `code` with modifier state `state` grabbed already: it
// tries the same grab and lets go at once when it got it.
bool grabbedElsewhere(xcb_connection_t* probe, xcb_window_t root, uint8_t code, uint16_t state) {
    if (auto* e = xcb_request_check(probe, xcb_grab_key_checked(probe, 0, root, state, code,
                                                                XCB_GRAB_MODE_ASYNC,
                                                                XCB_GRAB_MODE_ASYNC))) {
        std::free(e);
        return true;
    }
    xcb_ungrab_key(probe, code, root, state);
    std::free(xcb_get_input_focus_reply(probe, xcb_get_input_focus(probe), nullptr));
    return false;
}

// A mode's end leaves the tap holding exactly the hot combinations, and every hot combination
// stays held while modes begin and end, also when they end from another thread than the
// tap's (the menu, the screen lock): a hot key pressed at any moment comes to the tap.
TEST(X11TapKeys, EndingAModeKeepsTheHotKeysHeldThroughout) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    auto made = tap->create(tapMaskBit(EventType::keyDown),
                            [](EventType, const Event&) { return TapVerdict::swallow; });
    ASSERT_TRUE(made);
    TapPort* port = made.get();
    Running running(std::move(made));
    ASSERT_TRUE(waitUntil([&] { return tap->recording(); }, 10000)) << "the server records";

    xcb_connection_t* probe = xcb_connect(x.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
    const uint8_t m = X11Desktop::keycodeFor(mac::m);
    constexpr uint16_t kHold = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    constexpr uint16_t kLocks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
    struct Case {
        const char* name;
        uint16_t state;
        bool hot;
    };
    const Case cases[] = {
        {"Ctrl+Alt", kHold, true},
        {"Ctrl+Alt with Num Lock", kHold | XCB_MOD_MASK_2, true},
        {"Ctrl+Alt+Shift with Caps and Num Lock", kHold | XCB_MOD_MASK_SHIFT | kLocks, true},
        {"no modifier", 0, false},
        {"Control", XCB_MOD_MASK_CONTROL, false},
        {"Alt with Caps Lock", XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK, false},
        {"Super", XCB_MOD_MASK_4, false},
        {"AltGr", XCB_MOD_MASK_5, false},
        {"Ctrl+Alt+Super", kHold | XCB_MOD_MASK_4, false},
    };
    auto check = [&](bool inMode, const char* when) {
        for (const Case& c : cases)
            EXPECT_EQ(grabbedElsewhere(probe, root, m, c.state), c.hot || inMode)
                << when << ": M with " << c.name;
    };
    check(false, "before any mode");
    for (int round = 0; round < 2; ++round) {
        port->setPlainKeysWanted(true);
        check(true, "in the mode");
        port->setPlainKeysWanted(false);
        check(false, "after the mode");
    }

    // The keys held with the hot combination the last one to be taken again before.
    constexpr uint16_t kLast = kHold | XCB_MOD_MASK_SHIFT | kLocks;
    std::vector<uint8_t> hotCodes;
    for (int code = 8; code <= 255; ++code)
        if (grabbedElsewhere(probe, root, uint8_t(code), kLast)) hotCodes.push_back(uint8_t(code));
    ASSERT_GT(hotCodes.size(), 40u);
    std::atomic<bool> switching{true};
    std::thread modes([&] {
        for (int i = 0; i < 60; ++i)
            port->setPlainKeysWanted(i % 2 == 0);
        port->setPlainKeysWanted(false);
        switching = false;
    });
    std::vector<uint8_t> free;
    int probes = 0;
    while (switching) {
        std::vector<std::pair<xcb_void_cookie_t, uint8_t>> tries;
        for (uint8_t code : hotCodes)
            tries.push_back({xcb_grab_key_checked(probe, 0, root, kLast, code, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC),
                             code});
        for (const auto& [cookie, code] : tries) {
            if (auto* e = xcb_request_check(probe, cookie)) {
                std::free(e);
                continue;
            }
            free.push_back(code);
            xcb_ungrab_key(probe, code, root, kLast);
        }
        ++probes;
    }
    modes.join();
    EXPECT_TRUE(free.empty()) << free.size() << " hot keys were found free in " << probes
                              << " looks while modes began and ended";
    check(false, "after the modes");
    xcb_disconnect(probe);
}
