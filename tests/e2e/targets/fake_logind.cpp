// The login manager's part a program asks on the system bus, on a bus of the test's own
// (DBUS_SYSTEM_BUS_ADDRESS): which session a process is in. The program then listens for that
// session's Lock and Unlock, which the test sends itself (dbus-send). Prints "ready" once it
// holds the manager's name.
#include <cstdio>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QObject>

class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusObjectPath GetSessionByPID(uint) { return session(); }
    QDBusObjectPath GetSession(const QString&) { return session(); }

private:
    static QDBusObjectPath session() {
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/test"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "the manager's name is taken or no bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_logind.moc"
