// A cursor overlay on a real X server with openbox, over the GTK target window: clicks pass
// through it, no window manager frames or lists it, it stays on every workspace, and without
// a compositor only what it draws shows.
#include <gtest/gtest.h>

#include <cstdio>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "engine/cursors/CursorOverlay.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/sim/SimDesktop.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;

namespace {

constexpr char kHelperVariable[] = "LARK_OVERLAY_HELPER";

// The overlay's side, run by the tests below in a child process on the xcb platform: shows one
// overlay with its tip at the point in $LARK_OVERLAY_HELPER ("x,y") and keeps it up.
TEST(X11OverlayHelper, ShowsOneOverlay) {
    const QByteArray at = qgetenv(kHelperVariable);
    if (at.isEmpty()) GTEST_SKIP() << "runs only as the child of the X11Overlay tests";
    const QList<QByteArray> xy = at.split(',');
    ASSERT_EQ(xy.size(), 2);
    sim::SimDesktop desk; // settings and timers; the window itself is real
    CursorOverlay overlay(Qt::red, "커서 1");
    overlay.moveTo({xy[0].toDouble(), xy[1].toDouble()});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&overlay.window()));
    QTest::qWait(200);
    const Rect f = overlay.frame();
    std::printf("overlay window=0x%llx shaped=%d frame=%d,%d,%dx%d\n",
                static_cast<unsigned long long>(overlay.window().winId()),
                overlay.view().shaped() ? 1 : 0, int(f.x), int(f.y), overlay.window().width(),
                overlay.window().height());
    std::fflush(stdout);
    for (int i = 0; i < 1200; ++i) // the parent ends it; a minute at most
        QTest::qWait(50);
}

struct Shared {
    std::unique_ptr<test::XServer> server;
    std::unique_ptr<test::TargetProcess> gtk, overlay;
    std::unique_ptr<QTemporaryDir> dir;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0, gtkWindow = 0, overlayWindow = 0;
    QPoint tip;
    QRect frame;
    bool shaped = false;
    QImage before, after; // the screen without and with the overlay
    std::string problem;
};

class X11OverlayTest : public ::testing::Test {
protected:
    static Shared* s;

    static QImage screenshot(const QString& name) {
        const QString path = s->dir->filePath(name);
        if (s->server->run("import", {"-window", "root", path}) != 0) return {};
        QImage image(path);
        if (const QByteArray keep = qgetenv("LARK_KEEP_SHOTS"); !keep.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(keep)).filePath(name));
        return image;
    }

    struct Shown {
        std::unique_ptr<test::TargetProcess> process; // null when it did not show
        xcb_window_t window = 0;
        bool shaped = false;
        QRect frame;
        std::string output;
    };
    // Runs the helper above in a child process on the xcb platform.
    static Shown showOverlay(QPoint tip) {
        QProcessEnvironment env = s->server->environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert(kHelperVariable, QString("%1,%2").arg(tip.x()).arg(tip.y()));
        Shown out;
        out.process = std::make_unique<test::TargetProcess>(
            QCoreApplication::applicationFilePath(),
            QStringList{"--gtest_filter=X11OverlayHelper.*"}, env);
        const QString line = out.process->waitFor(QRegularExpression("^overlay "), 15000);
        const auto o = QRegularExpression("window=0x([0-9a-f]+) shaped=(\\d) "
                                          "frame=(-?\\d+),(-?\\d+),(\\d+)x(\\d+)")
                           .match(line);
        if (!o.hasMatch()) {
            out.output = out.process->lines().join('\n').toStdString();
            out.process.reset();
            return out;
        }
        out.window = o.captured(1).toUInt(nullptr, 16);
        out.shaped = o.captured(2) == "1";
        out.frame = QRect(o.captured(3).toInt(), o.captured(4).toInt(), o.captured(5).toInt(),
                          o.captured(6).toInt());
        return out;
    }

    static void SetUpTestSuite() {
        s = new Shared;
        s->server = std::make_unique<test::XServer>(true);
        if (!s->server->running()) {
            s->problem = "no X server: " + s->server->error();
            return;
        }
#ifndef LARK_GTK_TARGET
        s->problem = "the GTK target was not built (GTK 3 development files missing)";
        return;
#else
        for (const char* tool : {"xdotool", "import"})
            if (s->server->run(tool, {"-version"}) < 0) {
                s->problem = std::string(tool) + " is missing (scripts/setup installs it)";
                return;
            }
        s->dir = std::make_unique<QTemporaryDir>();
        s->c = xcb_connect(s->server->display().constData(), nullptr);
        s->root = xcb_setup_roots_iterator(xcb_get_setup(s->c)).data->root;
        s->server->run("xdotool", {"mousemove", "5", "5"}); // no hover highlight in the shots

        s->gtk = std::make_unique<test::TargetProcess>(
            LARK_GTK_TARGET, QStringList{"GtkTarget", "200", "150"}, s->server->environment());
        const QString ready = s->gtk->waitFor(QRegularExpression("^ready "), 15000);
        const auto m =
            QRegularExpression("window=0x([0-9a-f]+) .* button=(\\d+),(\\d+),(\\d+)x(\\d+)")
                .match(ready);
        if (!m.hasMatch()) {
            s->problem = "the GTK target did not start";
            return;
        }
        s->gtkWindow = m.captured(1).toUInt(nullptr, 16);
        auto* origin = xcb_translate_coordinates_reply(
            s->c, xcb_translate_coordinates(s->c, s->gtkWindow, s->root, 0, 0), nullptr);
        if (!origin) {
            s->problem = "the GTK window is gone";
            return;
        }
        s->tip = QPoint(origin->dst_x + m.captured(2).toInt() + m.captured(4).toInt() / 2,
                        origin->dst_y + m.captured(3).toInt() + m.captured(5).toInt() / 2);
        std::free(origin);
        QTest::qWait(300); // let it draw
        s->before = screenshot("before.png");

        Shown shown = showOverlay(s->tip);
        if (!shown.process) {
            s->problem = "the overlay did not show: " + shown.output;
            return;
        }
        s->overlay = std::move(shown.process);
        s->overlayWindow = shown.window;
        s->shaped = shown.shaped;
        s->frame = shown.frame;
        s->after = screenshot("after.png");
#endif
    }
    static void TearDownTestSuite() {
        s->overlay.reset();
        s->gtk.reset();
        if (s->c) xcb_disconnect(s->c);
        delete s;
        s = nullptr;
    }
    void SetUp() override {
        if (!s->problem.empty()) {
            // Only a missing X server or tool is a reason to skip; a target that fails is not.
            if (s->problem.rfind("no X server", 0) == 0 ||
                s->problem.find("missing") != std::string::npos)
                GTEST_SKIP() << s->problem;
            FAIL() << s->problem;
        }
    }

    static std::vector<xcb_window_t> clientList() {
        const char name[] = "_NET_CLIENT_LIST";
        auto* atom =
            xcb_intern_atom_reply(s->c, xcb_intern_atom(s->c, 0, sizeof name - 1, name), nullptr);
        std::vector<xcb_window_t> out;
        if (!atom) return out;
        auto* r = xcb_get_property_reply(
            s->c, xcb_get_property(s->c, 0, s->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024),
            nullptr);
        if (r) {
            const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            out.assign(w, w + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        std::free(atom);
        return out;
    }
    static uint8_t mapState(xcb_window_t w) {
        auto* a =
            xcb_get_window_attributes_reply(s->c, xcb_get_window_attributes(s->c, w), nullptr);
        const uint8_t state = a ? a->map_state : uint8_t(XCB_MAP_STATE_UNMAPPED);
        std::free(a);
        return state;
    }
    static int shapeRectangles(xcb_shape_kind_t kind, xcb_window_t window = 0) {
        auto* r = xcb_shape_get_rectangles_reply(
            s->c, xcb_shape_get_rectangles(s->c, window ? window : s->overlayWindow, kind),
            nullptr);
        const int n = r ? r->rectangles_len : -1;
        std::free(r);
        return n;
    }
};
Shared* X11OverlayTest::s = nullptr;

TEST_F(X11OverlayTest, NoWindowManagerHoldsItAndItTakesNoInput) {
    auto* a = xcb_get_window_attributes_reply(
        s->c, xcb_get_window_attributes(s->c, s->overlayWindow), nullptr);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->override_redirect) << "override-redirect: never framed";
    EXPECT_EQ(a->map_state, XCB_MAP_STATE_VIEWABLE);
    std::free(a);
    // A direct child of the root, not reparented into a frame.
    auto* tree = xcb_query_tree_reply(s->c, xcb_query_tree(s->c, s->overlayWindow), nullptr);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->parent, s->root);
    std::free(tree);
    // Taskbars and pagers list the window manager's clients: the GTK window, not the overlay.
    const auto clients = clientList();
    EXPECT_NE(std::find(clients.begin(), clients.end(), s->gtkWindow), clients.end());
    EXPECT_EQ(std::find(clients.begin(), clients.end(), s->overlayWindow), clients.end());
    EXPECT_EQ(shapeRectangles(XCB_SHAPE_SK_INPUT), 0) << "the input shape is empty";
    EXPECT_TRUE(s->shaped) << "no compositor runs here";
    EXPECT_GT(shapeRectangles(XCB_SHAPE_SK_BOUNDING), 1) << "cut to the drawing";
}

TEST_F(X11OverlayTest, AClickOnTheOverlayReachesTheWindowBelow) {
    // The point is the cursor's tip: the overlay is drawn right there.
    const int from = s->gtk->lines().size();
    ASSERT_EQ(s->server->run("xdotool", {"mousemove", QString::number(s->tip.x()),
                                         QString::number(s->tip.y()), "click", "1"}),
              0);
    EXPECT_FALSE(s->gtk->waitFor(QRegularExpression("^clicked$"), 5000, from).isEmpty())
        << s->gtk->lines().mid(from).join('\n').toStdString();
    s->server->run("xdotool", {"mousemove", "5", "5"});
}

TEST_F(X11OverlayTest, ItStaysOnEveryWorkspace) {
    ASSERT_EQ(s->server->run("xdotool", {"set_desktop", "1"}), 0);
    QTest::qWait(200);
    EXPECT_NE(mapState(s->gtkWindow), XCB_MAP_STATE_VIEWABLE) << "the workspace did change";
    EXPECT_EQ(mapState(s->overlayWindow), XCB_MAP_STATE_VIEWABLE);
    ASSERT_EQ(s->server->run("xdotool", {"set_desktop", "0"}), 0);
    QTest::qWait(200);
    EXPECT_EQ(mapState(s->gtkWindow), XCB_MAP_STATE_VIEWABLE);
}

TEST_F(X11OverlayTest, WithoutACompositorOnlyTheDrawingShows) {
    ASSERT_FALSE(s->before.isNull());
    ASSERT_FALSE(s->after.isNull());
    const QRect frame = s->frame.intersected(s->after.rect());
    ASSERT_FALSE(frame.isEmpty());
    int changed = 0;
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x)
            changed += s->before.pixel(x, y) != s->after.pixel(x, y);
    // A box (black or any colour) would change the whole frame; the arrow and tag a part.
    EXPECT_GT(changed, 0);
    EXPECT_LT(changed, frame.width() * frame.height() / 2)
        << changed << " of " << frame.width() * frame.height() << " pixels changed";
    for (QPoint corner :
         {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
        EXPECT_EQ(s->before.pixel(corner), s->after.pixel(corner))
            << corner.x() << "," << corner.y();
    EXPECT_NE(s->before.pixel(s->tip + QPoint(2, 8)), s->after.pixel(s->tip + QPoint(2, 8)))
        << "the arrow is drawn at the tip";
}

TEST_F(X11OverlayTest, UnderACompositorTheWindowIsLeftWhole) {
    // Stand in for a compositor: own the selection that announces one on screen 0.
    const char name[] = "_NET_WM_CM_S0";
    auto* atom =
        xcb_intern_atom_reply(s->c, xcb_intern_atom(s->c, 0, sizeof name - 1, name), nullptr);
    ASSERT_TRUE(atom);
    const xcb_window_t owner = xcb_generate_id(s->c);
    xcb_create_window(s->c, XCB_COPY_FROM_PARENT, owner, s->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(s->c, owner, atom->atom, XCB_CURRENT_TIME);
    // A round trip, so the selection is owned before the overlay asks.
    std::free(xcb_get_input_focus_reply(s->c, xcb_get_input_focus(s->c), nullptr));

    Shown composited = showOverlay(QPoint(800, 500));
    ASSERT_TRUE(composited.process) << composited.output;
    EXPECT_FALSE(composited.shaped);
    EXPECT_EQ(shapeRectangles(XCB_SHAPE_SK_BOUNDING, composited.window), 1);
    EXPECT_EQ(shapeRectangles(XCB_SHAPE_SK_INPUT, composited.window), 0)
        << "clicks still pass through";

    xcb_destroy_window(s->c, owner); // gives the selection up
    xcb_flush(s->c);
    std::free(atom);
}

} // namespace
