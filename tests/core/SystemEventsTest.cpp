// The system notices over a private message bus of the test's own, with a fake logind
// sending the signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include "core/SystemEvents.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;

namespace {

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("lark-test-listener");
        QDBusConnection::disconnectFromBus("lark-test-sender");
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(2000);
        }
    }
    void send(const QString& path, const QString& interface, const QString& name,
              const QVariantList& args) {
        QDBusConnection sender = QDBusConnection::connectToBus(address, "lark-test-sender");
        QDBusMessage m = QDBusMessage::createSignal(path, interface, name);
        m.setArguments(args);
        ASSERT_TRUE(sender.send(m));
    }
    static void pump(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    sim::SimDesktop desk;
    QProcess daemon;
    QString address;
};

} // namespace

TEST_F(PrivateBus, SleepWakeLockAndSessionNoticesArrive) {
    const QString session = "/org/freedesktop/login1/session/_31";
    SystemEvents events(QDBusConnection::connectToBus(address, "lark-test-listener"));
    ASSERT_TRUE(events.start(session));
    QStringList seen;
    QObject::connect(&events, &SystemEvents::willSleep,
                     [&](const QString& r) { seen << "sleep:" + r; });
    QObject::connect(&events, &SystemEvents::woke, [&] { seen << "wake"; });
    QObject::connect(&events, &SystemEvents::locked, [&] { seen << "lock"; });
    QObject::connect(&events, &SystemEvents::unlocked, [&] { seen << "unlock"; });
    QObject::connect(&events, &SystemEvents::sessionResigned,
                     [&](const QString& r) { seen << "resigned:" + r; });
    QObject::connect(&events, &SystemEvents::sessionActive, [&] { seen << "active"; });

    send(SystemEvents::kManagerPath, SystemEvents::kManager, "PrepareForSleep", {true});
    send(SystemEvents::kManagerPath, SystemEvents::kManager, "PrepareForSleep", {false});
    send(session, SystemEvents::kSession, "Lock", {});
    // Another user's session locking is not ours.
    send("/org/freedesktop/login1/session/_32", SystemEvents::kSession, "Lock", {});
    send(session, SystemEvents::kSession, "Unlock", {});
    const QVariantMap inactive{{"Active", false}}, active{{"Active", true}}, other{{"Idle", true}};
    send(session, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {QString(SystemEvents::kSession), inactive, QStringList()});
    send(session, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {QString(SystemEvents::kSession), other, QStringList()});
    send(session, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         {QString(SystemEvents::kSession), active, QStringList()});
    pump([&] { return seen.size() >= 6; });
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) // anything more would show up now
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(seen, (QStringList{"sleep:PrepareForSleep", "wake", "lock", "unlock",
                                 "resigned:SessionInactive", "active"}));
}

// Desktops that lock through a screen saver only set the session's LockedHint; others send
// Lock and Unlock, and some do both. Each lock and unlock is told once.
TEST_F(PrivateBus, TheLockedHintLocksAndUnlocksLikeTheSignals) {
    const QString session = "/org/freedesktop/login1/session/_31";
    SystemEvents events(QDBusConnection::connectToBus(address, "lark-test-listener"));
    ASSERT_TRUE(events.start(session));
    QStringList seen;
    QObject::connect(&events, &SystemEvents::locked, [&] { seen << "lock"; });
    QObject::connect(&events, &SystemEvents::unlocked, [&] { seen << "unlock"; });
    auto hint = [&](bool locked, const QString& path) {
        send(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             {QString(SystemEvents::kSession), QVariantMap{{"LockedHint", locked}}, QStringList()});
    };
    const QString other = "/org/freedesktop/login1/session/_32";
    const struct {
        const char* name;
        std::function<void()> send;
        QStringList told;
    } cases[] = {
        {"a screen saver sets and clears the hint",
         [&] {
             hint(true, session);
             hint(false, session);
         },
         {"lock", "unlock"}},
        {"the signal and then the hint lock once",
         [&] {
             send(session, SystemEvents::kSession, "Lock", {});
             hint(true, session);
             hint(false, session);
         },
         {"lock", "unlock"}},
        {"the hint repeated tells nothing more",
         [&] {
             hint(true, session);
             hint(true, session);
             send(session, SystemEvents::kSession, "Unlock", {});
             hint(false, session);
         },
         {"lock", "unlock"}},
        {"another session's hint is not ours",
         [&] {
             hint(true, other);
             hint(false, other);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        c.send();
        pump([&] { return seen.size() >= c.told.size() && !c.told.isEmpty(); });
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 200) // anything more would show up now
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(seen, c.told);
    }
}

TEST(SystemEvents, WithoutABusTheProgramRunsOn) {
    sim::SimDesktop desk;
    SystemEvents events(QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "lark-none"));
    EXPECT_FALSE(events.start());
    QDBusConnection::disconnectFromBus("lark-none");
}
