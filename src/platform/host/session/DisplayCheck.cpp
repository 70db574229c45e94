#include "platform/host/session/DisplayCheck.h"

#include <cstring>
#include <QList>
#include <xcb/xcb.h>

namespace lark::host {

namespace {

// The value of a Qt option given as "-name value" or "--name value" or "-name=value".
std::optional<QByteArray> optionValue(int argc, char** argv, const char* name) {
    const QByteArray single = QByteArray("-") + name;
    const QByteArray dashed = QByteArray("--") + name;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if ((arg == single || arg == dashed) && i + 1 < argc) return QByteArray(argv[i + 1]);
        if (arg.startsWith(single + '=')) return arg.mid(single.size() + 1);
        if (arg.startsWith(dashed + '=')) return arg.mid(dashed.size() + 1);
    }
    return std::nullopt;
}

} // namespace

QByteArray chosenPlatform(int argc, char** argv) {
    if (auto v = optionValue(argc, argv, "platform")) return *v;
    const QByteArray env = qgetenv("QT_QPA_PLATFORM");
    if (!env.isEmpty()) return env;
    // In a Wayland session Qt may pick its Wayland plugin on its own.
    if (waylandSession()) return {};
    return QByteArrayLiteral("xcb");
}

QByteArray chosenDisplay(int argc, char** argv) {
    if (auto v = optionValue(argc, argv, "display")) return *v;
    return qgetenv("DISPLAY");
}

bool waylandSession() {
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

namespace {

bool displayOpens(const QByteArray& display) {
    if (display.isEmpty()) return false;
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

} // namespace

QByteArray xwaylandPlatform(int argc, char** argv) {
    if (!waylandSession() || optionValue(argc, argv, "platform")) return {};
    const QByteArray env = qgetenv("QT_QPA_PLATFORM");
    if (!env.isEmpty() && !env.startsWith("wayland")) return {};
    if (!displayOpens(chosenDisplay(argc, argv))) return {};
    return QByteArrayLiteral("xcb");
}

bool environmentDisplayOpens() {
    return displayOpens(qgetenv("DISPLAY"));
}

platform::SessionKind sessionKindOf(const QString& platformName, bool waylandSession,
                                    bool xDisplayOpens) {
    using platform::SessionKind;
    if (platformName == QLatin1String("xcb"))
        return waylandSession ? SessionKind::xwayland : SessionKind::x11;
    if (platformName.startsWith(QLatin1String("wayland")))
        return xDisplayOpens ? SessionKind::waylandByOption : SessionKind::wayland;
    return SessionKind::none;
}

std::optional<QString> unopenableDisplay(int argc, char** argv) {
    const QByteArray platform = chosenPlatform(argc, argv);
    // "xcb:option=value" is still X11; "xcb;offscreen" lets Qt fall back by itself.
    if (platform.contains(';') || platform.split(':').value(0) != "xcb") return std::nullopt;
    const QByteArray display = chosenDisplay(argc, argv);
    const char* hint = "; set DISPLAY to a running X server, or QT_QPA_PLATFORM=offscreen "
                       "to run without a screen";
    if (display.isEmpty())
        return QStringLiteral("larkspindle: cannot open a display: DISPLAY is not set") +
               QLatin1String(hint);
    if (displayOpens(display)) return std::nullopt;
    return QStringLiteral("larkspindle: cannot open the display \"%1\"")
               .arg(QString::fromLocal8Bit(display)) +
           QLatin1String(hint);
}

} // namespace lark::host
