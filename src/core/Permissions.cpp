#include "core/Permissions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include "engine/Log.h"

namespace lark {

namespace {
// The accessibility service may be started by the bus on this call.
constexpr int kBusStartMs = 3000;
} // namespace

bool Permissions::switchOnAccessibility() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log(QStringLiteral("접근성 켜기 실패: 세션 버스 없음"));
        return false;
    }
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = bus.call(set, QDBus::Block, kBusStartMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        log(QStringLiteral("접근성 켜기 실패: ") + reply.errorMessage());
        return false;
    }
    log(QStringLiteral("세션 접근성 켬"));
    return true;
}

void Permissions::open(const QString& anchor) {
    if (anchor == QLatin1String(kAccessibility)) {
        switchOnAccessibility();
        return;
    }
    log(QStringLiteral("권한 설정 화면 없음 anchor=") + anchor);
}

} // namespace lark
