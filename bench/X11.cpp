// Figures of the X11 desktop on a private Xvfb with openbox: the window list with 30 windows,
// and a click posted to a Qt window beside the same click made by xdotool.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>

#include "Bench.h"
#include "platform/Events.h"
#include "platform/host/x11/X11Desktop.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using namespace lark::platform;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::XServer x(true);
    if (!x.running()) {
        std::fprintf(stderr, "bench: no X server: %s\n", x.error().c_str());
        return 0;
    }
    QStringList specs;
    for (int i = 0; i < 30; ++i)
        specs << QStringLiteral("w%1:normal:%2,%3,200x150").arg(i).arg(20 * i).arg(15 * i);
    test::TargetProcess windows(LARK_XWINDOWS, specs, x.environment());
    if (windows.waitFor(QRegularExpression("^ready"), 20000).isEmpty()) return 0;
    auto desk = host::X11Desktop::open(x.display().constData());
    if (!desk) return 0;
    const size_t listed = desk->onScreenWindows().value_or(std::vector<WindowInfo>{}).size();
    const double listNs = bench::medianNs([&] { desk->onScreenWindows(); }, 200);
    std::fprintf(stderr, "bench: %zu windows listed\n", listed);
    bench::print("x11-window-list-ms", listNs / 1e6, "ms");

    QProcessEnvironment env = x.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    test::TargetProcess target(LARK_QT_TARGET, {"BenchTarget"}, env);
    const QString ready = target.waitFor(QRegularExpression("^ready "), 20000);
    if (ready.isEmpty()) return 0;
    const QStringList parts = ready.split(' ');
    const uint32_t wid = parts.value(1).toUInt();
    const QStringList pad = parts.value(2).mid(4).split(',');
    const Point at{pad.value(0).toDouble() + 40, pad.value(1).toDouble() + 40};
    auto post = [&](EventType type) {
        Event e = makeMouseEvent(SourceState::privateState, type, at, 0);
        e.setField(field::windowNumber, wid);
        e.setField(field::mouseClickState, 1);
        desk->postToPid(int32_t(target.pid()), e);
    };
    const double clickNs = bench::medianNs(
        [&] {
            post(EventType::leftMouseDown);
            post(EventType::leftMouseUp);
            desk->sync();
        },
        200);
    bench::print("x11-click-post-us", clickNs / 1e3, "us");

    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        std::fprintf(stderr, "bench: xdotool is not installed\n");
        return 0;
    }
    std::vector<double> xdotool;
    for (int i = 0; i < 20; ++i) {
        QProcess p;
        p.setProcessEnvironment(x.environment());
        QElapsedTimer t;
        t.start();
        p.start("xdotool",
                {"mousemove", "--window", QString::number(wid), "40", "40", "click", "1"});
        p.waitForFinished(10000);
        xdotool.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    bench::print("xdotool-click-us", bench::median(xdotool), "us");
    return 0;
}
