#include "core/SystemEvents.h"

#include <unistd.h>

#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

#include "engine/Log.h"

namespace lark {

SystemEvents::SystemEvents(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

QString SystemEvents::findSession() const {
    QDBusInterface manager(QLatin1String(kService), QLatin1String(kManagerPath),
                           QLatin1String(kManager), bus_);
    manager.setTimeout(1000);
    QDBusReply<QDBusObjectPath> byPid =
        manager.call(QStringLiteral("GetSessionByPID"), static_cast<quint32>(::getpid()));
    if (byPid.isValid()) return byPid.value().path();
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (!id.isEmpty()) {
        QDBusReply<QDBusObjectPath> byId = manager.call(QStringLiteral("GetSession"), id);
        if (byId.isValid()) return byId.value().path();
    }
    return {};
}

bool SystemEvents::start(const QString& sessionPath) {
    if (!bus_.isConnected()) {
        log(QStringLiteral("시스템 버스 없음: 잠자기·잠금 알림 없이 실행"));
        return false;
    }
    bus_.connect(QString(), QLatin1String(kManagerPath), QLatin1String(kManager),
                 QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    session_ = sessionPath.isEmpty() ? findSession() : sessionPath;
    if (session_.isEmpty()) {
        log(QStringLiteral("로그인 세션을 찾지 못함: 잠금 알림 없이 실행"));
        return true;
    }
    bus_.connect(QString(), session_, QLatin1String(kSession), QStringLiteral("Lock"), this,
                 SLOT(onLock()));
    bus_.connect(QString(), session_, QLatin1String(kSession), QStringLiteral("Unlock"), this,
                 SLOT(onUnlock()));
    bus_.connect(QString(), session_, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    return true;
}

void SystemEvents::onPrepareForSleep(bool starting) {
    if (starting)
        emit willSleep(QStringLiteral("PrepareForSleep"));
    else
        emit woke();
}

// The hint says how the session stands, so only a change of it is news. Lock and Unlock are
// requests that logind passes on: each is told, also to a desktop that never sets the hint.
void SystemEvents::setLocked(bool locked) {
    if (locked == locked_) return;
    locked_ = locked;
    if (locked)
        emit this->locked();
    else
        emit unlocked();
}

void SystemEvents::onLock() {
    locked_ = true;
    emit locked();
}

void SystemEvents::onUnlock() {
    locked_ = false;
    emit unlocked();
}

void SystemEvents::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList&) {
    if (interface != QLatin1String(kSession)) return;
    if (const auto hint = changed.find(QStringLiteral("LockedHint")); hint != changed.end())
        setLocked(hint->toBool());
    const auto it = changed.find(QStringLiteral("Active"));
    if (it == changed.end()) return;
    if (it->toBool())
        emit sessionActive();
    else
        emit sessionResigned(QStringLiteral("SessionInactive"));
}

} // namespace lark
