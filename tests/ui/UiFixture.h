#pragma once
// The interface on the simulated desktop: the real store over the program's own resources
// (skin catalogue and English texts), a fake engine that records what it was asked, and
// helpers to find controls by object name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/AppStore.h"
#include "engine/AppResources.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtPrinters.h"
#include "ui/EngineAccess.h"
#include "ui/Shell.h"

namespace lark::test {

class FakeEngine : public ui::EngineAccess {
public:
    void quit() override { ++quits; }
    void checkForUpdates(std::function<void(const QString&)> done) override {
        ++checks;
        pending = std::move(done);
    }
    std::vector<uint16_t> hotKeysTakenByDesktop() const override { return taken; }
    std::optional<QString> loginItemUnavailable() const override { return loginUnavailable; }
    bool loginItemOn() const override { return loginOn; }
    // Stands for the autostart entry: each switch is recorded, and a refusal leaves it.
    std::optional<QString> setLoginItem(bool on) override {
        loginSets.push_back(on);
        if (loginRefusal) return loginRefusal;
        loginOn = on;
        return std::nullopt;
    }
    int quits = 0;
    int checks = 0;
    std::vector<uint16_t> taken; // hot keys the desktop holds
    std::function<void(const QString&)> pending;
    std::optional<QString> loginUnavailable;
    bool loginOn = false;
    std::vector<bool> loginSets;
    std::optional<QString> loginRefusal;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        desk.setNow(1775815200); // 2026-04-10 10:00 UTC
    }
    void TearDown() override {
        shell.reset();
        store.reset();
        AppResources::setBundleForTesting({});
    }

    // The store as a program that has been set up before (onboarding seen) would make it.
    AppStore& makeStore(bool onboardingSeen = true) {
        desk.userDefaults().setValue(AppStore::kOnboardingSeenKey, onboardingSeen);
        store = std::make_unique<AppStore>(QStringList{"larkspindle"});
        store->setEngineLink({[this] { ++pushes; }, [this] { ++preferencePushes; }});
        return *store;
    }
    ui::Shell& makeShell(bool tray = false, bool onboardingSeen = true) {
        if (!store) makeStore(onboardingSeen);
        shell = std::make_unique<ui::Shell>(*store, engine, tray);
        shell->start();
        return *shell;
    }
    void setLanguage(const QString& code) {
        Preferences p = store->preferences();
        p.language = code;
        store->setPreferences(p);
    }
    void setSlotCount(int count) {
        QList<CursorSlot> list;
        for (int i = 0; i < count; ++i) {
            CursorSlot s = AppStore::defaultSlot();
            s.defaultNameKey = QStringLiteral("커서 {0}");
            s.defaultNameNumber = i + 1;
            list << s;
        }
        store->setCursors(list);
    }

    template <class T = QWidget> static T* find(QWidget* root, const QString& name) {
        if (!root) return nullptr;
        if (root->objectName() == name) return qobject_cast<T*>(root);
        return root->findChild<T*>(name);
    }
    // Clicks a button as the user does (a real press and release on it).
    static void click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        b->click();
    }

    sim::SimDesktop desk;
    FakeEngine engine;
    int pushes = 0;
    int preferencePushes = 0;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<ui::Shell> shell;
};

} // namespace lark::test
