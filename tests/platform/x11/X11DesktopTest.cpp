// The X11 desktop against a real X server (Xvfb with openbox) and target programs of our own.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QThread>

#include "platform/Events.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11TextTyper.h"
#include "platform/Installed.h"
#include "platform/MainQueue.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using namespace lark::platform;
using lark::host::X11Desktop;
using lark::host::X11TextTyper;
using lark::test::TargetProcess;
using lark::test::XServer;

namespace {

std::map<QString, WindowInfo> byTitle(const std::vector<WindowInfo>& list) {
    std::map<QString, WindowInfo> out;
    for (const WindowInfo& w : list)
        if (w.name) out[*w.name] = w;
    return out;
}

QProcessEnvironment qtOn(const XServer& x) {
    QProcessEnvironment env = x.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

int indexOf(const std::vector<WindowInfo>& list, const QString& title) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == title) return int(i);
    return -1;
}

// The Qt target's window and the top left of its pad, from its line
// "ready WID pad=X,Y edit=X,Y button=X,Y"; a window of 0 when it did not come up.
struct QtReady {
    uint32_t wid = 0;
    Point pad;
};

QtReady qtReady(TargetProcess& target) {
    const QStringList ready = target.waitFor(QRegularExpression("^ready "), 15000).split(' ');
    const QStringList pad = ready.value(2).mid(4).split(',');
    return {ready.value(1).toUInt(), Point{pad.value(0).toDouble(), pad.value(1).toDouble()}};
}

} // namespace

TEST(X11Desktop, ListsWindowsFrontToBackWithOwnersAndLayers) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess windows(LARK_XWINDOWS,
                          {"Alpha:normal:100,100,300x200", "Beta:normal:150,150,300x200",
                           "Dock:dock:0,760,1280x40", "Above:above:500,100,200x150",
                           "NoPid:nopid:600,300,200x100", "Desk:desktop:0,0,1280x800",
                           "Menu:menu:700,500,150x200"},
                          x.environment());
    ASSERT_FALSE(windows.waitFor(QRegularExpression("^ready"), 15000).isEmpty());
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);

    // An override-redirect window of our own process stands for a cursor overlay.
    xcb_connection_t* c = xcb_connect(x.display().constData(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t overlay = xcb_generate_id(c);
    const uint32_t values[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, overlay, screen->root, 40, 40, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      values);
    const char* pidName = "_NET_WM_PID";
    xcb_intern_atom_reply_t* pidAtom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(strlen(pidName)), pidName), nullptr);
    const uint32_t own = uint32_t(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, overlay, pidAtom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &own);
    free(pidAtom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, overlay, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 7,
                        "Overlay");
    xcb_map_window(c, overlay);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    auto list = desk->onScreenWindows();
    ASSERT_TRUE(list.has_value());
    const auto w = byTitle(*list);
    const int64_t targetPid = windows.pid();
    struct Row {
        const char* title;
        int64_t layer;
        int64_t pid;
    };
    const Row rows[] = {
        {"Alpha", 0, targetPid},         {"Beta", 0, targetPid},  {"Dock", 20, targetPid},
        {"Above", 3, targetPid},         {"NoPid", 0, targetPid}, {"Menu", 101, targetPid},
        {"Overlay", 1000, int64_t(own)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.title);
        ASSERT_TRUE(w.count(r.title));
        const WindowInfo& info = w.at(r.title);
        EXPECT_EQ(info.layer, r.layer);
        EXPECT_EQ(info.ownerPid, r.pid) << "NoPid's owner comes from the X-Resource extension";
        ASSERT_TRUE(info.number.has_value());
        auto again = desk->windowIncluding(uint32_t(*info.number));
        ASSERT_TRUE(again && again->size() == 1);
        EXPECT_EQ((*again)[0].name, r.title);
    }
    EXPECT_EQ(w.count("Desk"), 0u) << "desktop windows are not windows to act on";
    EXPECT_EQ(w.at("Menu").bounds, (Rect{700, 500, 150, 200}));
    EXPECT_EQ(w.at("Alpha").bounds->width, 300);
    EXPECT_EQ(w.at("Alpha").bounds->height, 200);
    EXPECT_EQ(w.at("Alpha").ownerName, "XWindows");
    for (const WindowInfo& info : *list)
        EXPECT_GT(info.bounds->width * info.bounds->height, 1) << "helper windows are left out";

    // Front to back: the overlay (mapped last), the menu, then the managed windows in the
    // order the window manager stacks them.
    EXPECT_EQ(indexOf(*list, "Overlay"), 0);
    EXPECT_LT(indexOf(*list, "Menu"), indexOf(*list, "Alpha"));
    windows.write("raise Alpha\n");
    ASSERT_FALSE(windows.waitFor(QRegularExpression("^raised Alpha")).isEmpty());
    list = desk->onScreenWindows();
    EXPECT_LT(indexOf(*list, "Alpha"), indexOf(*list, "Beta"));
    windows.write("raise Beta\n");
    ASSERT_FALSE(windows.waitFor(QRegularExpression("^raised Beta")).isEmpty());
    list = desk->onScreenWindows();
    EXPECT_LT(indexOf(*list, "Beta"), indexOf(*list, "Alpha"));
    xcb_disconnect(c);
}

TEST(X11Desktop, PostsClicksAndDragsToAQtWindowWithoutMovingThePointer) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    const auto [wid, padOrigin] = qtReady(target);
    ASSERT_NE(wid, 0u);

    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    const Point pointerBefore = desk->location();

    int from = int(target.lines().size());
    auto mouse = [&](EventType type, Point local, int clicks = 1, uint64_t flags = 0) {
        Event e = makeMouseEvent(SourceState::privateState, type,
                                 {padOrigin.x + local.x, padOrigin.y + local.y}, 0);
        e.setField(field::windowNumber, wid);
        e.setField(field::mouseClickState, clicks);
        e.flags = flags;
        desk->postToPid(int32_t(target.pid()), e);
    };
    // The lines in the order given, each after the one before.
    auto expectLine = [&](const QString& needle) {
        const QString got =
            target.waitFor(QRegularExpression(QRegularExpression::escape(needle)), 5000, from);
        EXPECT_FALSE(got.isEmpty()) << "wanted '" << needle.toStdString() << "', got:\n"
                                    << target.lines().mid(from).join('\n').toStdString();
        if (!got.isEmpty()) from = int(target.lines().lastIndexOf(got)) + 1;
    };

    struct Step {
        const char* name;
        std::function<void()> act;
        QStringList expected; // lines, in order
    };
    const Step steps[] = {
        {"click",
         [&] {
             mouse(EventType::leftMouseDown, {50, 40});
             mouse(EventType::leftMouseUp, {50, 40});
         },
         {"mouse press button=1 buttons=1 local=50,40",
          "mouse release button=1 buttons=0 local=50,40"}},
        {"double click",
         [&] {
             mouse(EventType::leftMouseDown, {90, 60});
             mouse(EventType::leftMouseUp, {90, 60});
             mouse(EventType::leftMouseDown, {90, 60}, 2);
             mouse(EventType::leftMouseUp, {90, 60}, 2);
         },
         {"mouse double button=1", "mouse release button=1 buttons=0 local=90,60"}},
        {"drag",
         [&] {
             mouse(EventType::leftMouseDown, {20, 20});
             mouse(EventType::leftMouseDragged, {60, 50});
             QThread::msleep(150); // Qt folds motion that arrives together into one
             mouse(EventType::leftMouseDragged, {80, 60});
             mouse(EventType::leftMouseUp, {80, 60});
         },
         {"mouse press button=1 buttons=1 local=20,20", "mouse drag button=0 buttons=1 local=60,50",
          "mouse drag button=0 buttons=1 local=80,60",
          "mouse release button=1 buttons=0 local=80,60"}},
        {"right click with Shift",
         [&] {
             mouse(EventType::rightMouseDown, {30, 30}, 1, flag::shift);
             mouse(EventType::rightMouseUp, {30, 30}, 1, flag::shift);
         },
         {"mouse press button=2 buttons=2 local=30,30", "mods=S"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Let a second click not count as part of the previous step's double click.
        QThread::msleep(600);
        s.act();
        for (const QString& line : s.expected)
            expectLine(line);
    }
    // Qt ignores wheel presses another client sends it: stated here so a change shows.
    Event wheel = makeScrollEvent(SourceState::privateState, ScrollUnit::line, 1, -2, 0, 0);
    wheel.location = {padOrigin.x + 40, padOrigin.y + 40};
    wheel.setField(field::windowNumber, wid);
    desk->postToPid(int32_t(target.pid()), wheel);
    EXPECT_TRUE(target.waitFor(QRegularExpression("^wheel"), 1500, from).isEmpty());
    EXPECT_EQ(desk->location(), pointerBefore) << "the real pointer never moves";
}

// A press to another program's window counts as arrived only where that program took it in,
// once its delivery is over: not while the program is stopped, nor once its window has gone.
TEST(X11Desktop, APressArrivesOnlyWhereItsProgramTookItIn) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    auto target = std::make_unique<TargetProcess>(LARK_QT_TARGET, QStringList{"QtTarget"}, qtOn(x));
    const auto [wid, pad] = qtReady(*target);
    ASSERT_NE(wid, 0u);
    const Point at{pad.x + 30, pad.y + 30};
    const int32_t pid = int32_t(target->pid());
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);

    struct Case {
        const char* what;
        std::function<void()> before, after;
        bool arrives;
    };
    const Case cases[] = {
        {"a program that takes it in", [] {}, [] {}, true},
        {"a stopped program", [&] { ::kill(pid_t(pid), SIGSTOP); },
         [&] { ::kill(pid_t(pid), SIGCONT); }, false},
        {"a window that went with its program", [&] { target.reset(); }, [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Not the second click of a double click.
        QThread::msleep(600);
        c.before();
        const uint64_t since = desk->deliveryMark();
        for (const EventType type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
            Event e = makeMouseEvent(SourceState::privateState, type, at, 0);
            e.setField(field::windowNumber, wid);
            desk->postToPid(pid, e);
        }
        desk->sync();
        const uint64_t mark = desk->deliveryMark();
        EXPECT_GT(mark, since) << "the press was not waited for";
        EXPECT_EQ(desk->arrived(since, mark), c.arrives);
        c.after();
    }
}

namespace {

// Typed text as the engine posts it: one key-down (and key-up) per stretch of 16 UTF-16 code
// units, each carrying its stretch.
void postText(X11Desktop& desk, int32_t pid, uint32_t wid, const QString& text) {
    for (qsizetype at = 0; at < text.size(); at += 16)
        for (const bool down : {true, false}) {
            Event e = makeKeyEvent(SourceState::privateState, 0, down);
            e.unicode = text.mid(at, 16);
            e.setField(field::windowNumber, wid);
            desk.postToPid(pid, e);
        }
}

// 200 different Hangul syllables between Latin letters: far more than the keycodes the keymap
// has to spare carry, so the typing waits for the window to take in the keys typed on them.
QString manySyllables() {
    QString out;
    for (int i = 0; i < 200; ++i)
        out += QString(QChar(0xAC00 + i * 53)) + QChar(u'a' + i % 10);
    return out;
}

// The last text the GTK target's entry showed (its lines read "text '...'").
QString gtkText(const TargetProcess& target) {
    for (qsizetype i = target.lines().size() - 1; i >= 0; --i) {
        const QString& line = target.lines()[i];
        if (line.startsWith("text '") && line.endsWith('\'')) return line.mid(6, line.size() - 7);
    }
    return {};
}

} // namespace

// The program may end while a press or a text still waits for its window; by then the main
// queue is gone, and whoever waited for it is gone with it. A text is waited for no more: the
// end does not wait out the wait for a window to catch up.
TEST(X11Desktop, EndingWhileAPressWaitsForItsWindowTellsNobody) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    const auto [wid, pad] = qtReady(target);
    ASSERT_NE(wid, 0u);
    const Point at{pad.x + 30, pad.y + 30};
    const pid_t pid = pid_t(target.pid());

    struct Case {
        const char* what;
        std::function<void(X11Desktop&)> post;
        int64_t endsWithinMs;
    };
    const Case cases[] = {
        // The press is waited for until the guard gives up on it (2 s).
        {"a press",
         [&](X11Desktop& desk) {
             for (const EventType type : {EventType::leftMouseDown, EventType::leftMouseUp}) {
                 Event e = makeMouseEvent(SourceState::privateState, type, at, 0);
                 e.setField(field::windowNumber, wid);
                 desk.postToPid(int32_t(pid), e);
             }
         },
         10000},
        // Without the end, the window would be waited for 20 s.
        {"a text", [&](X11Desktop& desk) { postText(desk, int32_t(pid), wid, manySyllables()); },
         5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto desk = X11Desktop::open(x.display().constData());
        ASSERT_TRUE(desk);
        MainQueue* const installed = Installed<MainQueue>::set(nullptr);
        // A stopped program.
        ::kill(pid, SIGSTOP);
        c.post(*desk);
        bool told = false;
        desk->whenDelivered(desk->deliveryMark(), [&] { told = true; });
        // Under way by now.
        QThread::msleep(500);
        QElapsedTimer ending;
        ending.start();
        desk.reset();
        const int64_t took = ending.elapsed();
        ::kill(pid, SIGCONT);
        Installed<MainQueue>::set(installed);
        EXPECT_FALSE(told);
        EXPECT_LT(took, c.endsWithinMs);
    }
}

// A text counts as arrived only when all of it was typed: not when the window fell behind and
// stayed behind past the wait for it to catch up. Then none of the rest of that text is typed
// after the gap, and the rest is not waited for again.
TEST(X11Desktop, ATextArrivesOnlyWhenItsWindowTookItAllIn) {
#ifndef LARK_GTK_TARGET
    GTEST_SKIP() << "the GTK target was not built (GTK 3 development files missing)";
#else
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_GTK_TARGET, {}, x.environment());
    const QString ready = target.waitFor(QRegularExpression("^ready window=0x"), 15000);
    ASSERT_FALSE(ready.isEmpty());
    const uint32_t wid =
        QRegularExpression("window=0x([0-9a-f]+)").match(ready).captured(1).toUInt(nullptr, 16);
    ASSERT_NE(wid, 0u);
    const pid_t pid = pid_t(target.pid());
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    const QString text = manySyllables();
    // X11Desktop's wait for a window to catch up with the keys typed on borrowed keycodes.
    constexpr int64_t kCatchUpMs = 20000;

    struct Case {
        const char* what;
        bool stopped;
        bool arrives;
        int64_t atLeastMs, atMostMs; // how long its delivery takes
    };
    const Case cases[] = {
        {"a window that handles the keys as they come", false, true, 0, 15000},
        // Once given up on, the rest of the text goes at once.
        {"a window stopped for good", true, false, kCatchUpMs - 500, kCatchUpMs + 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString before = gtkText(target);
        // The keycodes an earlier text borrowed go back once typing has paused, after their
        // window has caught up: not to be waited for here.
        target.waitFor(QRegularExpression("(?!)"), X11TextTyper::kRestoreDelayMs + 500);
        desk->sync();
        if (c.stopped) ::kill(pid, SIGSTOP);
        const uint64_t since = desk->deliveryMark();
        QElapsedTimer delivery;
        delivery.start();
        postText(*desk, int32_t(pid), wid, text);
        const uint64_t mark = desk->deliveryMark();
        EXPECT_GT(mark, since) << "the text was not waited for";
        // The window's lines are read meanwhile: a window whose output nobody reads stops
        // once the pipe is full, and takes in no more keys.
        std::atomic<bool> delivered = false;
        std::thread waiter([&] {
            desk->sync();
            delivered = true;
        });
        std::optional<int64_t> lostAfter;
        while (!delivered) {
            target.waitFor(QRegularExpression("(?!)"), 20);
            if (c.stopped && !lostAfter && !desk->arrived(since, mark))
                lostAfter = delivery.elapsed();
        }
        waiter.join();
        const int64_t took = delivery.elapsed();
        // A stopped window comes back a while after its text counted as lost: longer than the
        // pause after which borrowed keycodes go back, and than one wait for its window. It
        // still reads the keys it was sent as they were typed.
        if (c.stopped) {
            while (lostAfter && delivery.elapsed() < *lostAfter + 2500)
                target.waitFor(QRegularExpression("(?!)"), 50);
            ::kill(pid, SIGCONT);
        }
        EXPECT_EQ(desk->arrived(since, mark), c.arrives);
        EXPECT_EQ(lostAfter.has_value(), !c.arrives);
        EXPECT_GE(lostAfter.value_or(took), c.atLeastMs);
        EXPECT_LE(took, c.atMostMs);
        // What the window shows once it has caught up: all of the text, or its beginning only.
        const QString want = before + text;
        QElapsedTimer settling;
        settling.start();
        QString shown = gtkText(target);
        while (settling.elapsed() < 3000 && shown != want) {
            target.waitFor(QRegularExpression("^text "), 200, int(target.lines().size()));
            shown = gtkText(target);
        }
        ASSERT_TRUE(shown.startsWith(before)) << shown.toStdString();
        const QString typed = shown.mid(before.size());
        if (c.arrives) {
            EXPECT_EQ(typed, text);
        } else {
            EXPECT_LT(typed.size(), text.size());
            EXPECT_TRUE(text.startsWith(typed)) << "typed after the gap: " << typed.toStdString();
        }
    }
#endif
}

TEST(X11Desktop, PostsKeysToABackgroundQtWindowWithoutTakingFocus) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess target(LARK_QT_TARGET, {"QtTarget"}, qtOn(x));
    const QString readyLine = target.waitFor(QRegularExpression("^ready "), 15000);
    ASSERT_FALSE(readyLine.isEmpty());
    const uint32_t wid = readyLine.split(' ').value(1).toUInt();
    // Another window takes the focus: the target types in the background.
    TargetProcess other(LARK_XWINDOWS, {"Front:normal:600,400,300x200"}, x.environment());
    ASSERT_FALSE(other.waitFor(QRegularExpression("^ready"), 15000).isEmpty());
    other.write("raise Front\n");
    ASSERT_FALSE(other.waitFor(QRegularExpression("^raised Front")).isEmpty());

    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    xcb_connection_t* c = xcb_connect(x.display().constData(), nullptr);
    auto focus = [&] {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t f = r ? r->focus : 0;
        free(r);
        return f;
    };
    const xcb_window_t focusBefore = focus();
    const Point pointerBefore = desk->location();
    auto key = [&](uint16_t mac, uint64_t flags) {
        for (bool down : {true, false}) {
            Event e = makeKeyEvent(SourceState::privateState, mac, down);
            e.setField(field::windowNumber, wid);
            e.flags = flags;
            desk->postToPid(int32_t(target.pid()), e);
        }
    };
    key(0, 0);            // a
    key(0, flag::shift);  // A
    key(11, 0);           // b
    key(49, 0);           // space
    key(18, flag::shift); // !
    EXPECT_FALSE(target.waitFor(QRegularExpression("^text aAb !$")).isEmpty())
        << target.lines().join('\n').toStdString();
    EXPECT_EQ(focus(), focusBefore) << "key posting leaves the user's focus where it was";
    EXPECT_EQ(desk->location(), pointerBefore);
    xcb_disconnect(c);
}

// GTK 3 takes keys sent with an empty mask but ignores every pointer event and wheel that
// another client sends it: these rows state what it refuses, so a change in either shows.
TEST(X11Desktop, AGtkWindowTakesPostedKeysAndRefusesPostedPointerInput) {
#ifndef LARK_GTK_TARGET
    GTEST_SKIP() << "the GTK target was not built (GTK 3 development files missing)";
#else
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    TargetProcess gtk(LARK_GTK_TARGET, {}, x.environment());
    const QString ready = gtk.waitFor(QRegularExpression("^ready window=0x"), 15000);
    ASSERT_FALSE(ready.isEmpty());
    const QRegularExpressionMatch m =
        QRegularExpression("window=0x([0-9a-f]+) .* button=(\\d+),(\\d+),(\\d+)x(\\d+)")
            .match(ready);
    ASSERT_TRUE(m.hasMatch()) << ready.toStdString();
    const uint32_t wid = m.captured(1).toUInt(nullptr, 16);
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    const auto self = desk->windowIncluding(wid);
    ASSERT_TRUE(self && self->size() == 1 && (*self)[0].bounds);
    const Rect window = *(*self)[0].bounds;
    const Point onButton{window.x + m.captured(2).toDouble() + m.captured(4).toDouble() / 2,
                         window.y + m.captured(3).toDouble() + m.captured(5).toDouble() / 2};
    const Point pointerBefore = desk->location();

    auto post = [&](Event e) {
        e.setField(field::windowNumber, wid);
        desk->postToPid(int32_t(gtk.pid()), e);
    };
    struct Row {
        const char* name;
        std::function<void()> act;
        const char* expected; // a line the window prints, or null: it must print nothing
    };
    const Row rows[] = {
        {"click on the button (refused)",
         [&] {
             post(makeMouseEvent(SourceState::privateState, EventType::leftMouseDown, onButton, 0));
             post(makeMouseEvent(SourceState::privateState, EventType::leftMouseUp, onButton, 0));
         },
         nullptr},
        {"wheel (refused)",
         [&] {
             Event e = makeScrollEvent(SourceState::privateState, ScrollUnit::line, 1, -3, 0, 0);
             e.location = onButton;
             post(e);
         },
         nullptr},
        {"a key into the entry",
         [&] {
             post(makeKeyEvent(SourceState::privateState, 0, true));
             post(makeKeyEvent(SourceState::privateState, 0, false));
         },
         "text 'a'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int from = int(gtk.lines().size());
        r.act();
        if (r.expected) {
            EXPECT_FALSE(
                gtk.waitFor(QRegularExpression("^" + QRegularExpression::escape(r.expected) + "$"),
                            5000, from)
                    .isEmpty())
                << gtk.lines().mid(from).join('\n').toStdString();
        } else {
            EXPECT_TRUE(
                gtk.waitFor(QRegularExpression("^(button|scroll|clicked)"), 1500, from).isEmpty())
                << gtk.lines().mid(from).join('\n').toStdString();
        }
    }
    EXPECT_EQ(desk->location(), pointerBefore);

    // The same point clicked with the real pointer does press the button: the refusals above
    // are GTK's, not a miss.
    const int from = int(gtk.lines().size());
    ASSERT_EQ(x.run("xdotool", {"mousemove", QString::number(int(onButton.x)),
                                QString::number(int(onButton.y)), "click", "1"}),
              0);
    EXPECT_FALSE(gtk.waitFor(QRegularExpression("^clicked$"), 5000, from).isEmpty())
        << gtk.lines().mid(from).join('\n').toStdString();
#endif
}
