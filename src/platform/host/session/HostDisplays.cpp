#include "platform/host/session/HostDisplays.h"

#include <set>

#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

namespace lark::host {

using platform::DisplayInfo;
using platform::ScreenInfo;

namespace {

// The name space of the program's display uuids (a fixed random uuid of our own).
const QUuid kDisplayNamespace(QStringLiteral("f84fe061-ae4e-44f7-a99a-e9627b2d2ee6"));

std::vector<MonitorFacts> connectedMonitors() {
    std::vector<MonitorFacts> out;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        out.push_back({s->name().trimmed(), s->serialNumber().trimmed(), s->model().trimmed(),
                       Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}});
    }
    return out;
}

QString keyOf(const MonitorFacts& m) {
    if (m.serial.isEmpty()) return QStringLiteral("connector:") + m.connector;
    return QStringLiteral("connector:") + m.connector + QStringLiteral("/serial:") + m.serial;
}

} // namespace

std::vector<DisplayInfo> identifyDisplays(const std::vector<MonitorFacts>& monitors) {
    std::vector<DisplayInfo> out;
    std::set<QString> keys;
    std::set<uint32_t> ids;
    for (const MonitorFacts& m : monitors) {
        QString key = keyOf(m);
        // Two screens that tell the same (no connector names, a cloned serial) are still
        // two displays.
        for (int n = 2; !keys.insert(key).second; ++n)
            key = keyOf(m) + QStringLiteral("#") + QString::number(n);
        const QUuid uuid = QUuid::createUuidV5(kDisplayNamespace, key);
        uint32_t id = uuid.data1;
        while (id == 0 || !ids.insert(id).second)
            ++id;
        out.push_back({id, uuid.toString(QUuid::WithoutBraces).toUpper(), m.bounds});
    }
    return out;
}

std::vector<ScreenInfo> nameDisplays(const std::vector<MonitorFacts>& monitors) {
    const auto displays = identifyDisplays(monitors);
    std::vector<ScreenInfo> out;
    for (size_t i = 0; i < monitors.size(); ++i) {
        QString name = monitors[i].model;
        if (name.isEmpty()) name = monitors[i].connector;
        // Without a name the display goes unnamed, and the engine gives it its own.
        if (!name.isEmpty()) out.push_back({displays[i].id, name});
    }
    return out;
}

std::vector<DisplayInfo> ScreenDisplays::activeDisplays() const {
    return identifyDisplays(connectedMonitors());
}

std::vector<ScreenInfo> ScreenDisplays::screens() const {
    return nameDisplays(connectedMonitors());
}

} // namespace lark::host
