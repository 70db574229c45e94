#pragma once
// The user's own cursor, driven from the session's real input. An event tap on a thread of
// its own ("larkspindle.tap") sees every mouse, scroll and key event first and decides,
// without leaving that thread, whether it goes on to the system or is swallowed and re-enacted
// by the user's active virtual cursor. It passes the program's own events untouched, notices
// other programs' synthetic input (recorded, and pointer events gated), stamps the user's
// real pointer and key use, and holds the hot keys and the keyboard and typing modes. Every
// effect on cursors, overlays, focus and typing runs on the main queue: the tap thread only
// decides.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "engine/Config.h"
#include "engine/delivery/Target.h"
#include "engine/gate/AgentGate.h"
#include "engine/Ticker.h"
#include "engine/typing/Composer.h"
#include "platform/Events.h"
#include "platform/EventTap.h"

namespace lark {

class CursorHub;
class TypeQueue;

class InputTap {
public:
    using Event = platform::Event;
    using EventType = platform::EventType;
    using TapVerdict = platform::TapVerdict;

    // The routing state; read and written only under the tap's lock.
    struct State {
        bool summoned = false;           // the trackpad and buttons drive the active cursor
        bool holding = false;            // every hold modifier is down
        bool keyboardMode = false;       // arrows move the active cursor
        bool typingMode = false;         // keys go to the typing cursor's window
        bool autoSummon = false;         // the automatic-summon preference
        bool dissociated = false;        // the real pointer is detached from the mouse
        std::set<int64_t> ownedButtons;  // presses swallowed and given to the cursor
        std::set<int64_t> passedButtons; // presses that went to the system
        bool routingScroll = false;      // a gesture begun while routing keeps routing
        std::set<uint16_t> swallowedKeys;
        bool hasTypingTarget = false;
        int localCount = 1;
        double trackpadSpeed = 1.0;
        double agentPointerAt = -100.0; // uptime of another program's last pointer event
        bool autoSuppressed = false;    // automatic summon held off after a send-back
    };

    // One synthetic input seen from another program (shown by the monitor).
    struct AgentEvent {
        int32_t pid = 0;
        QString kind;
        Point point;
        double at = 0; // wall clock, seconds since 1970: shown, never compared
        bool blocked = false;
    };

    // When the user last used the real pointer (left press, move, scroll) and the keyboard
    // (key press), in uptime seconds; -infinity before the first use. Compare with
    // platform::clock().uptime(), never with the wall clock.
    struct HumanUse {
        double pointerAt;
        double keyAt;
    };

    struct Note {
        QString text;
        double until = 0; // uptime
    };

    // The event types the tap asks for.
    static const uint64_t kMask;
    // Modifier bits kept from an event's flags: Shift, Control, Option, Command, fn.
    static constexpr uint64_t kModifierBits = 0x9E0000;
    static constexpr double kSlowCallbackSeconds = 0.010;
    static constexpr size_t kAgentEventsKept = 60;
    static constexpr double kAgentMoveThrottle = 1.0;
    static constexpr size_t kProgramsLogged = 20;
    static constexpr double kAutoSummonWindow = 1.5;
    static constexpr double kAutoSuppressPause = 3.0;
    static constexpr double kFocusReleaseDelay = 1.5;
    static constexpr int kArrowRepeatCap = 24;
    static constexpr double kArrowRepeatGrowth = 1.5;
    static constexpr double kShiftFactor = 4.0;
    static constexpr double kPageScroll = 120.0;
    static constexpr double kNoteSeconds = 2.0;
    static constexpr double kAutoSummonNoteSeconds = 4.0;

    InputTap(CursorHub& hub, const Config& config, TypeQueue& typing);
    // Stops the tap thread and waits for it; queued main-queue work then does nothing.
    ~InputTap();
    InputTap(const InputTap&) = delete;
    InputTap& operator=(const InputTap&) = delete;

    // Creates the tap and its thread. false, quietly, when no tap can be made (the delegate
    // retries); true when it runs (also when it already did). Main thread.
    bool start();
    bool running() const { return port_ != nullptr; }
    // The tap, for the watchdog that re-enables it; null before start().
    platform::TapPort* port() const { return port_.get(); }

    // The tap callback's body: pass or swallow one event. Tap thread.
    TapVerdict handle(EventType type, const Event& event);

    // Main thread: re-reads whether the typing cursor has a window and how many own cursors
    // there are.
    void syncTarget();
    // Attaches or detaches the real pointer as the state asks. Any thread; the platform call
    // is made outside the lock, and the last decision wins.
    void updateAssociation();
    void associate();
    // The tap thread's way: the key grabs change at once, the pointer's association on the
    // main queue. A device grab takes the server milliseconds, and far longer when the
    // machine is busy; the key typed right after the hold modifiers must not wait for it.
    void updateAssociationSoon();
    // Tells the tap whether keys without the hold modifiers need a verdict: only while a mode
    // that takes them is on (summoned, keyboard or typing mode). Any thread.
    void updateKeyGrabs();
    // Logs and keeps the hot keys the desktop holds (main thread, at start).
    void noteTakenHotKeys();

    // --- readers and writers for other units (copies taken under the lock)
    State state() const;
    std::vector<AgentEvent> agentEvents() const;
    HumanUse humanUse() const;
    // The hot keys (key codes, pressed with the hold modifiers) the desktop held before the
    // tap started: they reach the desktop, not us.
    std::vector<uint16_t> hotKeysTakenByDesktop() const;
    void setAutoSummon(bool on);
    void setTrackpadSpeed(double speed);

    AgentGate& gate() { return gate_; }
    Composer& composer() { return composer_; }

    // --- the user-facing actions; main thread
    void summonEffects(bool on, bool automatic);
    // The one way for other units to summon or send back the user's cursor.
    void setSummoned(bool on);
    void selectCursor(int n, bool summon);
    void addCursor();
    void removeActiveCursor();
    void nextDisplay();
    void setKeyboardMode(bool on);
    void setTypingMode(bool on);
    // Leaves every mode at once (termination, lock, sleep, lost permission).
    void resetAll(const QString& reason);
    // A short note on the active cursor's badge.
    void show(const QString& text, double seconds);
    const std::optional<Note>& note() const { return note_; }
    void refreshBadge();
    void refreshVisibility();
    // A cursor kept on screen whatever the modes and its idle time say, so the user sees a
    // skin being tried on; none goes back to the usual rule.
    void setShownCursor(const std::optional<QString>& id);
    void keyboardModeKey(uint16_t code, bool repeatKey, uint64_t mods);
    void typeKey(const Event& event, uint16_t code, uint64_t mods, bool caps);
    // The user pressed a key that may be the Hangul key (it went on to the system).
    void languageKey(uint16_t code);
    // The input method or its mode changed: the syllable ends, and the log says what is used.
    void inputSourceChanged();
    // How long typed keys wait for the input method's switch after the Hangul key went to it.
    static constexpr double kSwitchWaitSeconds = 1.5;

    // Main thread. Points moved by one arrow step; the bridge sets it from the preferences.
    double keyboardStep;
    std::function<void()> onChange;
    std::function<void()> onStopAgents;
    // Tests: attaching and detaching is skipped, and visibility is refreshed without a tap.
    std::atomic<bool> testing{false};

private:
    using Action = std::function<void()>;
    using KeyUpAction = std::function<void(const std::optional<Event>&)>;

    TapVerdict handleOther(EventType type, const Event& event, int32_t pid);
    TapVerdict handleReal(EventType type, const Event& event);
    void noteOther(EventType type, const Event& event, int32_t pid);
    void record(EventType type, const Event& event, int32_t pid, bool blocked);
    TapVerdict routeMouse(EventType type, const Event& event, uint64_t mods);
    TapVerdict routeScroll(const Event& event, uint64_t mods);
    TapVerdict routeKey(EventType type, const Event& event, uint64_t mods);
    // The hot-key table; nullopt: not a hot key. Tap thread.
    std::optional<Action> hotkey(uint16_t code, const State& st, bool repeatKey);
    // true: keyboard mode takes the key; false: it passes; nullopt: no decision. Tap thread.
    std::optional<bool> keyboardModeDecision(uint16_t code, uint64_t mods, bool routingKeys);
    // Sets summoned under the lock unless it already is; true when this call summoned.
    bool summonUnderLock();
    // The flags a routed event carries: no fn, and no hold modifiers when all are down.
    uint64_t routedFlags(uint64_t mods) const;
    void changed(); // syncTarget, badge, visibility, onChange
    void releaseFocusLater();
    void storeRawKeyUp(uint16_t code, const Target& target, const QString& owner);
    // Queues work for the main thread; it does nothing once this tap is gone.
    void onMain(Action work);
    // The user's typing while the input method takes a switch: kept back until the switch
    // is seen, so the key after the Hangul key comes out in the new mode. false: not waiting.
    bool keepForSwitch(Action work);
    void switchSettled();
    void switchWaitRanOut();
    void keyUp(uint16_t code, const std::optional<Event>& up);

    CursorHub& hub_;
    const Config config_;
    TypeQueue& typing_;
    Composer composer_;
    AgentGate gate_;
    const uint64_t holdMask_;
    const uint16_t summonCode_, keyboardModeCode_, typingModeCode_, addCursorCode_;

    std::unique_ptr<platform::TapPort> port_;
    std::thread thread_;
    std::unique_ptr<QObject> observer_;

    mutable std::mutex lock_;
    State st_;
    std::deque<AgentEvent> agentEvents_;
    std::vector<uint16_t> takenHotKeys_;
    double humanPointerAt_;
    double humanKeyAt_;
    double lastAgentMoveLog_;
    // One association call at a time; a decision made meanwhile is applied by the caller
    // in flight when its call returns.
    bool associating_ = false;
    bool associateAgain_ = false;
    // Held across the tap's call, so that the last state read is the last one told.
    std::mutex keyGrabLock_;

    std::set<int32_t> seenSynthetic_; // tap thread only

    // Main thread only.
    int arrowRepeat_ = 0;
    std::optional<uint32_t> lastTypingTarget_;
    std::map<uint16_t, KeyUpAction> keyUpActions_;
    std::optional<Note> note_;
    std::optional<QString> shownCursor_;
    bool awaitingSwitch_ = false;
    bool koreanBeforeSwitch_ = false;
    std::vector<Action> afterSwitch_;
    int hangulKeysKept_ = 0; // Hangul keys among afterSwitch_
    // The mode the keys after the Hangul key go in where the input method took further Hangul
    // keys before it reported this one's switch; until the next Hangul key or report.
    std::optional<bool> keptMode_;
    Ticker switchWait_;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
