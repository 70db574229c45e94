// Cursor overlays moved on a real X server with openbox: wherever and however fast they move,
// the server ends with the window at the last place asked for, its drawing and its shape
// untouched, clicks still passing through, above a menu mapped over it, and without a move
// per request when the moves come faster than the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "engine/cursors/CursorOverlay.h"
#include "engine/cursors/X11OverlayMoves.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11OverlayStack.h"
#include "platform/sim/SimDesktop.h"
#include "support/XServer.h"

using namespace lark;

namespace {

constexpr char kHelperVariable[] = "LARK_OVERLAY_MOVES_HELPER";

// A second connection, as any other program sees the server.
struct Reader {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~Reader() { xcb_disconnect(c); }

    QRect geometry(xcb_window_t w) const {
        auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        const QRect r = g ? QRect(g->x, g->y, g->width, g->height) : QRect();
        std::free(g);
        return r;
    }
    std::vector<xcb_rectangle_t> shape(xcb_window_t w, xcb_shape_kind_t kind) const {
        auto* r = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
        std::vector<xcb_rectangle_t> out;
        if (r)
            out.assign(xcb_shape_get_rectangles_rectangles(r),
                       xcb_shape_get_rectangles_rectangles(r) + r->rectangles_len);
        std::free(r);
        return out;
    }
    // Whether any connection is told of the window's moves, resizes, maps and unmaps.
    bool structureWatched(xcb_window_t w) const {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool watched = a && (a->all_event_masks & XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        std::free(a);
        return watched;
    }
    // Place in the root's stacking, bottom 0; -1 when not a child of the root.
    int stackIndex(xcb_window_t w) const {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        int index = -1;
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                if (kids[i] == w) index = i;
        }
        std::free(tree);
        return index;
    }
};

bool sameRects(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
               return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
           });
}

// Where the window's top-left corner belongs when the tip is at `at`.
QPoint originFor(CursorOverlay& o, Point at) {
    const Point tip = o.view().tip();
    return CursorOverlay::toWindowSystem({at.x - tip.x, at.y - tip.y});
}

template <typename F> bool waitFor(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(5);
    }
    return true;
}

struct Counter : QObject {
    int moves = 0, paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        moves += e->type() == QEvent::Move;
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

int xcbErrors = 0;
void countXcbErrors(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (message.contains("XCB error")) ++xcbErrors;
}

// The overlays' side, run by the test below in a child process on the xcb platform.
TEST(X11OverlayMovesHelper, OnARealServer) {
    if (qEnvironmentVariableIsEmpty(kHelperVariable))
        GTEST_SKIP() << "runs only as the child of X11OverlayMoves";
    sim::SimDesktop desk; // settings and timers; the windows are real
    X11OverlayMoves* mover = X11OverlayMoves::instance();
    ASSERT_TRUE(mover) << "not on X11";
    Reader x;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    auto desktop = host::X11Desktop::open();
    ASSERT_TRUE(desktop);
    auto stack = std::make_unique<host::X11OverlayStack>(*desktop, setup->resource_id_base,
                                                         setup->resource_id_mask);

    CursorOverlay overlay(Qt::red, "커서 1");
    overlay.moveTo({300, 300});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay.window()));
    const xcb_window_t window = static_cast<xcb_window_t>(overlay.window().winId());
    ASSERT_TRUE(waitFor([&] {
        return x.geometry(window).topLeft() == originFor(overlay, {300, 300});
    }));
    const auto bounding = x.shape(window, XCB_SHAPE_SK_BOUNDING);
    ASSERT_GT(bounding.size(), 1u) << "no compositor runs: cut to the drawing";
    // The server writes a notice of each move to every connection that watches the window's
    // structure; once Qt has seen the overlay shown, none does.
    const auto quiet = [&] { return waitFor([&] { return !x.structureWatched(window); }, 5000); };
    EXPECT_TRUE(quiet()) << "shown: Qt still hears of every move";
    Counter seen;
    overlay.window().installEventFilter(&seen);

    struct Burst {
        const char* name;
        int moves;
        int pauseMs;     // between two moves
        bool allSent;    // each move is its own request
        int maxRequests; // or at most this many
    };
    const Burst bursts[] = {
        {"200 moves in one pass of the loop", 200, 0, false, 2},
        {"moves a frame and a half apart", 20, 25, true, 0},
    };
    for (const Burst& b : bursts) {
        const qint64 sentBefore = mover->sent();
        seen.moves = seen.paints = 0;
        Point last;
        for (int i = 0; i < b.moves; ++i) {
            last = {200.0 + 3 * i, 150.0 + 2 * i};
            overlay.moveTo(last);
            if (!b.pauseMs) continue;
            QTest::qWait(b.pauseMs);
            // The wait may end without a pass of the loop after its last sleep (a busy machine
            // keeps the test asleep past it): one more pass sends the move that is due by now.
            QCoreApplication::processEvents();
        }
        const QPoint want = originFor(overlay, last);
        EXPECT_TRUE(waitFor([&] { return x.geometry(window).topLeft() == want; }))
            << b.name << ": the window stands at " << x.geometry(window).x() << ","
            << x.geometry(window).y() << ", not " << want.x() << "," << want.y();
        QTest::qWait(100); // nothing sent late may move it elsewhere
        EXPECT_EQ(x.geometry(window).topLeft(), want) << b.name;
        EXPECT_EQ(x.geometry(window).size(), overlay.window().size()) << b.name;
        const qint64 sent = mover->sent() - sentBefore;
        if (b.allSent)
            EXPECT_EQ(sent, b.moves) << b.name << ": moves at the screen's rate were merged";
        else
            EXPECT_LE(sent, b.maxRequests) << b.name;
        EXPECT_TRUE(sameRects(x.shape(window, XCB_SHAPE_SK_BOUNDING), bounding))
            << b.name << ": reshaped by a move";
        EXPECT_TRUE(x.shape(window, XCB_SHAPE_SK_INPUT).empty())
            << b.name << ": clicks no longer pass through";
        EXPECT_EQ(seen.paints, 0) << b.name << ": redrawn by a move";
        // Each notice of a move Qt handles costs it round trips to the server.
        EXPECT_EQ(seen.moves, 0) << b.name << ": Qt was told of the moves";
        EXPECT_FALSE(x.structureWatched(window)) << b.name;
    }

    // An agent's moves, which the engine asks for "soon": gathered by the mover alone, the
    // engine's own queue (virtual here, never run) plays no part.
    {
        const qint64 sentBefore = mover->sent();
        Point last;
        for (int i = 0; i < 50; ++i) {
            last = {400.0 + 5 * i, 200.0 + 3 * i};
            overlay.moveSoon(last);
        }
        EXPECT_TRUE(waitFor([&] {
            return x.geometry(window).topLeft() == originFor(overlay, last);
        })) << "an agent's moves did not reach the window";
        EXPECT_LE(mover->sent() - sentBefore, 2);
    }

    // However a move comes (at once, or "soon" as an agent's) and whenever (right after the
    // last flush, or after a pause), one place holds it back: the mover, for less than a
    // frame. The engine's own queue (virtual here, never run) is handed nothing.
    {
        const double frameMs = 1000.0 / QGuiApplication::primaryScreen()->refreshRate();
        struct Case {
            const char* name;
            bool soon;
            bool afterFlush;
        };
        const Case cases[] = {
            {"at once, right after a flush", false, true},
            {"soon, right after a flush", true, true},
            {"at once, after a pause", false, false},
            {"soon, after a pause", true, false},
        };
        Point at{700, 400};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(waitFor([&] { return mover->dueInMs() < 0; }));
            if (c.afterFlush) {
                overlay.moveTo(at + Point{1, 0});
                mover->sendNow();
            } else {
                QTest::qWait(50);
            }
            at = at + Point{7, 3};
            const size_t queued = desk.pendingWork();
            if (c.soon)
                overlay.moveSoon(at);
            else
                overlay.moveTo(at);
            EXPECT_EQ(desk.pendingWork(), queued) << "the engine's queue holds the move too";
            const int due = mover->dueInMs();
            EXPECT_GE(due, 0) << "the move waits for nothing to send it";
            EXPECT_LE(due, frameMs) << "held back more than a frame";
            EXPECT_TRUE(waitFor([&] {
                return x.geometry(window).topLeft() == originFor(overlay, at);
            })) << "the move did not reach the window";
        }
    }

    // A longer name after the moves: the window grows through Qt, the tip stays put, and Qt
    // knows the size the server has. Moves follow at once, so the server's notice of the resize
    // waits for Qt together with theirs.
    overlay.view().setLabel("아주 아주 긴 커서 이름이 여기 있어요");
    for (int i = 0; i < 3; ++i) {
        overlay.moveTo(overlay.at() + Point{1, 0});
        mover->sendNow();
    }
    const QPoint grown = originFor(overlay, overlay.at());
    EXPECT_TRUE(waitFor([&] {
        const QRect g = x.geometry(window);
        return g.topLeft() == grown && g.width() == overlay.window().width() && g.width() > 150;
    })) << "after the resize the window is "
        << x.geometry(window).width() << " wide at " << x.geometry(window).x() << ","
        << x.geometry(window).y();
    overlay.moveTo({640, 400});
    EXPECT_TRUE(waitFor([&] {
        return x.geometry(window).topLeft() == originFor(overlay, {640, 400});
    })) << "moved after the resize";
    EXPECT_EQ(overlay.window().windowHandle()->geometry().size(), overlay.window().size())
        << "Qt did not hear of the resize";
    EXPECT_TRUE(quiet()) << "resized: Qt hears of every move again";

    // Moved while hidden: it shows at the new place, drawn again, and Qt counts it as shown.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        overlay.setVisible(false);
        EXPECT_TRUE(waitFor([&] { return !overlay.window().windowHandle()->isExposed(); }))
            << "Qt did not hear of the hiding";
        overlay.moveTo({900.0 + round, 500});
        const int paints = seen.paints;
        overlay.setVisible(true);
        EXPECT_TRUE(waitFor([&] {
            return x.geometry(window).topLeft() == originFor(overlay, {900.0 + round, 500});
        })) << "shown again at "
            << x.geometry(window).x() << "," << x.geometry(window).y();
        EXPECT_TRUE(waitFor([&] {
            return overlay.window().windowHandle()->isExposed() && seen.paints > paints;
        })) << "shown again but not drawn";
        EXPECT_TRUE(quiet()) << "shown again: Qt hears of every move";
    }
    overlay.moveTo({900, 500});

    // A pop-up menu mapped over it after the moves: the overlay comes back above it.
    const xcb_window_t menu = xcb_generate_id(x.c);
    const uint32_t values[] = {1};
    const QPoint o = originFor(overlay, {900, 500});
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, menu, x.root, int16_t(o.x() - 20),
                      int16_t(o.y() - 20), 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x.c, menu);
    xcb_flush(x.c);
    for (int i = 0; i < 10; ++i)
        overlay.moveTo({900.0 + i, 500.0 + i});
    EXPECT_TRUE(waitFor([&] { return x.stackIndex(window) > x.stackIndex(menu); }))
        << "the overlay stays under the menu";
    EXPECT_TRUE(waitFor([&] {
        return x.geometry(window).topLeft() == originFor(overlay, {909, 509});
    }));

    // Destroyed with a move not sent yet: nothing goes to a window that is gone.
    xcbErrors = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countXcbErrors);
    for (int round = 0; round < 5; ++round) {
        auto brief = std::make_unique<CursorOverlay>(Qt::blue, "잠깐");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&brief->window()));
        overlay.moveTo({100.0 + round, 100}); // keeps the mover's timer running
        brief->moveTo({400.0 + round, 400});
        brief.reset();
    }
    QTest::qWait(300);
    qInstallMessageHandler(previous);
    EXPECT_EQ(xcbErrors, 0) << "a move went to a destroyed window";
}

TEST(X11OverlayMoves, OverlaysMovedOnARealServerEndWhereTheyWereLastSent) {
    test::XServer server(true);
    if (!server.running()) GTEST_SKIP() << server.error();
    QProcessEnvironment env = server.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(kHelperVariable, "1");
    QProcess helper;
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=X11OverlayMovesHelper.*"});
    ASSERT_TRUE(helper.waitForFinished(90000)) << "the helper did not end";
    const QByteArray out = helper.readAll();
    EXPECT_EQ(helper.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

} // namespace
