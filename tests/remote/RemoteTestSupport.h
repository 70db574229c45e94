#pragma once
// A running phone remote on the simulated desktop, listening on loopback ports the system
// picks, and the helpers that drive real sockets against the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "engine/Color.h"
#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"
#include "remote/Remote.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

namespace lark::test {

class RemoteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        desk.addDisplay({.id = 1, .bounds = {0, 0, 1440, 900}});
        Screens::invalidateDisplays();
        Injector::resetForTesting();
    }
    void TearDown() override {
        remote.reset();
        pump([] { return false; }, 50);
    }

    // The remote listening on 127.0.0.1.
    Remote& started(Config config = {}) {
        remote = std::make_unique<Remote>(hub, config, typing,
                                          Remote::Listen{QHostAddress::LocalHost, 0, 0});
        remote->onChange = [this] { ++changes; };
        remote->start();
        return *remote;
    }

    // Runs Qt's event loop and the work due now on the main queue until `done` holds or
    // `ms` milliseconds of real time have passed. Returns done().
    bool pump(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            desk.drain();
            if (done()) return true;
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // What a running event loop does between events.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Runs a program to its end without blocking the servers of this thread.
    struct Run {
        int exitCode = -1;
        QByteArray out, err;
    };
    Run run(const QString& program, const QStringList& args, int ms = 20000) {
        QProcess p;
        p.start(program, args);
        Run r;
        if (!p.waitForStarted(5000)) return r;
        pump([&] { return p.state() == QProcess::NotRunning; }, ms);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
            return r;
        }
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

    int logged(const QString& line) {
        logFlush();
        return QString::fromUtf8(readAll(Config::dir() + "/larkspindle.log")).count(line);
    }

    sim::SimDesktop desk;
    CursorHub hub;
    TypeQueue typing;
    std::unique_ptr<Remote> remote;
    int changes = 0;
};

} // namespace lark::test
