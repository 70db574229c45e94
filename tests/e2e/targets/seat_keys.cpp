// The user's keyboard in a GNOME Wayland session (mutter headless): keys pressed on the seat
// through mutter's remote-desktop service on the session bus, so they reach whichever window
// has the keyboard focus, as a person's typing does. Reads lines from standard input and types
// each one (ASCII, then Return), printing "typed" once mutter has taken every key of it.
// Prints "ready" once its session runs; the session lasts as long as this process.
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
constexpr unsigned kReturn = 0xff0d;

bool press(QDBusInterface& session, unsigned keysym) {
    for (const bool down : {true, false}) {
        const QDBusMessage reply =
            session.call(QStringLiteral("NotifyKeyboardKeysym"), keysym, down);
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "key %#x: %s\n", keysym, qPrintable(reply.errorMessage()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface desktop(kService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService,
                           bus);
    const QDBusReply<QDBusObjectPath> made = desktop.call(QStringLiteral("CreateSession"));
    if (!made.isValid()) {
        std::fprintf(stderr, "no remote-desktop session: %s\n", qPrintable(made.error().message()));
        return 1;
    }
    QDBusInterface session(kService, made.value().path(), kService + QStringLiteral(".Session"),
                           bus);
    const QDBusMessage started = session.call(QStringLiteral("Start"));
    if (started.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "the session did not start: %s\n", qPrintable(started.errorMessage()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        for (const unsigned char c : line)
            if (c < 0x20 || c > 0x7e || !press(session, c)) return 1;
        if (!press(session, kReturn)) return 1;
        std::printf("typed\n");
        std::fflush(stdout);
    }
    session.call(QStringLiteral("Stop"));
    return 0;
}
