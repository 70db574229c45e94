// The X11 tap's threads (the tap's own, its recording and watchdog threads) against callers on
// other threads: association and modifier reads from two threads while the user's hands, an
// XTest agent and the callback's gate verdicts change the device grabs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/host/x11/tap/X11Tap.h"
#include "platform/host/x11/X11Desktop.h"
#include "support/XServer.h"

using namespace lark;
using namespace lark::platform;
using lark::host::X11Desktop;
using lark::host::X11Tap;
using lark::test::XServer;

TEST(X11TapThreads, GrabsStayConsistentWhileEveryThreadChangesThem) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);

    // Other programs' pointer events are held back and let through in turn.
    std::atomic<int> agentEvents{0}, userEvents{0};
    auto port = tap->create(~uint64_t(0), [&](EventType, const Event& e) {
        if (e.field(field::sourceUnixProcessID) == 0) {
            ++userEvents;
            return TapVerdict::pass;
        }
        return (agentEvents++ % 2) ? TapVerdict::swallow : TapVerdict::pass;
    });
    ASSERT_TRUE(port);
    TapPort* p = port.get();
    std::thread runner([p] { p->run(); });
    for (int i = 0; i < 200 && !tap->recording(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(tap->recording()) << "the server records";

    std::atomic<bool> done{false};
    auto associating = [&](bool startDetached) {
        bool attach = !startDetached;
        for (int i = 0; i < 150 && !done; ++i) {
            tap->associate(attach);
            attach = !attach;
            (void)tap->flags();
            (void)tap->detached();
            (void)tap->agentPointerHeld();
        }
    };
    std::thread first(associating, false), second(associating, true);

    std::thread agent([&] {
        const std::string command = "DISPLAY=" + x.display().toStdString() +
                                    " xdotool mousemove 40 40 click 1 mousemove 60 60 click 3"
                                    " >/dev/null 2>&1";
        for (int i = 0; i < 4; ++i)
            [[maybe_unused]] int rc = std::system(command.c_str());
    });

    xcb_connection_t* hands = xcb_connect(x.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(hands)).data->root;
    for (int i = 0; i < 150; ++i) {
        xcb_test_fake_input(hands, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, root, 1, 1, 0);
        if (i % 10 == 0) {
            const uint8_t a = X11Desktop::keycodeFor(0);
            xcb_test_fake_input(hands, XCB_KEY_PRESS, a, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_test_fake_input(hands, XCB_KEY_RELEASE, a, XCB_CURRENT_TIME, root, 0, 0, 0);
        }
        std::free(xcb_get_input_focus_reply(hands, xcb_get_input_focus(hands), nullptr));
    }
    agent.join();
    done = true;
    first.join();
    second.join();
    // The recording reaches the tap a little later; on a loaded machine the hands may have
    // finished while the two threads held it detached. Attached again, the hands' next moves
    // must come through.
    EXPECT_EQ(tap->associate(true), 0);
    for (int i = 0; i < 100 && (userEvents == 0 || agentEvents == 0); ++i) {
        xcb_test_fake_input(hands, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, root, 1, 1, 0);
        std::free(xcb_get_input_focus_reply(hands, xcb_get_input_focus(hands), nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(userEvents.load(), 0);
    EXPECT_GT(agentEvents.load(), 0);

    // Attached and stopped, nothing of ours holds a device: the hands move the pointer again.
    p->stop();
    runner.join();
    port.reset();
    EXPECT_FALSE(tap->detached());
    EXPECT_FALSE(tap->agentPointerHeld());
    xcb_test_fake_input(hands, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 321, 123, 0);
    std::free(xcb_get_input_focus_reply(hands, xcb_get_input_focus(hands), nullptr));
    EXPECT_EQ(desk->location(), (Point{321, 123}));
    xcb_disconnect(hands);
}

// Attaching lets go of the devices before it returns: the real pointer moves at once, also by
// input that reaches the server on another connection right after (the server may read that
// one first).
TEST(X11TapThreads, AttachingHasLetGoOfTheDevicesWhenItReturns) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    auto tap = X11Tap::open(x.display().constData(), {.userInputPids = {int32_t(::getpid())}});
    ASSERT_TRUE(tap);
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    xcb_connection_t* hands = xcb_connect(x.display().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(hands)).data->root;
    auto moveTo = [&](int16_t px, int16_t py) {
        xcb_test_fake_input(hands, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, px, py, 0);
        std::free(xcb_get_input_focus_reply(hands, xcb_get_input_focus(hands), nullptr));
    };
    int missed = 0;
    for (int round = 0; round < 200; ++round) {
        const int16_t px = int16_t(100 + round), py = int16_t(300 - round);
        moveTo(50, 50);
        ASSERT_EQ(tap->associate(false), 0);
        ASSERT_EQ(tap->associate(true), 0);
        moveTo(px, py);
        if (desk->location() != Point{double(px), double(py)}) ++missed;
    }
    EXPECT_EQ(missed, 0) << "of 200 moves right after attaching";
    xcb_disconnect(hands);
}
