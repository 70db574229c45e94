#include "platform/host/session/HostScreenDetails.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

#include "platform/host/session/HostDisplays.h"

namespace lark::host {

namespace {

struct Screen {
    uint32_t id;
    QScreen* screen;
};

// Qt's screens with the ids the display list gives them.
std::vector<Screen> screensWithIds() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const QList<QScreen*> list = QGuiApplication::screens();
    std::vector<MonitorFacts> facts;
    for (QScreen* s : list) {
        const QRect g = s->geometry();
        facts.push_back(
            {s->name().trimmed(), s->serialNumber().trimmed(), s->model().trimmed(),
             Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}});
    }
    const auto ids = identifyDisplays(facts);
    std::vector<Screen> out;
    for (qsizetype i = 0; i < list.size(); ++i)
        out.push_back({ids[static_cast<size_t>(i)].id, list[i]});
    return out;
}

} // namespace

std::optional<uint32_t> HostScreenDetails::mainDisplay() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (const Screen& s : screensWithIds())
        if (s.screen == primary) return s.id;
    return std::nullopt;
}

std::optional<Size> HostScreenDetails::pixelSize(uint32_t displayId) const {
    for (const Screen& s : screensWithIds()) {
        if (s.id != displayId) continue;
        const QSize size = s.screen->size();
        const double ratio = s.screen->devicePixelRatio();
        return Size{std::round(size.width() * ratio), std::round(size.height() * ratio)};
    }
    return std::nullopt;
}

} // namespace lark::host
