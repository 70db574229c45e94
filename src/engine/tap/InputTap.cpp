#include "engine/tap/InputTap.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <pthread.h>

#include <QStringList>

#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/EngineSignals.h"
#include "engine/Log.h"
#include "engine/tap/SystemKeys.h"
#include "engine/typing/KeyCodes.h"
#include "engine/typing/TypeQueue.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/MainQueue.h"
#include "platform/Pointer.h"
#include "platform/Workspace.h"

namespace lark {

using platform::EventType;
namespace field = platform::field;

namespace {
constexpr uint64_t kTapMask = platform::tapMask({
    EventType::mouseMoved,
    EventType::leftMouseDown,
    EventType::leftMouseUp,
    EventType::leftMouseDragged,
    EventType::rightMouseDown,
    EventType::rightMouseUp,
    EventType::rightMouseDragged,
    EventType::otherMouseDown,
    EventType::otherMouseUp,
    EventType::otherMouseDragged,
    EventType::scrollWheel,
    EventType::keyDown,
    EventType::keyUp,
    EventType::flagsChanged,
});
static_assert(kTapMask == 0x0E401CFE);
} // namespace

const uint64_t InputTap::kMask = kTapMask;

namespace {

constexpr double kNever = -std::numeric_limits<double>::infinity();
// Right Option: a modifier that never comes as a key unless the layout made it one.
constexpr uint16_t kRightOptionKey = 61;

bool isPointerType(EventType t) {
    switch (t) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
        return true;
    default:
        return false;
    }
}

// What the monitor calls another program's event; empty for types it does not record.
QString kindOf(EventType t) {
    switch (t) {
    case EventType::leftMouseDown:
    case EventType::otherMouseDown:
        return QStringLiteral("클릭");
    case EventType::rightMouseDown:
        return QStringLiteral("오른쪽 클릭");
    case EventType::mouseMoved:
        return QStringLiteral("이동");
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged:
        return QStringLiteral("끌기");
    case EventType::keyDown:
        return QStringLiteral("타자");
    case EventType::scrollWheel:
        return QStringLiteral("스크롤");
    default:
        return {};
    }
}

uint16_t letterCode(const QString& letter) {
    return KeyCodes::letter().value(letter, 0xFFFF);
}

double uptime() {
    return platform::clock().uptime();
}

// A key's name for the log: its letter or its name in the hot-key vocabulary.
QString keyName(uint16_t code) {
    for (const auto* names : {&KeyCodes::letter(), &KeyCodes::named()})
        for (auto it = names->begin(); it != names->end(); ++it)
            if (it.value() == code) return it.key().toUpper();
    switch (code) {
    case 47:
        return QStringLiteral(".");
    case 44:
        return QStringLiteral("/");
    default:
        return QStringLiteral("#") + QString::number(code);
    }
}

} // namespace

InputTap::InputTap(CursorHub& hub, const Config& config, TypeQueue& typing)
    : keyboardStep(config.keyboardStep), hub_(hub), config_(config), typing_(typing),
      holdMask_(config.holdMask()), summonCode_(letterCode(config.summonKey)),
      keyboardModeCode_(letterCode(config.keyboardModeKey)),
      typingModeCode_(letterCode(config.typingModeKey)),
      addCursorCode_(letterCode(config.addCursorKey)), humanPointerAt_(kNever), humanKeyAt_(kNever),
      lastAgentMoveLog_(kNever) {
    st_.trackpadSpeed = config.trackpadSpeed;
    observer_ = std::make_unique<QObject>();
    QObject::connect(&EngineSignals::shared(), &EngineSignals::targetChanged, observer_.get(),
                     [this] { syncTarget(); });
    if (auto* keyboard = platform::Installed<platform::Keyboard>::peek())
        keyboard->setInputSourceListener([this] { inputSourceChanged(); });
}

InputTap::~InputTap() {
    if (auto* keyboard = platform::Installed<platform::Keyboard>::peek())
        keyboard->setInputSourceListener({});
    observer_.reset();
    if (port_) port_->stop();
    if (thread_.joinable()) thread_.join();
    port_.reset();
    alive_.reset();
}

bool InputTap::start() {
    if (port_) return true;
    // The tap never outlives this object: the thread is joined before it goes.
    auto port = platform::eventTap().create(
        kMask, [this](EventType type, const Event& event) { return handle(type, event); });
    if (!port) return false;
    port_ = std::move(port);
    updateKeyGrabs();
    noteTakenHotKeys();
    platform::TapPort* p = port_.get();
    thread_ = std::thread([p] {
        pthread_setname_np(pthread_self(), "larkspindle.tap");
        p->run();
    });
    refreshVisibility();
    log(QStringLiteral("이벤트 탭 시작(따로 스레드)"));
    log(QStringLiteral("입력 소스 ") + composer_.inputSourceName());
    return true;
}

void InputTap::onMain(Action work) {
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().post([alive, work = std::move(work)] {
        if (alive.lock()) work();
    });
}

InputTap::TapVerdict InputTap::handle(EventType type, const Event& event) {
    if (type == EventType::tapDisabledByTimeout || type == EventType::tapDisabledByUserInput) {
        if (port_) port_->setEnabled(true);
        log(QStringLiteral("이벤트 탭 다시 켬(") +
            (type == EventType::tapDisabledByTimeout ? QStringLiteral("시간 초과")
                                                     : QStringLiteral("사용자 입력")) +
            QStringLiteral(")"));
        return TapVerdict::pass;
    }
    if (event.field(field::sourceUserData) == Injector::kEventTag) return TapVerdict::pass;
    const int64_t pid = event.field(field::sourceUnixProcessID);
    if (pid != 0) return handleOther(type, event, static_cast<int32_t>(pid));

    const auto started = std::chrono::steady_clock::now();
    const TapVerdict verdict = handleReal(type, event);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (took > kSlowCallbackSeconds)
        log(QStringLiteral("탭 콜백이 느림 ") + QString::asprintf("%.1f", took * 1000.0) +
            QStringLiteral("ms type=") + QString::number(static_cast<int>(type)));
    return verdict;
}

// --- other programs' input

InputTap::TapVerdict InputTap::handleOther(EventType type, const Event& event, int32_t pid) {
    noteOther(type, event, pid);
    if (!isPointerType(type) && type != EventType::scrollWheel) {
        record(type, event, pid, false);
        return TapVerdict::pass;
    }
    // The gate has a lock of its own: never asked while ours is held.
    const bool blocked = gate_.shouldBlock(pid);
    record(type, event, pid, blocked);
    return blocked ? TapVerdict::swallow : TapVerdict::pass;
}

void InputTap::noteOther(EventType type, const Event& event, int32_t pid) {
    if (isPointerType(type)) {
        const double now = uptime();
        std::lock_guard l(lock_);
        if (now - st_.agentPointerAt > kAutoSuppressPause) st_.autoSuppressed = false;
        st_.agentPointerAt = now;
    }
    if (seenSynthetic_.size() >= kProgramsLogged) return;
    if (!seenSynthetic_.insert(pid).second) return;
    const int64_t state = event.field(field::sourceStateID);
    onMain([pid, state] {
        QString name = QStringLiteral("?");
        for (const auto& app : platform::workspace().runningApplications())
            if (app.pid == pid && !app.name.isEmpty()) name = app.name;
        log(QStringLiteral("다른 프로그램 입력 통과 pid=") + QString::number(pid) +
            QStringLiteral(" ") + name + QStringLiteral(" state=") + QString::number(state));
    });
}

void InputTap::record(EventType type, const Event& event, int32_t pid, bool blocked) {
    const QString kind = kindOf(type);
    if (kind.isEmpty()) return;
    const bool thinned = type != EventType::leftMouseDown && type != EventType::otherMouseDown &&
                         type != EventType::rightMouseDown && type != EventType::scrollWheel;
    const double now = uptime();
    const double wall = platform::clock().now();
    std::lock_guard l(lock_);
    if (thinned) {
        if (now - lastAgentMoveLog_ <= kAgentMoveThrottle) return;
        lastAgentMoveLog_ = now;
    }
    agentEvents_.push_back({pid, kind, event.location, wall, blocked});
    while (agentEvents_.size() > kAgentEventsKept)
        agentEvents_.pop_front();
}

// --- the user's real input

InputTap::TapVerdict InputTap::handleReal(EventType type, const Event& event) {
    if (type == EventType::leftMouseDown || type == EventType::mouseMoved ||
        type == EventType::scrollWheel) {
        const double now = uptime();
        std::lock_guard l(lock_);
        humanPointerAt_ = now;
    } else if (type == EventType::keyDown) {
        const double now = uptime();
        std::lock_guard l(lock_);
        humanKeyAt_ = now;
    }

    const uint64_t mods = event.flags & kModifierBits;
    const bool holding = (mods & holdMask_) == holdMask_;
    bool holdingChanged = false;
    {
        std::lock_guard l(lock_);
        if (holding != st_.holding) {
            st_.holding = holding;
            holdingChanged = true;
        }
    }
    if (holdingChanged) {
        updateAssociationSoon();
        onMain([this, holding] {
            if (!holding) releaseFocusLater();
            changed();
        });
    }

    switch (type) {
    case EventType::keyDown:
    case EventType::keyUp:
        return routeKey(type, event, mods);
    case EventType::flagsChanged:
        return TapVerdict::pass;
    case EventType::scrollWheel:
        return routeScroll(event, mods);
    default:
        if (isPointerType(type)) return routeMouse(type, event, mods);
        return TapVerdict::pass;
    }
}

uint64_t InputTap::routedFlags(uint64_t mods) const {
    uint64_t flags = mods & ~platform::flag::function;
    // Tested on the modifiers as pressed: fn may be one of the hold keys.
    if ((mods & holdMask_) == holdMask_) flags &= ~holdMask_;
    return flags;
}

InputTap::TapVerdict InputTap::routeMouse(EventType type, const Event& event, uint64_t mods) {
    const bool down = type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
                      type == EventType::otherMouseDown;
    const bool up = type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
                    type == EventType::otherMouseUp;
    const bool drag = type == EventType::leftMouseDragged || type == EventType::rightMouseDragged ||
                      type == EventType::otherMouseDragged;
    const int64_t button = event.field(field::mouseButtonNumber);
    const double now = uptime();

    bool swallow = false;
    bool autoSummoned = false;
    double speed = 1.0;
    {
        std::lock_guard l(lock_);
        auto& s = st_;
        const bool routing = s.summoned || s.holding || !s.ownedButtons.empty();
        if (up) {
            if (s.passedButtons.erase(button)) {
                swallow = false;
            } else if (s.ownedButtons.erase(button)) {
                swallow = true;
            } else {
                swallow = routing;
            }
        } else if (drag && s.ownedButtons.count(button)) {
            swallow = true;
        } else if (drag && s.passedButtons.count(button)) {
            swallow = false;
        } else if (routing) {
            swallow = true;
            if (down) s.ownedButtons.insert(button);
        } else if (s.autoSummon && !s.autoSuppressed && type == EventType::mouseMoved &&
                   now - s.agentPointerAt < kAutoSummonWindow) {
            s.summoned = true;
            swallow = true;
            autoSummoned = true;
        } else {
            if (down) s.passedButtons.insert(button);
            swallow = false;
        }
        speed = s.trackpadSpeed;
    }

    if (autoSummoned) {
        updateAssociationSoon();
        onMain([this] { summonEffects(true, true); });
    } else if (down || up) {
        updateAssociationSoon();
    }
    if (!swallow) return TapVerdict::pass;

    const double dx = speed * event.doubleField(field::mouseDeltaX);
    const double dy = speed * event.doubleField(field::mouseDeltaY);
    const int64_t clicks = event.field(field::mouseClickState);
    const uint64_t flags = routedFlags(mods);
    const auto mb = static_cast<MouseButton>(button);
    if (down) {
        onMain([this, mb, clicks, flags] {
            composer_.reset();
            hub_.active()->press(mb, mb == MouseButton::left ? clicks : 1, flags);
            syncTarget();
        });
    } else if (up) {
        onMain([this, mb] { hub_.active()->release(mb); });
    } else if (dx != 0 || dy != 0) {
        onMain([this, dx, dy] { hub_.moveActive(dx, dy); });
    }
    return TapVerdict::swallow;
}

InputTap::TapVerdict InputTap::routeScroll(const Event& event, uint64_t mods) {
    const int64_t phase = event.field(field::scrollPhase);
    const int64_t momentum = event.field(field::scrollMomentumPhase);
    bool route = false;
    {
        std::lock_guard l(lock_);
        auto& s = st_;
        const bool active = s.summoned || s.holding || !s.ownedButtons.empty();
        const bool began = phase == 1 || phase == 128;
        if (active && (began || (phase == 0 && momentum == 0))) {
            s.routingScroll = phase != 0;
        } else if (!active && began) {
            s.routingScroll = false;
        }
        route = active || (s.routingScroll && (phase != 0 || momentum != 0));
        if (momentum == 3) s.routingScroll = false;
    }
    if (!route) return TapVerdict::pass;
    auto copy = platform::events().copyEvent(event);
    if (!copy) return TapVerdict::swallow;
    const uint64_t flags = routedFlags(mods);
    onMain([this, scroll = std::move(*copy), flags] {
        auto cursor = hub_.active();
        const auto w = Injector::window(cursor->pos());
        if (!w) return;
        cursor->lastUsed = platform::clock().uptime();
        auto again = platform::events().copyEvent(scroll);
        if (!again) return;
        again->location = cursor->pos();
        again->flags = flags;
        Injector::stampPointer(*again, *w);
        Injector::post(*again, *w);
    });
    return TapVerdict::swallow;
}

InputTap::TapVerdict InputTap::routeKey(EventType type, const Event& event, uint64_t mods) {
    const uint16_t code = event.keyCode();
    const bool repeatKey = event.field(field::keyboardAutorepeat) != 0;

    if (type == EventType::keyUp) {
        bool wasSwallowed;
        {
            std::lock_guard l(lock_);
            wasSwallowed = st_.swallowedKeys.erase(code) > 0;
        }
        if (!wasSwallowed) return TapVerdict::pass;
        onMain([this, code, copy = platform::events().copyEvent(event)] { keyUp(code, copy); });
        return TapVerdict::swallow;
    }

    State s;
    {
        std::lock_guard l(lock_);
        s = st_;
    }
    auto swallowWith = [&](Action action) {
        {
            std::lock_guard l(lock_);
            st_.swallowedKeys.insert(code);
        }
        onMain(std::move(action));
        return TapVerdict::swallow;
    };

    if ((mods & holdMask_) == holdMask_) {
        if (auto action = hotkey(code, s, repeatKey)) return swallowWith(std::move(*action));
    }
    if (code == platform::Keyboard::kHangulKeyCode || code == kRightOptionKey) {
        // The Hangul key (a Korean layout may put it on Right Alt, which then comes as a key)
        // always reaches the input method; the main thread tells whether it was that key. A
        // held key switches once.
        if (!repeatKey) onMain([this, code] { languageKey(code); });
        return TapVerdict::pass;
    }
    if (SystemKeys::passes(code, event.flags)) {
        // An input-source shortcut (Ctrl+Space) switches the input method as the Hangul key
        // does: a backend not told of the switch looks again.
        if (!repeatKey) onMain([] { platform::keyboard().hangulKeyPassed(); });
        return TapVerdict::pass;
    }
    if (s.keyboardMode) {
        if (auto take = keyboardModeDecision(code, mods, s.summoned || s.typingMode)) {
            if (!*take) return TapVerdict::pass;
            return swallowWith(
                [this, code, repeatKey, mods] { keyboardModeKey(code, repeatKey, mods); });
        }
    }
    if (!s.summoned && !s.typingMode) return TapVerdict::pass;
    if (s.hasTypingTarget) {
        if (auto copy = platform::events().copyEvent(event)) {
            const bool caps = (event.flags & platform::flag::capsLock) != 0;
            return swallowWith(
                [this, e = std::move(*copy), code, mods, caps] { typeKey(e, code, mods, caps); });
        }
    }
    if (!s.summoned) return TapVerdict::pass;
    return swallowWith([this] { hub_.typingCursor()->overlay().view().pulse(); });
}

// --- attaching the real pointer

void InputTap::updateKeyGrabs() {
    std::lock_guard g(keyGrabLock_);
    bool wanted, typing;
    {
        std::lock_guard l(lock_);
        wanted = st_.summoned || st_.keyboardMode || st_.typingMode;
        typing = st_.summoned || st_.typingMode;
    }
    if (port_) port_->setPlainKeysWanted(wanted);
    if (auto* keyboard = platform::Installed<platform::Keyboard>::peek())
        keyboard->setFollowingClosely(typing);
}

void InputTap::updateAssociation() {
    associate();
    updateKeyGrabs();
}

void InputTap::updateAssociationSoon() {
    bool change;
    {
        std::lock_guard l(lock_);
        const bool detach = st_.summoned || st_.holding || !st_.ownedButtons.empty();
        change = detach != st_.dissociated || associating_;
    }
    if (change) onMain([this] { associate(); });
    updateKeyGrabs();
}

void InputTap::associate() {
    if (testing) return;
    for (;;) {
        bool detach;
        {
            std::lock_guard l(lock_);
            if (associating_) {
                // The call in flight re-decides when it returns, with this state.
                associateAgain_ = true;
                return;
            }
            detach = st_.summoned || st_.holding || !st_.ownedButtons.empty();
            if (detach == st_.dissociated) return;
            associating_ = true;
            associateAgain_ = false;
        }
        const int32_t code = platform::pointerAssociation().associate(!detach);
        bool again;
        {
            std::lock_guard l(lock_);
            associating_ = false;
            again = associateAgain_;
            associateAgain_ = false;
            // A failed attach still counts as attached: it is not tried again and again.
            if (!detach)
                st_.dissociated = false;
            else if (code == 0)
                st_.dissociated = true;
        }
        if (code != 0)
            log((detach ? QStringLiteral("실제 커서 떼기 실패 ")
                        : QStringLiteral("실제 커서 다시 붙이기 실패 ")) +
                QString::number(code));
        if (!again) return;
    }
}

// --- readers and writers

InputTap::State InputTap::state() const {
    std::lock_guard l(lock_);
    return st_;
}

std::vector<InputTap::AgentEvent> InputTap::agentEvents() const {
    std::lock_guard l(lock_);
    return {agentEvents_.begin(), agentEvents_.end()};
}

std::vector<uint16_t> InputTap::hotKeysTakenByDesktop() const {
    std::lock_guard l(lock_);
    return takenHotKeys_;
}

void InputTap::noteTakenHotKeys() {
    std::vector<uint16_t> taken = port_->hotKeysTakenElsewhere();
    {
        std::lock_guard l(lock_);
        takenHotKeys_ = taken;
    }
    if (taken.empty()) return;
    QStringList names;
    for (uint16_t code : taken)
        names << config_.holdKey(keyName(code));
    log(QStringLiteral("데스크톱이 먼저 잡은 단축키(눌러도 이 앱에 오지 않음): ") +
        names.join(QStringLiteral(", ")));
}

InputTap::HumanUse InputTap::humanUse() const {
    std::lock_guard l(lock_);
    return {humanPointerAt_, humanKeyAt_};
}

void InputTap::setAutoSummon(bool on) {
    std::lock_guard l(lock_);
    st_.autoSummon = on;
}

void InputTap::setTrackpadSpeed(double speed) {
    std::lock_guard l(lock_);
    st_.trackpadSpeed = speed;
}

void InputTap::syncTarget() {
    auto typingCursor = hub_.typingCursor();
    const bool hasTarget = typingCursor && typingCursor->target().has_value();
    const int count = static_cast<int>(hub_.locals().size());
    std::lock_guard l(lock_);
    st_.hasTypingTarget = hasTarget;
    st_.localCount = count;
}

} // namespace lark
