// Nine cursor overlays moving at 60 Hz on Xvfb with openbox and 30 windows, with what the
// program runs beside them on X11 (the overlays kept on top, the window list kept current):
//   x11-cursor-move-us                     this process's processor time per overlay move
//   x11-server-cpu-percent-9-cursors-60hz  the X server's processor time meanwhile
//   x11-server-cpu-percent-idle            the X server's, the overlays standing still
//   x11-server-cpu-percent-floor           the X server's for nine bare windows of the same
//                                          shape moving the same way, that nobody of ours
//                                          watches: what no program can go below
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "Bench.h"
#include "engine/cursors/CursorOverlay.h"
#include "engine/cursors/X11OverlayMoves.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11OverlayStack.h"
#include "platform/sim/SimDesktop.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;

namespace {

// Counts the paints of the windows it watches.
struct PaintCount : QObject {
    long paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

double processSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, in seconds; negative when it cannot be read.
double otherSeconds(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    test::XServer x(true);
    if (!x.running()) {
        std::fprintf(stderr, "overlay bench: no X server: %s\n", x.error().c_str());
        return 0;
    }
    QStringList specs;
    for (int i = 0; i < 30; ++i)
        specs << QStringLiteral("w%1:normal:%2,%3,300x220").arg(i).arg(30 * i).arg(18 * i);
    qputenv("DISPLAY", x.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    test::TargetProcess windows(LARK_XWINDOWS, specs, x.environment());
    if (windows.waitFor(QRegularExpression("^ready"), 30000).isEmpty()) {
        std::fprintf(stderr, "overlay bench: the windows did not open\n");
        return 0;
    }
    sim::SimDesktop settings; // the engine's settings and timers; the windows are real
    auto desk = host::X11Desktop::open(x.display().constData());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!desk || !x11 || !x11->connection()) {
        std::fprintf(stderr, "overlay bench: not on X11\n");
        return 0;
    }
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    auto stack = std::make_unique<host::X11OverlayStack>(*desk, setup->resource_id_base,
                                                         setup->resource_id_mask);

    constexpr int kCursors = 9;
    std::vector<std::unique_ptr<CursorOverlay>> overlays;
    for (int i = 0; i < kCursors; ++i) {
        overlays.push_back(std::make_unique<CursorOverlay>(QColor::fromHsv(40 * i, 200, 230),
                                                           QStringLiteral("Cursor %1").arg(i + 1)));
        overlays.back()->moveTo({200.0 + 90 * i, 300});
        if (qEnvironmentVariableIsSet("LARK_BENCH_UNSHAPED"))
            overlays.back()->view().setShaped(false);
    }
    for (auto& o : overlays)
        if (!QTest::qWaitForWindowExposed(&o->window(), 10000))
            std::fprintf(stderr, "overlay bench: an overlay was not shown\n");
    desk->windows();
    QTest::qWait(1000);
    PaintCount paints;
    for (auto& o : overlays)
        o->window().installEventFilter(&paints);

    const pid_t server = x.serverPid();
    auto measure = [&](bool moving, double seconds, long* moves) {
        long n = 0;
        int tick = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!moving) return;
            ++tick;
            for (int i = 0; i < kCursors; ++i) {
                const double a = tick * 0.05 + i * 0.7;
                overlays[size_t(i)]->moveTo(
                    {640 + 420 * std::cos(a) * (0.4 + 0.06 * i), 400 + 300 * std::sin(a)});
                ++n;
            }
        });
        timer.start(1000 / 60);
        const double cpu0 = processSeconds(), x0 = otherSeconds(server);
        QElapsedTimer wall;
        wall.start();
        // The program's own loop: QTest::qWait sleeps between its passes, which would hold
        // back whatever the overlays leave for the loop's next pass.
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processSeconds() - cpu0, xs = otherSeconds(server) - x0;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        timer.stop();
        if (moves) *moves = n;
        return std::pair<double, double>{cpu, xs >= 0 ? xs / elapsed * 100 : -1};
    };
    measure(true, 2, nullptr); // warm
    const auto idle = measure(false, 5, nullptr);
    long moves = 0;
    const long paintsBefore = paints.paints;
    X11OverlayMoves* mover = X11OverlayMoves::instance();
    const qint64 sentBefore = mover ? mover->sent() : 0;
    const auto moving = measure(true, 10, &moves);
    std::fprintf(stderr, "overlay bench: %ld paints while moving\n", paints.paints - paintsBefore);
    if (!moves) {
        std::fprintf(stderr, "overlay bench: nothing moved\n");
        return 0;
    }
    // Moves that came within one screen frame of each other go out as one.
    std::fprintf(
        stderr, "overlay bench: %ld moves, %lld sent to the server; %lld whole window-list reads\n",
        moves, static_cast<long long>(mover ? mover->sent() - sentBefore : -1),
        static_cast<long long>(desk->wholeReads()));
    bench::print("x11-cursor-move-us", moving.first / double(moves) * 1e6, "us");
    bench::print("x11-server-cpu-percent-9-cursors-60hz", moving.second, "%");
    bench::print("x11-server-cpu-percent-idle", idle.second, "%");

    // The floor: the server's own work for nine windows of the overlays' kind (their visual,
    // size and shape, override-redirect, taking no input) moved the same way at 60 Hz by a
    // client that only moves them, with none of our connections watching the root.
    xcb_connection_t* qc = x11->connection();
    const xcb_window_t model = xcb_window_t(overlays[0]->window().winId());
    auto* attributes =
        xcb_get_window_attributes_reply(qc, xcb_get_window_attributes(qc, model), nullptr);
    auto* geometry = xcb_get_geometry_reply(qc, xcb_get_geometry(qc, model), nullptr);
    auto* shape = xcb_shape_get_rectangles_reply(
        qc, xcb_shape_get_rectangles(qc, model, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!attributes || !geometry || !shape) {
        std::fprintf(stderr, "overlay bench: the overlay's kind could not be read\n");
        return 0;
    }
    std::vector<xcb_rectangle_t> rects(xcb_shape_get_rectangles_rectangles(shape),
                                       xcb_shape_get_rectangles_rectangles(shape) +
                                           xcb_shape_get_rectangles_rectangles_length(shape));
    for (auto& o : overlays)
        o->window().hide();
    stack.reset();
    desk.reset();
    xcb_connection_t* bare = xcb_connect(x.display().constData(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(bare)).data;
    const xcb_colormap_t colormap = xcb_generate_id(bare);
    xcb_create_colormap(bare, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, attributes->visual);
    std::vector<xcb_window_t> bareWindows;
    for (int i = 0; i < kCursors; ++i) {
        const xcb_window_t w = xcb_generate_id(bare);
        const uint32_t values[] = {0, 0, 1, colormap}; // background, border, override, colormap
        xcb_create_window(
            bare, geometry->depth, w, screen->root, int16_t(200 + 90 * i), 300, geometry->width,
            geometry->height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, attributes->visual,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
            values);
        xcb_shape_rectangles(bare, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, 0, w, 0, 0,
                             uint32_t(rects.size()), rects.data());
        xcb_shape_rectangles(bare, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, 0, w, 0, 0, 0, nullptr);
        xcb_map_window(bare, w);
        bareWindows.push_back(w);
    }
    std::free(xcb_get_input_focus_reply(bare, xcb_get_input_focus(bare), nullptr));
    std::free(attributes);
    std::free(geometry);
    std::free(shape);
    QTest::qWait(1000);
    auto floor = [&](double seconds) {
        int tick = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++tick;
            for (int i = 0; i < kCursors; ++i) {
                const double a = tick * 0.05 + i * 0.7;
                const int32_t at[] = {int32_t(640 + 420 * std::cos(a) * (0.4 + 0.06 * i)),
                                      int32_t(400 + 300 * std::sin(a))};
                xcb_configure_window(bare, bareWindows[size_t(i)],
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
            }
            xcb_flush(bare);
        });
        timer.start(1000 / 60);
        const double x0 = otherSeconds(server);
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double xs = otherSeconds(server) - x0;
        return xs >= 0 ? xs / (double(wall.nsecsElapsed()) / 1e9) * 100 : -1;
    };
    floor(2); // warm
    bench::print("x11-server-cpu-percent-floor", floor(10), "%");
    xcb_disconnect(bare);
    return 0;
}
