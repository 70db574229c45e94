#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lark {

// The system's sleep, wake, lock and session notices, from logind over the system bus:
// PrepareForSleep on the manager, Lock, Unlock and the Active and LockedHint properties of the
// program's own session. Desktops that lock through their screen saver only set LockedHint,
// others only send Lock and Unlock, some do both: a hint that repeats a signal is not told
// again.
// Without a system bus (containers, CI) nothing arrives; that is said once in the log and
// the program runs on.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    // `bus` is the system bus in the program; tests hand in a private bus.
    explicit SystemEvents(QDBusConnection bus, QObject* parent = nullptr);

    // Subscribes. `sessionPath` empty: the program's own session as logind names it (by pid,
    // then by XDG_SESSION_ID). False when the bus is not connected.
    bool start(const QString& sessionPath = {});
    QString sessionPath() const { return session_; }

    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kManagerPath = "/org/freedesktop/login1";
    static constexpr const char* kManager = "org.freedesktop.login1.Manager";
    static constexpr const char* kSession = "org.freedesktop.login1.Session";

signals:
    void willSleep(const QString& reason);
    void woke();
    void locked();
    void unlocked();
    void sessionResigned(const QString& reason);
    void sessionActive();

private slots:
    void onPrepareForSleep(bool starting);
    void onLock();
    void onUnlock();
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated);

private:
    QString findSession() const;
    void setLocked(bool locked);

    QDBusConnection bus_;
    QString session_;
    bool locked_ = false;
};

} // namespace lark
