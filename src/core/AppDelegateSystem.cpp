// The delegate's answers to the outside world: the system's sleep, lock and display
// changes, URL actions and messages of later copies, the configuration file and the menu
// actions.
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrl>

#include "core/AppActions.h"
#include "core/AppDelegate.h"
#include "core/EngineBridge.h"
#include "core/LoginItem.h"
#include "core/Permissions.h"
#include "core/SystemEvents.h"
#include "engine/EngineSettings.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"

namespace lark {

namespace {

// What a later copy may make the log say about its message.
constexpr int kLoggedMessageCharacters = 200;

} // namespace

void AppDelegate::watchSystem() {
    if (systemEvents_) return;
    // A connection that was never opened: nothing arrives, and the log says so once.
    const QDBusConnection bus = options_.systemBus
                                    ? QDBusConnection::systemBus()
                                    : QDBusConnection(QStringLiteral("larkspindle-no-bus"));
    systemEvents_ = new SystemEvents(bus, this);
    connect(systemEvents_, &SystemEvents::willSleep, this, &AppDelegate::sleepOrResign);
    connect(systemEvents_, &SystemEvents::sessionResigned, this, &AppDelegate::sleepOrResign);
    connect(systemEvents_, &SystemEvents::locked, this, &AppDelegate::screenLocked);
    connect(systemEvents_, &SystemEvents::unlocked, this, &AppDelegate::settleThenOwnCursor);
    connect(systemEvents_, &SystemEvents::woke, this, &AppDelegate::settleThenOwnCursor);
    connect(systemEvents_, &SystemEvents::sessionActive, this, &AppDelegate::settleThenOwnCursor);
    systemEvents_->start();

    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A monitor's new resolution or place counts as much as one plugged in or out.
        auto watchScreen = [this](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, &AppDelegate::screensChanged);
        };
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(gui, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
            watchScreen(screen);
            screensChanged();
        });
        connect(gui, &QGuiApplication::screenRemoved, this, &AppDelegate::screensChanged);
        connect(gui, &QGuiApplication::primaryScreenChanged, this, &AppDelegate::screensChanged);
    }
}

void AppDelegate::sleepOrResign(const QString& reason) {
    tap().resetAll(reason);
}

void AppDelegate::screenLocked() {
    tap().resetAll(QStringLiteral("화면 잠금"));
}

void AppDelegate::settleThenOwnCursor() {
    QPointer<AppDelegate> self(this);
    platform::mainQueue().postAfter(kSettleSeconds, [self] {
        if (self) self->ownCursorIfAlways();
    });
}

void AppDelegate::screensChanged() {
    Screens::invalidateDisplays();
    hub_.displaysChanged();
    tap().refreshVisibility();
    log(QStringLiteral("모니터 바뀜: ") + QString::number(Screens::displays().size()) +
        QStringLiteral("개"));
}

void AppDelegate::handleURL(const QString& text) {
    switch (urlAction(text)) {
    case UrlAction::none:
        return;
    case UrlAction::summon:
        tap().setSummoned(true);
        return;
    case UrlAction::dismiss:
        tap().setSummoned(false);
        return;
    case UrlAction::toggle:
        toggleSummon();
        return;
    case UrlAction::unknown:
        log(QStringLiteral("모르는 주소 ") + text);
        return;
    }
}

void AppDelegate::handleMessage(const QString& message) {
    log(QStringLiteral("다른 실행에서 받음: ") + message.left(kLoggedMessageCharacters));
    if (message == QLatin1String(kReopenMessage))
        reopen();
    else
        handleURL(message);
}

void AppDelegate::reopen() {
    emit openMain();
}

void AppDelegate::openConfig() {
    const QString path = Config::dir() + QStringLiteral("/config.json");
    ensureConfigFile(path);
    if (openFile)
        openFile(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void AppDelegate::applyCaptureSharing(CursorHub& hub) {
    const auto stored = platform::defaults().value(QStringLiteral("hideFromCapture"));
    const bool hide = !stored || !stored->isBool() || stored->toBool();
    for (const auto& [id, cursor] : hub.cursors())
        cursor->overlay().setSharingType(hide ? CursorOverlay::SharingType::none
                                              : CursorOverlay::SharingType::readOnly);
}

// --- menu actions

void AppDelegate::toggleSummon() {
    tap().setSummoned(!tap().state().summoned);
}

void AppDelegate::addLocal() {
    tap().addCursor();
}

void AppDelegate::removeLocal() {
    tap().removeActiveCursor();
}

void AppDelegate::togglePin() {
    hub_.togglePin(*hub_.active());
    tap().refreshBadge();
}

void AppDelegate::onePerDisplay() {
    hub_.onePerDisplay();
    tap().refreshVisibility();
}

void AppDelegate::nextDisplay() {
    tap().nextDisplay();
}

void AppDelegate::recenter() {
    hub_.recenterAll();
}

void AppDelegate::toggleAutoSummon() {
    const auto stored = platform::defaults().value(QStringLiteral("autoSummon"));
    const bool now = !(stored && stored->isBool() && stored->toBool());
    platform::defaults().setValue(QStringLiteral("autoSummon"), now);
    tap().setAutoSummon(now);
}

void AppDelegate::toggleCapture() {
    platform::defaults().setValue(QStringLiteral("hideFromCapture"),
                                  !EngineSettings::hideFromCapture());
    applyCaptureSharing(hub_);
}

void AppDelegate::toggleKeyboard() {
    tap().setKeyboardMode(!tap().state().keyboardMode);
}

void AppDelegate::toggleTyping() {
    tap().setTypingMode(!tap().state().typingMode);
}

void AppDelegate::toggleLogin() {
    // A build tree or a test never puts itself in the user's autostart.
    if (!bridge().installation || LoginItem::unavailableFor(bridge().installation())) {
        log(QStringLiteral("로그인 시동 항목: 설치된 프로그램이 아니라 바꾸지 않음"));
        return;
    }
    LoginItem::set(LoginItem::status() != LoginItem::Status::enabled);
}

void AppDelegate::openAccessibility() {
    Permissions::open(QLatin1String(Permissions::kAccessibility));
}

void AppDelegate::openInputMonitoring() {
    Permissions::open(QLatin1String(Permissions::kInputMonitoring));
}

} // namespace lark
