// The user-facing half of the tap: the hot-key table and the keyboard-mode decision (tap
// thread, deciding only), and the actions they lead to (main thread).
#include <algorithm>
#include <utility>

#include "engine/AppText.h"
#include "engine/cursors/CursorHub.h"
#include "engine/cursors/OverlayStyle.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/Log.h"
#include "engine/tap/InputTap.h"
#include "engine/typing/TypeQueue.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/MainQueue.h"
#include "platform/Pointer.h"
#include "platform/SecureInput.h"
#include "platform/Workspace.h"

namespace lark {

namespace flag = platform::flag;

namespace key {
constexpr uint16_t returnKey = 36;
constexpr uint16_t tab = 48;
constexpr uint16_t space = 49;
constexpr uint16_t grave = 50;
constexpr uint16_t deleteKey = 51;
constexpr uint16_t escape = 53;
constexpr uint16_t period = 47;
constexpr uint16_t pageUp = 116;
constexpr uint16_t pageDown = 121;
constexpr uint16_t left = 123;
constexpr uint16_t right = 124;
constexpr uint16_t down = 125;
constexpr uint16_t up = 126;
} // namespace key

namespace {

// Told in the log each time a mode goes on or off, so that one can see in which order the
// user's keys and the system's notices (a screen lock) came.
void logMode(bool keyboard, bool on) {
    log((keyboard ? QStringLiteral("키보드 모드 ") : QStringLiteral("타이핑 모드 ")) +
        (on ? QStringLiteral("켬") : QStringLiteral("끔")));
}

// The digit keys 1 to 9 and the own cursor each selects; -1 for another key.
int digitIndex(uint16_t code) {
    static constexpr uint16_t digits[] = {18, 19, 20, 21, 23, 22, 26, 28, 25};
    for (int i = 0; i < 9; ++i)
        if (digits[i] == code) return i;
    return -1;
}

// Keys typing mode always sends as they are.
bool sentRaw(uint16_t code) {
    switch (code) {
    case 36:  // enter
    case 76:  // enter (keypad)
    case 48:  // tab
    case 53:  // esc
    case 123: // left
    case 124: // right
    case 125: // down
    case 126: // up
    case 117: // delete
    case 115: // home
    case 119: // end
    case 116: // pageup
    case 121: // pagedown
        return true;
    default:
        return false;
    }
}

QString tr(const char* korean) {
    return AppText::localized(QString::fromUtf8(korean));
}

} // namespace

// --- tap thread

bool InputTap::summonUnderLock() {
    {
        std::lock_guard l(lock_);
        if (st_.summoned) return false;
        st_.summoned = true;
    }
    updateAssociationSoon();
    return true;
}

std::optional<InputTap::Action> InputTap::hotkey(uint16_t code, const State& st, bool repeatKey) {
    const Action nothing = [] {};

    if (code == key::period) {
        if (repeatKey) return nothing;
        return [this] {
            if (onStopAgents) onStopAgents();
        };
    }
    // The prompt panel never takes keyboard focus, so its Return and Escape arrive here. The
    // gate's lock is its own: ours is not held while it is asked.
    const auto pending =
        (code == key::returnKey || code == key::escape) ? gate_.pendingPid() : std::nullopt;
    if (pending) {
        if (repeatKey) return nothing;
        const auto answer =
            code == key::returnKey ? AgentGate::Answer::allow(false) : AgentGate::Answer::block(5);
        const int32_t pid = *pending;
        return [this, answer, pid] {
            auto& prompt = AgentPrompt::shared();
            // The open panel hands the answer on to whoever asked; without one the gate is
            // answered directly, so the question never stays open for want of a panel.
            if (prompt.isOpen())
                prompt.finish(answer);
            else
                gate_.answer(answer, pid);
        };
    }
    if (code == summonCode_) {
        if (repeatKey) return nothing;
        const bool on = !st.summoned;
        {
            std::lock_guard l(lock_);
            if (st_.summoned == on) return nothing;
            st_.summoned = on;
            if (!on) st_.autoSuppressed = true;
        }
        updateAssociationSoon();
        return [this, on] { summonEffects(on, false); };
    }
    if (code == keyboardModeCode_ || code == typingModeCode_) {
        if (repeatKey) return nothing;
        const bool keyboard = code == keyboardModeCode_;
        bool on;
        {
            std::lock_guard l(lock_);
            bool& mode = keyboard ? st_.keyboardMode : st_.typingMode;
            mode = !mode;
            on = mode;
        }
        updateKeyGrabs();
        return [this, on, keyboard] {
            arrowRepeat_ = 0;
            if (!on) releaseFocusLater();
            logMode(keyboard, on);
            changed();
        };
    }
    if (code == addCursorCode_) {
        if (repeatKey) return nothing;
        const bool summoned = summonUnderLock();
        return [this, summoned] {
            if (summoned) summonEffects(true, false);
            addCursor();
        };
    }
    if (const int n = digitIndex(code); n >= 0) {
        if (repeatKey) return nothing;
        if (n >= st.localCount) return [this, n] { selectCursor(n, true); };
        const bool summoned = summonUnderLock();
        return [this, n, summoned] {
            if (summoned) summonEffects(true, false);
            selectCursor(n, true);
        };
    }
    if (st.summoned && (code == key::deleteKey || code == key::grave || code == key::tab)) {
        if (repeatKey) return nothing;
        if (code == key::deleteKey) return [this] { removeActiveCursor(); };
        if (code == key::grave) return [this] { nextDisplay(); };
        // The registry is the main thread's: the next index is found there.
        return [this] {
            const int count = std::max(static_cast<int>(hub_.locals().size()), 1);
            selectCursor((hub_.activeIndex() + 1) % count, true);
        };
    }
    return std::nullopt;
}

std::optional<bool> InputTap::keyboardModeDecision(uint16_t code, uint64_t mods, bool routingKeys) {
    if (mods & flag::command) {
        if (routingKeys) return std::nullopt;
        return false;
    }
    switch (code) {
    case key::pageUp:
    case key::pageDown:
    case key::left:
    case key::right:
    case key::down:
    case key::up:
    case key::returnKey:
    case key::space:
    case key::escape:
        return true;
    default:
        if (routingKeys) return std::nullopt;
        return true;
    }
}

// --- main thread

void InputTap::changed() {
    updateKeyGrabs();
    syncTarget();
    refreshBadge();
    refreshVisibility();
    if (onChange) onChange();
}

void InputTap::keyboardModeKey(uint16_t code, bool repeatKey, uint64_t mods) {
    const bool shift = (mods & flag::shift) != 0;
    switch (code) {
    case key::left:
    case key::right:
    case key::down:
    case key::up: {
        arrowRepeat_ = repeatKey ? arrowRepeat_ + 1 : 0;
        double step = keyboardStep + std::min(arrowRepeat_, kArrowRepeatCap) * kArrowRepeatGrowth;
        if (shift) step *= kShiftFactor;
        const double dx = code == key::left ? -step : code == key::right ? step : 0;
        const double dy = code == key::up ? -step : code == key::down ? step : 0;
        hub_.moveActive(dx, dy);
        return;
    }
    case key::pageUp:
        hub_.active()->scroll(0, kPageScroll);
        return;
    case key::pageDown:
        hub_.active()->scroll(0, -kPageScroll);
        return;
    case key::returnKey:
    case key::space: {
        if (repeatKey) return;
        composer_.reset();
        const MouseButton button = shift ? MouseButton::right : MouseButton::left;
        auto cursor = hub_.active();
        cursor->press(button, std::nullopt, 0);
        syncTarget();
        // The cursor may be gone by the key-up; the release then has nothing to do.
        std::weak_ptr<VCursor> weak = cursor;
        keyUpActions_[code] = [weak, button](const std::optional<Event>&) {
            if (auto c = weak.lock()) c->release(button);
        };
        return;
    }
    case key::escape:
        setKeyboardMode(false);
        return;
    default:
        return;
    }
}

void InputTap::storeRawKeyUp(uint16_t code, const Target& target, const QString& owner) {
    keyUpActions_[code] = [this, target, owner](const std::optional<Event>& up) {
        if (up) typing_.push(TypeQueue::Raw{*up}, target, owner);
    };
}

void InputTap::keyUp(uint16_t code, const std::optional<Event>& up) {
    // A key kept back for a switch goes down later: its release must not come before it.
    if (keepForSwitch([this, code, up] { keyUp(code, up); })) return;
    auto it = keyUpActions_.find(code);
    if (it == keyUpActions_.end()) return;
    KeyUpAction action = std::move(it->second);
    keyUpActions_.erase(it);
    if (action) action(up);
}

bool InputTap::keepForSwitch(Action work) {
    if (!awaitingSwitch_) return false;
    afterSwitch_.push_back(std::move(work));
    return true;
}

void InputTap::switchSettled() {
    if (!awaitingSwitch_) return;
    awaitingSwitch_ = false;
    switchWait_.stop();
    auto kept = std::move(afterSwitch_);
    afterSwitch_.clear();
    hangulKeysKept_ = 0;
    for (auto& work : kept)
        work();
}

void InputTap::switchWaitRanOut() {
    if (!awaitingSwitch_) return;
    // Each Hangul key switches the input method when it takes it, whether its report comes or
    // not: after this key and the ones kept since, all of them gone to the input method, it
    // shows this key's new mode for an even number kept, and the mode before it for an odd
    // one. A busy input method takes them in a row and reports the last mode only (a mode
    // read from time to time misses the ones in between): that is no missing switch, and the
    // keys after this one go in its new mode. Otherwise the input method did not switch (or
    // has not yet), and the keys go on in the mode there is.
    const bool now = composer_.koreanActive();
    const bool switched = !koreanBeforeSwitch_;
    const bool tookAll = now == (hangulKeysKept_ % 2 == 0 ? switched : koreanBeforeSwitch_);
    if (tookAll && now != switched) {
        keptMode_ = switched;
        log(QStringLiteral("입력기 전환 알림 없이 %1초 지남 · 그 뒤 한/영 키 %2번도 입력기가 "
                           "받아 지금 모드가 그 끝과 맞음 · 키는 전환된 모드로")
                .arg(kSwitchWaitSeconds)
                .arg(hangulKeysKept_));
    } else {
        log(QStringLiteral(
                "입력기 전환을 %1초 기다렸으나 알림 없음 · 키 입력 %2개를 %3 모드로 보냄")
                .arg(kSwitchWaitSeconds)
                .arg(afterSwitch_.size())
                .arg(composer_.inputSourceName()));
    }
    switchSettled();
}

void InputTap::typeKey(const Event& event, uint16_t code, uint64_t mods, bool caps) {
    if (keepForSwitch([this, event, code, mods, caps] { typeKey(event, code, mods, caps); }))
        return;
    auto cursor = hub_.typingCursor();
    if (!cursor) return;
    const auto target = cursor->target();
    if (!target) {
        cursor->overlay().view().pulse();
        return;
    }
    if (!Injector::exists(target->wid)) {
        cursor->setTarget(std::nullopt);
        composer_.reset();
        show(tr("누른 창이 닫혔어요 · 다시 눌러 주세요"), kNoteSeconds);
        return;
    }
    const QString owner = cursor->id();
    if (lastTypingTarget_ != target->wid) {
        composer_.reset();
        lastTypingTarget_ = target->wid;
    }
    const bool shift = (mods & flag::shift) != 0;
    const bool option = (mods & flag::option) != 0;
    auto sendRaw = [&] {
        composer_.reset();
        // A key-down the full queue refused never reached the window: its key-up alone
        // would release a key the application never saw pressed.
        if (typing_.push(TypeQueue::Raw{event}, *target, owner))
            storeRawKeyUp(code, *target, owner);
    };

    if (mods & (flag::control | flag::command)) {
        sendRaw();
        return;
    }
    if (code == key::deleteKey && !option) {
        if (auto edits = composer_.backspace())
            typing_.push(*edits, *target, owner);
        else
            typing_.push(TypeQueue::Backspace{1}, *target, owner);
        return;
    }
    if (sentRaw(code) || code == key::deleteKey) {
        sendRaw();
        return;
    }
    if (keptMode_.value_or(composer_.koreanActive()) && !option) {
        if (auto jamo = Composer::jamoKeys(code, shift)) {
            typing_.push(composer_.feed(*jamo), *target, owner);
            return;
        }
    }
    const auto text = composer_.translate(code, shift, option, caps);
    if (!text) {
        sendRaw();
        return;
    }
    composer_.reset();
    if (!text->isEmpty()) typing_.push(TypeQueue::Text{*text}, *target, owner);
}

void InputTap::languageKey(uint16_t code) {
    if (!platform::keyboard().isHangulKey(code)) return;
    // A second switch waits for the first: the keys between them belong to the first.
    if (keepForSwitch([this, code] { languageKey(code); })) {
        ++hangulKeysKept_;
        return;
    }
    platform::keyboard().hangulKeyPassed();
    // The mode the keys since the last Hangul key went in, where the input method's report had
    // gone past it.
    const std::optional<bool> typedIn = std::exchange(keptMode_, std::nullopt);
    if (composer_.inputMethodDecides()) {
        // The input method switches when it takes the key, and says so a moment later; typed
        // straight into a window, the next key would meet the new mode. A switch that is not
        // seen in time lets the keys go on in the mode there is (see switchWaitRanOut).
        composer_.reset();
        awaitingSwitch_ = true;
        koreanBeforeSwitch_ = typedIn.value_or(composer_.koreanActive());
        switchWait_.once(kSwitchWaitSeconds, [this] { switchWaitRanOut(); });
        // The input method has taken this key already and shows its new mode.
        if (composer_.koreanActive() != koreanBeforeSwitch_) switchSettled();
        return;
    }
    const QString before = composer_.inputSourceName();
    composer_.hangulKey();
    const QString after = composer_.inputSourceName();
    if (after != before) log(QStringLiteral("입력 소스 ") + after);
}

void InputTap::inputSourceChanged() {
    composer_.inputSourceChanged();
    keptMode_.reset();
    log(QStringLiteral("입력 소스 ") + composer_.inputSourceName());
    // Another change (the input method's client losing the focus) is not the switch.
    if (awaitingSwitch_ && composer_.koreanActive() != koreanBeforeSwitch_) switchSettled();
}

void InputTap::summonEffects(bool on, bool automatic) {
    auto cursor = hub_.active();
    if (on) {
        if (cursor->fresh) cursor->moveTo(platform::pointer().location() + Point{40, 40});
        cursor->lastUsed = platform::clock().uptime();
        cursor->overlay().view().pulse();
        if (!automatic) {
            log(QStringLiteral("내 커서 부름"));
        } else {
            show(LF(QStringLiteral("에이전트가 커서를 써서 불렀어요 · {0} 돌려보내기"),
                    config_.holdKey(config_.summonKey)),
                 kAutoSummonNoteSeconds);
            log(QStringLiteral("에이전트가 커서를 써서 내 커서 부름"));
        }
    } else {
        for (const auto& c : hub_.locals())
            if (const auto b = c->pressedButton()) c->release(*b);
        composer_.reset();
        const State s = state();
        if (!s.keyboardMode && !s.typingMode) {
            for (const auto& c : hub_.locals())
                if (!c->pressedButton()) Focus::release(c->id());
        }
        hub_.save();
        log(QStringLiteral("내 커서 돌려보냄"));
    }
    changed();
}

void InputTap::setSummoned(bool on) {
    {
        std::lock_guard l(lock_);
        if (st_.summoned == on) return;
        st_.summoned = on;
        if (!on) st_.autoSuppressed = true;
    }
    updateAssociation();
    summonEffects(on, false);
}

void InputTap::selectCursor(int n, bool summon) {
    if (n < 0 || n >= static_cast<int>(hub_.locals().size())) {
        show(LF(QStringLiteral("커서 {0}이 없어요 · {1} 추가"), n + 1,
                config_.holdKey(config_.addCursorKey)),
             kNoteSeconds);
        return;
    }
    composer_.reset();
    hub_.select(n);
    if (summon) {
        bool summoned = false;
        {
            std::lock_guard l(lock_);
            if (!st_.summoned) {
                st_.summoned = true;
                summoned = true;
            }
        }
        if (summoned) {
            updateAssociation();
            summonEffects(true, false);
        }
    }
    changed();
}

void InputTap::addCursor() {
    const Point at = hub_.active()->pos() + Point{60, 40};
    auto added = hub_.addLocal(at);
    if (!added) {
        show(LF(QStringLiteral("커서는 {0}개까지"), CursorHub::kMaxLocals), kNoteSeconds);
        return;
    }
    added->fresh = false;
    hub_.save();
    const auto& locals = hub_.locals();
    const auto it = std::find(locals.begin(), locals.end(), added);
    selectCursor(it == locals.end() ? 0 : static_cast<int>(it - locals.begin()), true);
}

void InputTap::removeActiveCursor() {
    if (hub_.locals().size() < 2) {
        show(tr("마지막 커서는 지울 수 없어요"), kNoteSeconds);
        return;
    }
    composer_.reset();
    hub_.removeLocal(hub_.activeIndex());
    changed();
}

void InputTap::nextDisplay() {
    composer_.reset();
    hub_.moveToNextDisplay(*hub_.active());
    changed();
}

void InputTap::setKeyboardMode(bool on) {
    bool change;
    {
        std::lock_guard l(lock_);
        change = st_.keyboardMode != on;
        st_.keyboardMode = on;
    }
    if (change) logMode(true, on);
    arrowRepeat_ = 0;
    if (!on) releaseFocusLater();
    changed();
}

void InputTap::setTypingMode(bool on) {
    bool change;
    {
        std::lock_guard l(lock_);
        change = st_.typingMode != on;
        st_.typingMode = on;
    }
    if (change) logMode(false, on);
    arrowRepeat_ = 0;
    if (!on) releaseFocusLater();
    changed();
}

void InputTap::resetAll(const QString& reason) {
    bool wasActive;
    {
        std::lock_guard l(lock_);
        auto& s = st_;
        wasActive =
            s.summoned || s.keyboardMode || s.typingMode || s.holding || !s.ownedButtons.empty();
        s.summoned = s.holding = s.keyboardMode = s.typingMode = false;
        s.ownedButtons.clear();
        s.passedButtons.clear();
        s.swallowedKeys.clear();
        s.routingScroll = false;
    }
    updateAssociation();
    for (const auto& c : hub_.locals())
        if (const auto b = c->pressedButton()) c->release(*b);
    keyUpActions_.clear();
    composer_.reset();
    for (const auto& c : hub_.locals())
        if (!c->pressedButton()) Focus::release(c->id());
    if (wasActive) log(QStringLiteral("모두 끔: ") + reason);
    changed();
}

void InputTap::show(const QString& text, double seconds) {
    note_ = Note{text, platform::clock().uptime() + seconds};
    hub_.active()->overlay().view().pulse();
    changed();
}

void InputTap::refreshBadge() {
    const State s = state();
    auto active = hub_.active();
    auto typingCursor = hub_.typingCursor();
    const bool typingCounts = s.summoned || s.typingMode;
    if (note_ && note_->until <= platform::clock().uptime()) note_.reset();

    std::vector<CursorHub::Cursor> shown = hub_.locals();
    for (const auto& [id, c] : hub_.cursors())
        if (id.startsWith(QStringLiteral("mouse-"))) shown.push_back(c);

    const int localCount = static_cast<int>(hub_.locals().size());
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto& c = shown[i];
        QStringList texts;
        if (c == active) {
            if (note_) texts << note_->text;
            if (s.keyboardMode) texts << tr("키보드");
        }
        if (typingCounts && c == typingCursor) {
            if (platform::secureInput().enabled()) {
                texts << tr("보안 입력 중이라 키가 앞쪽 앱으로 가요");
            } else if (const auto& t = c->target()) {
                QString text = QStringLiteral("→ ") + t->app;
                if (platform::workspace().frontmostPid() == t->pid)
                    text += QStringLiteral(" · ") + tr("에이전트와 같은 앱");
                texts << text;
            } else {
                texts << tr("창을 눌러야 글자가 들어가요");
            }
        }
        if (s.summoned && localCount >= 2 && static_cast<int>(i) < localCount && c != active) {
            QString text = config_.holdKey(QString::number(i + 1));
            if (const auto& t = c->target()) text += QStringLiteral(" ") + t->app;
            texts << text;
        }
        const std::optional<QString> badge =
            texts.isEmpty() ? std::nullopt
                            : std::optional<QString>(texts.join(QStringLiteral(" · ")));
        if (c->overlay().view().badge() != badge) c->overlay().view().setBadge(badge);
    }
}

void InputTap::refreshVisibility() {
    if (!running() && !testing) return;
    const State s = state();
    const double now = platform::clock().uptime();
    const auto& locals = hub_.locals();
    const int active = hub_.activeIndex();
    const bool anyMode = s.summoned || s.holding || s.keyboardMode || s.typingMode;
    for (size_t i = 0; i < locals.size(); ++i) {
        auto& overlay = locals[i]->overlay();
        bool visible = now - locals[i]->lastUsed < OverlayStyle::hideAfter;
        if (anyMode) visible = s.summoned || static_cast<int>(i) == active;
        if (shownCursor_ && locals[i]->id() == *shownCursor_) visible = true;
        if (overlay.visible() != visible) overlay.setVisible(visible);
        const double alpha = (static_cast<int>(i) != active && locals.size() >= 2)
                                 ? OverlayStyle::inactiveOpacity
                                 : 1.0;
        if (overlay.alpha() != alpha) overlay.setAlpha(alpha);
    }
}

void InputTap::setShownCursor(const std::optional<QString>& id) {
    if (shownCursor_ == id) return;
    shownCursor_ = id;
    refreshVisibility();
}

void InputTap::releaseFocusLater() {
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().postAfter(kFocusReleaseDelay, [this, alive] {
        if (!alive.lock()) return;
        const State s = state();
        if (s.summoned || s.holding || s.keyboardMode || s.typingMode) return;
        for (const auto& c : hub_.locals())
            if (c->pressedButton()) return;
        for (const auto& c : hub_.locals())
            Focus::release(c->id());
    });
}

} // namespace lark
