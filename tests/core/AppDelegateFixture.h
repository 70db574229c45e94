#pragma once
// A simulated desktop with one display, Mail's window and an external mouse, and the whole
// core built on it in-process: the delegate (agent server on a free port, no system bus)
// and a bridge of the test's own.
#include <gtest/gtest.h>
#include <memory>

#include <QCoreApplication>
#include <QStringList>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "core/EngineBridge.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

namespace lark::test {

constexpr int32_t kMailPid = 412;

// The log's messages (the time stamp cut off), in order.
inline QStringList logMessages() {
    logFlush();
    QStringList out;
    const QString text = QString::fromUtf8(readAll(Config::dir() + "/larkspindle.log"));
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        out << line.section(' ', 1);
    return out;
}

inline int logCount(const QString& message) {
    return static_cast<int>(logMessages().count(message));
}

inline void setDefault(const QString& key, const QJsonValue& value) {
    platform::defaults().setValue(key, value);
}

class DelegateFixture : public ::testing::Test {
public:
    DelegateFixture() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "D1", "Studio"});
        Screens::invalidateDisplays();
        desk.addProcess(kMailPid, "Mail");
        desk.addWindow(kMailPid, {77, 0, {100, 100, 800, 600}, "Inbox"});
        bridge.checkForUpdates = [this](bool autoUpdate) { checks.push_back(autoUpdate); };
        bridge.installation = [] { return InstallKind::notInstalled; };
    }
    ~DelegateFixture() override {
        bridge.detach();
        delegate.reset();
    }

    AppDelegate& make() {
        AppDelegate::Options o;
        o.agentPort = agentPort;
        o.agentKeyPath = agentKeyPath;
        o.systemBus = false;
        o.bridge = &bridge;
        o.remoteListen = remoteListen;
        delegate = std::make_unique<AppDelegate>(o);
        return *delegate;
    }
    AppDelegate& launch() {
        make().finishLaunching();
        return *delegate;
    }
    InputTap& tap() { return delegate->tap(); }
    // Counts the delegate's change signals from now on.
    void countChanges() {
        changes = 0;
        delegate->onChange = [this] { ++changes; };
    }
    bool summoned() { return tap().state().summoned; }

    sim::SimDesktop desk;
    int changes = 0;
    std::vector<bool> checks; // every automatic update check, with its preference
    EngineBridge bridge;
    std::unique_ptr<AppDelegate> delegate;
    QString agentKeyPath; // empty: the agent server's own default
    // Where the servers listen: ports the system picks unless a test names one.
    quint16 agentPort = 0;
    Remote::Listen remoteListen{QHostAddress::LocalHost, 0, 0};
};

} // namespace lark::test
