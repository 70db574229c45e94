#include "ui/Shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSystemTrayIcon>

#include "core/AppStore.h"
#include "platform/Defaults.h"
#include "ui/Commands.h"
#include "ui/EngineAccess.h"
#include "ui/MainWindow.h"
#include "ui/Popover.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/Tray.h"

namespace lark::ui {

Shell::Shell(AppStore& store, EngineAccess& engine, bool trayAvailable, QObject* parent)
    : QObject(parent), store_(store), engine_(engine), trayAvailable_(trayAvailable) {
    commands_ = std::make_unique<Commands>(store_, *this);
    connect(&store_, &AppStore::preferencesChanged, this, &Shell::followPreferences);
}

Shell::~Shell() {
    delete popover_;
    delete settings_;
    delete main_;
    tray_.reset();
}

bool Shell::systemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Shell::followPreferences() {
    syncLanguage(store_);
    const Preferences& p = store_.preferences();
    const QString language =
        p.language == QStringLiteral("en") ? QStringLiteral("en") : QStringLiteral("ko");
    if (language != language_) {
        language_ = language;
        QLocale::setDefault(QLocale(language == QStringLiteral("en") ? QStringLiteral("en_US")
                                                                     : QStringLiteral("ko_KR")));
    }
    if (p.theme != theme_) {
        theme_ = p.theme;
        applyLook(store_.colorScheme());
    }
}

void Shell::start() {
    followPreferences();
    if (trayAvailable_) tray_ = std::make_unique<Tray>(store_, *this);
    const bool seen =
        platform::defaults().boolValue(QLatin1String(AppStore::kOnboardingSeenKey)).value_or(false);
    if (!seen || !trayAvailable_) openMain();
}

namespace {
// New windows open in the middle of the screen.
void centre(QWidget* w) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        w->move(r.topLeft());
    }
}
} // namespace

MainWindow& Shell::ensureMainWindow() {
    if (!main_) {
        main_ = new MainWindow(store_, *this);
        centre(main_);
    }
    return *main_;
}

void Shell::openMain() {
    MainWindow& w = ensureMainWindow();
    if (w.isMinimized()) w.showNormal();
    w.show();
    w.raise();
    w.activateWindow();
}

void Shell::jumpTo(AppPage page) {
    store_.setPage(page);
    openMain();
}

void Shell::openSettings() {
    if (!settings_) {
        settings_ = new SettingsWindow(store_, *this);
        centre(settings_);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

Popover& Shell::popover() {
    if (!popover_) popover_ = new Popover(store_, *this);
    return *popover_;
}

void Shell::quit() {
    engine_.quit();
}

std::unique_ptr<Shell> startInterface(AppStore& store, EngineAccess& engine) {
    auto shell = std::make_unique<Shell>(store, engine, Shell::systemTrayAvailable());
    shell->start();
    return shell;
}

} // namespace lark::ui
