#include "ui/Shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "core/AppStore.h"
#include "platform/Defaults.h"
#include "ui/Commands.h"
#include "ui/Controls.h"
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
    // Before any of the windows is made, so each widget is answered for by ours.
    installAccessibleInterfaces();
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

WindowFit fitWindow(QSize size, QSize minimum, QMargins frame, const QRect& area) {
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                     std::max(1, area.height() - frame.top() - frame.bottom()));
    const QSize shown = size.boundedTo(room);
    QRect outer(QPoint(0, 0), shown.grownBy(frame));
    outer.moveCenter(area.center());
    // The middle of an odd leftover rounds either way: keep the frame's edges inside.
    outer.moveLeft(
        std::clamp(outer.left(), area.left(), area.left() + area.width() - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.top() + area.height() - outer.height()));
    return {QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), shown),
            minimum.boundedTo(shown)};
}

namespace {
// Fits a window: its size and least size as first built give way to a small screen, and come
// back on a bigger one. A fixed size stays fixed at what fits.
void fit(QWidget* w, QMargins frame) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    if (!w->property("lark.size").isValid()) {
        w->setProperty("lark.size", w->size());
        w->setProperty("lark.minimum", w->minimumSize());
        w->setProperty("lark.fixed", w->minimumSize() == w->maximumSize());
    }
    const WindowFit f =
        fitWindow(w->property("lark.size").toSize(), w->property("lark.minimum").toSize(), frame,
                  screen->availableGeometry());
    if (w->property("lark.fixed").toBool()) {
        w->setFixedSize(f.geometry.size());
    } else {
        w->setMinimumSize(f.minimum);
        w->resize(f.geometry.size());
    }
    w->setGeometry(f.geometry);
}

// Fits the window once more at its first showing, when its frame is known.
class RefitOnShow : public QObject {
public:
    explicit RefitOnShow(QWidget* w) : QObject(w), widget_(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && widget_->windowHandle() &&
            widget_->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            const QMargins frame = widget_->windowHandle()->frameMargins();
            QTimer::singleShot(0, widget_, [w = widget_, frame] { fit(w, frame); });
            deleteLater();
        }
        return false;
    }

private:
    QWidget* widget_;
};
} // namespace

void Shell::placeOnScreen(QWidget* w) {
    // Before the window manager has framed a new window its frame is unknown: one of ours that
    // shows has the same frame.
    QMargins frame;
    for (QWidget* shown : {static_cast<QWidget*>(main_), static_cast<QWidget*>(settings_)})
        if (shown && shown != w && shown->isVisible() && shown->windowHandle())
            frame = shown->windowHandle()->frameMargins();
    fit(w, frame);
    w->winId();
    if (QWindow* window = w->windowHandle()) window->installEventFilter(new RefitOnShow(w));
}

MainWindow& Shell::ensureMainWindow() {
    if (!main_) {
        main_ = new MainWindow(store_, *this);
        placeOnScreen(main_);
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
        placeOnScreen(settings_);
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
