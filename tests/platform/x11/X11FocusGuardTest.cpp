// The focus guard around presses into a Qt window on a real X server with a window manager:
// it comes back once Qt has acted on the press (heard by Qt's answers, not by waiting out a
// time), and by then the user's window is still the active one and the keyboard is free for
// the user, not taken by the menu the press opened. The user's keys are held back only where
// they could land elsewhere. Around a press into a window that answers no ping, it comes back
// once the window's program has taken the press in.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QStandardPaths>

#include "platform/host/x11/X11ClientQueue.h"
#include "platform/host/x11/X11FocusGuard.h"
#include "platform/host/x11/XcbReply.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using lark::host::Freed;
using lark::host::X11FocusGuard;
using lark::test::TargetProcess;
using lark::test::XServer;

namespace {

struct Connection {
    xcb_connection_t* c;
    xcb_window_t root;
    explicit Connection(const XServer& x) : c(xcb_connect(x.display().constData(), nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) {
        Freed<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
        return r ? r->atom : XCB_NONE;
    }
    xcb_window_t active() {
        Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (!r || xcb_get_property_value_length(r.p) < 4) return 0;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.p));
    }
    // Shown pop-ups: viewable override-redirect windows at the top level.
    int popups() {
        Freed<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (!tree) return -1;
        int n = 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree.p);
        for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
            Freed<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr));
            if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) ++n;
        }
        return n;
    }
    // Whether another client could take the keyboard now (and gives it back at once).
    bool keyboardFree() {
        Freed<xcb_grab_keyboard_reply_t> g(
            xcb_grab_keyboard_reply(c,
                                    xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        const bool free = g && g->status == XCB_GRAB_STATUS_SUCCESS;
        if (free) xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        return free;
    }
};

} // namespace

TEST(X11FocusGuard, ComesBackOnceQtHasActedOnThePressLeavingTheUsersWindowActive) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    QProcessEnvironment env = x.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LARK_TARGET_MENU", "1");
    TargetProcess qt(LARK_QT_TARGET, {"QtTarget", "500", "100"}, env);
    const QString ready = qt.waitFor(QRegularExpression("^ready "), 15000);
    ASSERT_FALSE(ready.isEmpty());
    const uint32_t wid = ready.split(' ').value(1).toUInt();
    const QStringList pad = ready.split(' ').value(2).mid(4).split(',');
    // The user's window, in front and active.
    TargetProcess user(LARK_XWINDOWS, {"User:normal:20,20,300x200"}, x.environment());
    ASSERT_FALSE(user.waitFor(QRegularExpression("^ready"), 15000).isEmpty());
    user.write("raise User\n");
    ASSERT_FALSE(user.waitFor(QRegularExpression("^raised User")).isEmpty());

    Connection poster(x), look(x);
    const xcb_window_t userWindow = look.active();
    ASSERT_NE(userWindow, 0u);
    ASSERT_NE(userWindow, wid);
    auto guard = X11FocusGuard::open(x.display().constData());
    ASSERT_TRUE(guard);

    struct Case {
        const char* name;
        uint8_t button;
        const char* line; // what Qt prints for it
        int opens;        // pop-ups it shows
    };
    const Case cases[] = {
        {"left press", 1, "mouse press button=1", 0},
        {"right press that opens a menu", 3, "mouse press button=2", 1},
    };
    int from = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int16_t rootX = int16_t(pad.value(0).toInt() + 40);
        const int16_t rootY = int16_t(pad.value(1).toInt() + 40);
        Freed<xcb_translate_coordinates_reply_t> local(xcb_translate_coordinates_reply(
            poster.c, xcb_translate_coordinates(poster.c, poster.root, wid, rootX, rootY),
            nullptr));
        ASSERT_TRUE(local);
        const int popupsBefore = look.popups();
        const auto outcome = guard->around(wid, true, k.button != 1, [&](const char* ping) {
            xcb_button_press_event_t e{};
            e.response_type = XCB_BUTTON_PRESS;
            e.detail = k.button;
            e.root = poster.root;
            e.event = wid;
            e.root_x = rootX;
            e.root_y = rootY;
            e.event_x = local->dst_x;
            e.event_y = local->dst_y;
            e.same_screen = 1;
            xcb_send_event(poster.c, 1, wid, XCB_EVENT_MASK_BUTTON_PRESS,
                           reinterpret_cast<const char*>(&e));
            if (ping) xcb_send_event(poster.c, 0, wid, XCB_EVENT_MASK_NO_EVENT, ping);
            xcb_flush(poster.c);
        });
        // Right as it is back: Qt has acted on the press (its menu is up), and the user's
        // window and keyboard are theirs.
        const int popups = look.popups();
        EXPECT_TRUE(outcome.answered) << "the guard came back without hearing Qt's answers";
        EXPECT_TRUE(outcome.held);
        EXPECT_EQ(popups - popupsBefore, k.opens);
        EXPECT_TRUE(look.keyboardFree()) << "the menu took the user's keyboard";
        EXPECT_EQ(look.active(), userWindow);
        const QString got = qt.waitFor(QRegularExpression("^" + QString(k.line)), 5000, from);
        EXPECT_FALSE(got.isEmpty()) << qt.lines().mid(from).join('\n').toStdString();
        from = int(qt.lines().size());
    }
}

// xev answers no ping: the guard waits until xev has read the press and gone back to sleep,
// not a fixed time, and a program that takes nothing in is not taken to have handled it.
TEST(X11FocusGuard, AWindowWithoutPingsIsWaitedForUntilItsProgramHasTakenThePressIn) {
    if (QStandardPaths::findExecutable("xev").isEmpty() ||
        QStandardPaths::findExecutable("stdbuf").isEmpty())
        GTEST_SKIP() << "xev is not installed (scripts/setup installs it)";
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess xev("stdbuf", {"-oL", "xev", "-geometry", "200x200+10+10"}, x.environment());
    const QString ready = xev.waitFor(QRegularExpression("^Outer window is 0x"), 15000);
    ASSERT_FALSE(ready.isEmpty()) << xev.lines().join('\n').toStdString();
    const uint32_t wid =
        QRegularExpression("0x([0-9a-f]+)").match(ready).captured(1).toUInt(nullptr, 16);
    TargetProcess other("sleep", {"60"}, x.environment());
    ASSERT_GT(other.pid(), 0);
    Connection poster(x);
    auto guard = X11FocusGuard::open(x.display().constData());
    ASSERT_TRUE(guard);
    lark::host::X11ClientQueue queue;

    struct Case {
        const char* name;
        bool stopped;  // xev is stopped: it reads nothing
        qint64 pid;    // whose intake is looked at
        bool answered; // the guard heard that the press was taken in
        int atLeastMs; // it waited at least this long
    };
    const Case cases[] = {
        {"xev reading its events", false, xev.pid(), true, 0},
        {"xev stopped", true, xev.pid(), false, X11FocusGuard::kTakenMs},
        {"a program without X connections", false, other.pid(), false, X11FocusGuard::kUnpingedMs},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int from = int(xev.lines().size());
        if (k.stopped) ::kill(pid_t(xev.pid()), SIGSTOP);
        auto taken = [&]() -> std::optional<bool> {
            std::free(xcb_get_input_focus_reply(poster.c, xcb_get_input_focus(poster.c), nullptr));
            const auto unread = queue.unread(int32_t(k.pid));
            if (!unread) return std::nullopt;
            return *unread == 0 && lark::host::X11ClientQueue::asleep(int32_t(k.pid));
        };
        QElapsedTimer took;
        took.start();
        const auto outcome = guard->around(
            wid, false, false,
            [&](const char* ping) {
                EXPECT_EQ(ping, nullptr);
                xcb_button_press_event_t e{};
                e.response_type = XCB_BUTTON_PRESS;
                e.detail = 1;
                e.root = poster.root;
                e.event = wid;
                e.event_x = e.event_y = 20;
                e.same_screen = 1;
                xcb_send_event(poster.c, 1, wid, XCB_EVENT_MASK_BUTTON_PRESS,
                               reinterpret_cast<const char*>(&e));
                xcb_flush(poster.c);
            },
            taken);
        const qint64 ms = took.elapsed();
        EXPECT_EQ(outcome.answered, k.answered);
        EXPECT_GE(ms, k.atLeastMs - 1); // the waits count whole milliseconds
        if (k.answered) EXPECT_LT(ms, X11FocusGuard::kTakenMs);
        if (k.stopped) ::kill(pid_t(xev.pid()), SIGCONT);
        // The press reached xev whichever way the guard came back.
        EXPECT_FALSE(xev.waitFor(QRegularExpression("^ButtonPress event"), 5000, from).isEmpty());
    }
}

TEST(X11FocusGuard, APressIntoTheWindowTheUserTypesInHoldsTheKeysOnlyForAMenu) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    QProcessEnvironment env = x.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LARK_TARGET_MENU", "1");
    TargetProcess qt(LARK_QT_TARGET, {"QtTarget", "500", "100"}, env);
    const QString ready = qt.waitFor(QRegularExpression("^ready "), 15000);
    ASSERT_FALSE(ready.isEmpty());
    const uint32_t wid = ready.split(' ').value(1).toUInt();
    const QStringList pad = ready.split(' ').value(2).mid(4).split(',');
    Connection poster(x), look(x);
    // The user types in the target itself: it is the active window.
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = wid;
    m.type = look.atom("_NET_ACTIVE_WINDOW");
    m.data.data32[0] = 2;
    xcb_send_event(look.c, 0, look.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&m));
    xcb_flush(look.c);
    for (int i = 0; i < 100 && look.active() != wid; ++i)
        usleep(50000);
    ASSERT_EQ(look.active(), wid);
    auto guard = X11FocusGuard::open(x.display().constData());
    ASSERT_TRUE(guard);

    struct Case {
        const char* name;
        uint8_t button;
        const char* line;
        bool held;
    };
    const Case cases[] = {
        {"left press", 1, "mouse press button=1", false},
        {"right press that opens a menu", 3, "mouse press button=2", true},
    };
    int from = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int16_t rootX = int16_t(pad.value(0).toInt() + 40);
        const int16_t rootY = int16_t(pad.value(1).toInt() + 40);
        const auto outcome = guard->around(wid, true, k.button != 1, [&](const char* ping) {
            xcb_button_press_event_t e{};
            e.response_type = XCB_BUTTON_PRESS;
            e.detail = k.button;
            e.root = poster.root;
            e.event = wid;
            e.root_x = rootX;
            e.root_y = rootY;
            e.event_x = 40;
            e.event_y = 40;
            e.same_screen = 1;
            xcb_send_event(poster.c, 1, wid, XCB_EVENT_MASK_BUTTON_PRESS,
                           reinterpret_cast<const char*>(&e));
            if (ping) xcb_send_event(poster.c, 0, wid, XCB_EVENT_MASK_NO_EVENT, ping);
            xcb_flush(poster.c);
        });
        EXPECT_EQ(outcome.held, k.held);
        EXPECT_TRUE(look.keyboardFree());
        EXPECT_EQ(look.active(), wid);
        const QString got = qt.waitFor(QRegularExpression("^" + QString(k.line)), 5000, from);
        EXPECT_FALSE(got.isEmpty()) << qt.lines().mid(from).join('\n').toStdString();
        from = int(qt.lines().size());
    }
}
