#include "core/AppDelegate.h"

#include <cmath>

#include <QCoreApplication>
#include <QPointer>

#include "core/EngineBridge.h"
#include "core/SystemEvents.h"
#include "core/UrlScheme.h"
#include "engine/AppResources.h"
#include "engine/delivery/AXClick.h"
#include "engine/delivery/Focus.h"
#include "engine/EngineSettings.h"
#include "engine/Log.h"
#include "engine/mouse/HIDMouse.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"
#include "platform/Pointer.h"
#include "remote/AgentServer.h"
#include "remote/AutoDesk.h"

namespace lark {

namespace {

AppDelegate* g_shared = nullptr;

bool boolDefault(const char* key) {
    const auto v = platform::defaults().value(QLatin1String(key));
    return v && v->isBool() && v->toBool();
}

// The tap keeps the person's last use in uptime, as the desk measures it.
double usedAt(double uptimeAt) {
    return std::isfinite(uptimeAt) ? uptimeAt : VCursor::kDistantPast;
}

} // namespace

AppDelegate::AppDelegate() : AppDelegate(Options{}) {}

AppDelegate::AppDelegate(Options options)
    : options_(std::move(options)), config_(Config::load()), lastSave_(platform::clock().uptime()) {
    hub_.setTypeQueue(&typing_);
}

AppDelegate::~AppDelegate() {
    if (g_shared == this) g_shared = nullptr;
    VCursor::statusItemFrame = nullptr;
    VCursor::onStatusItem = nullptr;
    // The server and the desk drive cursors of the registry and the tap: they go first.
    delete qrWindow_.data();
    agentServer_.reset();
    desk_.reset();
    remote_.reset();
    mouse_.reset();
    tap_.reset();
    hub_.setTypeQueue(nullptr);
}

AppDelegate* AppDelegate::shared() {
    return g_shared;
}

InputTap& AppDelegate::tap() {
    if (!tap_) tap_ = std::make_unique<InputTap>(hub_, config_, typing_);
    return *tap_;
}

HIDMouse& AppDelegate::mouse() {
    if (!mouse_) mouse_ = std::make_unique<HIDMouse>(hub_, config_);
    return *mouse_;
}

Remote& AppDelegate::remote() {
    if (!remote_)
        remote_ = options_.remoteListen
                      ? std::make_unique<Remote>(hub_, config_, typing_, *options_.remoteListen)
                      : std::make_unique<Remote>(hub_, config_, typing_);
    return *remote_;
}

AutoDesk& AppDelegate::desk() {
    if (!desk_) {
        InputTap& t = tap();
        desk_ = std::make_unique<AutoDesk>(hub_, typing_, [&t] {
            const InputTap::HumanUse use = t.humanUse();
            return AutoDesk::HumanInput{usedAt(use.pointerAt), usedAt(use.keyAt)};
        });
    }
    return *desk_;
}

AgentServer& AppDelegate::agentServer() {
    if (!agentServer_)
        agentServer_ =
            std::make_unique<AgentServer>(desk(), options_.agentPort, options_.agentKeyPath);
    return *agentServer_;
}

EngineBridge& AppDelegate::bridge() {
    return options_.bridge ? *options_.bridge : EngineBridge::shared();
}

void AppDelegate::changed() {
    if (onChange) onChange();
}

void AppDelegate::finishLaunching() {
    if (launched_) return;
    launched_ = true;
    // A copy that crashed may have left the pointer detached or windows claimed.
    platform::pointerAssociation().associate(true);
    Focus::recover();

    g_shared = this;
    hub_.restore();
    tap().setAutoSummon(boolDefault("autoSummon"));

    QPointer<AppDelegate> self(this);
    AgentGate& gate = tap().gate();
    gate.onRequest = [self](const AgentGate::Request& request) {
        if (self) self->askAgent(request);
    };
    gate.onDecided = [self](int32_t, bool allowed) {
        if (!self) return;
        if (allowed && EngineSettings::summonOnAllow()) self->tap().setSummoned(true);
        self->changed();
    };
    auto onChangeOfSelf = [self] {
        if (self) self->changed();
    };
    hub_.onChange = onChangeOfSelf;
    tap().onChange = onChangeOfSelf;
    mouse().onChange = onChangeOfSelf;
    remote().onChange = onChangeOfSelf;
    desk().onChange = onChangeOfSelf;
    tap().onStopAgents = [self] {
        if (self) self->stopAgents();
    };

    VCursor::statusItemFrame = [] { return trayFrame ? trayFrame() : std::nullopt; };
    VCursor::onStatusItem = [self] {
        if (self && self->tap().state().summoned) self->tap().setSummoned(false);
    };

    // Linux has no permission prompt to raise: the tap start below simply fails until the
    // input can be read, and the retry takes it from there.
    wasTrusted_ = platform::accessibility().isTrusted();
    startTap();
    mouse().start();
    remote().start();
    agentServer().start();

    badgeTimer_.start(kBadgeSeconds, [self] {
        if (!self) return;
        self->tap().refreshBadge();
        self->tap().refreshVisibility();
    });
    watchdogTimer_.start(kWatchdogSeconds, [self] {
        if (self) self->watchdog();
    });
    watchSystem();

    // The self-contained folder tells the desktop itself that it opens "larkspindle:"
    // addresses; an install into a prefix brings its own desktop entry, and a build tree or a
    // test leaves the user's desktop entries alone.
    if (bridge().installation && bridge().installation() == InstallKind::folder)
        UrlScheme::registerHandler(QCoreApplication::applicationFilePath(),
                                   AppResources::bundle() + QStringLiteral("/AppLogo.png"));

    log(QStringLiteral("시작 ") + QCoreApplication::applicationDirPath() +
        QStringLiteral(" 모니터 ") + QString::number(Screens::displays().size()) +
        QStringLiteral("개 커서 ") + QString::number(hub_.locals().size()) + QStringLiteral("개"));

    // The bridge attaches from the event loop, after start-up has returned.
    platform::mainQueue().post([self] {
        if (self) self->bridge().attach();
    });
}

Updater::Activity AppDelegate::activity() const {
    Updater::Activity a;
    a.coreRunning = true;
    if (tap_) a.summoned = tap_->state().summoned;
    // An agent at work shows in the desk's activity; other programs' input the tap saw says
    // nothing about whether an agent is driving our cursors.
    if (desk_) a.newestAgentEventAgeSeconds = desk_->secondsSinceLastEvent();
    return a;
}

void AppDelegate::askAgent(const AgentGate::Request& request) {
    double seconds = EngineSettings::agentPromptSeconds();
    if (!std::isfinite(seconds)) seconds = 15.0;
    seconds = std::clamp(seconds, AgentGate::kMinimumTimeout, kMaxPromptSeconds);
    tap().gate().askUser(request, static_cast<int>(seconds));
}

void AppDelegate::tapStarted() {
    retry_.stop();
    ownCursorIfAlways();
    changed();
}

void AppDelegate::startTap() {
    if (tap().start()) {
        tapStarted();
        return;
    }
    if (retry_.active()) return;
    QPointer<AppDelegate> self(this);
    retry_.start(kRetrySeconds, [self] {
        if (self && self->tap().start()) self->tapStarted();
    });
}

void AppDelegate::ownCursorIfAlways() {
    if (!boolDefault("alwaysOwnCursor") || !tap().running()) return;
    if (!tap().state().summoned) tap().setSummoned(true);
}

void AppDelegate::stopAgents() {
    AutoDesk& d = desk();
    const bool wasPaused = d.paused;
    d.paused = !wasPaused;
    if (wasPaused)
        d.note(QStringLiteral("전체"), QStringLiteral("다시 시작"), false);
    else
        d.note(QStringLiteral("전체"), QStringLiteral("전체 정지"), true);
    if (d.onChange) d.onChange();
}

void AppDelegate::watchdog() {
    const bool trusted = platform::accessibility().isTrusted();
    if (platform::TapPort* port = tap().port()) {
        if (trusted) {
            if (!port->isEnabled()) {
                port->setEnabled(true);
                log(QStringLiteral("이벤트 탭이 꺼져 있어 다시 켬"));
            }
        } else if (wasTrusted_) {
            // Here a tap may run without accessibility (an X11 tap needs none): only losing
            // the trust it had stops what it was doing, not never having had it.
            tap().resetAll(QStringLiteral("손쉬운 사용 권한 꺼짐"));
        }
    }
    wasTrusted_ = trusted;
    mouse().regrabFailed();
    // Key files that could not be written at start (a full disk) are written once they can.
    if (remote_) remote_->storeTokenIfUnsaved();
    if (agentServer_) agentServer_->storeKeyIfUnsaved();
    const double now = platform::clock().uptime();
    if (now - lastSave_ > kSaveSeconds) {
        hub_.save();
        lastSave_ = now;
    }
}

void AppDelegate::willTerminate() {
    if (terminated_ || !launched_) {
        if (!terminated_) {
            terminated_ = true;
            log(QStringLiteral("종료"));
            logFlush();
        }
        return;
    }
    terminated_ = true;
    badgeTimer_.stop();
    watchdogTimer_.stop();
    retry_.stop();
    tap().resetAll(QStringLiteral("종료"));
    hub_.save();
    // Closing the seized mice gives them back to the desktop.
    mouse_.reset();
    Focus::releaseAll();
    AXClick::resetAll();
    platform::pointerAssociation().associate(true);
    log(QStringLiteral("종료"));
    logFlush();
}

void AppDelegate::quit() {
    QCoreApplication::exit(0); // quit() would first ask the windows to close, and they only hide
}

} // namespace lark
