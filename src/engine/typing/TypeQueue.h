#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <QString>

#include "engine/delivery/Target.h"
#include "engine/typing/Composer.h"
#include "platform/Events.h"

namespace lark {

// The one road by which every virtual cursor types into another process's window: the
// steps of all cursors in one first-in, first-out list, sent one at a time, each to its own
// window, without activating that window's application. A step goes as key events posted to
// the target's process when the window holds key focus (or its application is frontmost),
// otherwise through accessibility into the application's focused text element, falling
// back to key events where accessibility cannot do it. Typing is fire-and-forget: overflow
// and failures are logged or fall back, never returned as errors.
// One instance for the process, owned by the application. Main thread only.
class TypeQueue {
public:
    struct Text {
        QString text; // typed at the caret
    };
    struct Backspace {
        int count = 0; // characters deleted before the caret (Backspace presses)
    };
    struct Key {
        QString name; // a name of KeyCodes::named()
        bool shift = false;
    };
    struct Shortcut {
        QString letter; // Command plus a letter of KeyCodes::letter()
        bool shift = false;
    };
    struct Raw {
        platform::Event event; // a keyboard event captured by the event tap
    };
    using Op = std::variant<Text, Backspace, Key, Shortcut, Raw>;

    // At most this many steps wait, counting a place kept for the key-up of every captured
    // key-down that was taken: that key-up is never dropped, or the application would hold
    // the key down for ever.
    static constexpr size_t kCapacity = 2000;
    // The longest the queue sends in one turn of the main loop.
    static constexpr double kTurnSeconds = 0.008;
    // The pause after a step that went out as key events on the accessibility route.
    static constexpr double kKeyEventPause = 0.04;
    // Unicode text goes out in events of at most this many UTF-16 code units.
    static constexpr int kChunkUnits = 16;

    TypeQueue();
    ~TypeQueue();
    TypeQueue(const TypeQueue&) = delete;
    TypeQueue& operator=(const TypeQueue&) = delete;

    // Appends one step and starts sending. False when the list is full: the step is
    // dropped and logged.
    bool push(Op op, const Target& target, const QString& owner);
    // Appends the composer's edits, all of them or none: a Backspace that goes out while the
    // text it was meant to replace was dropped would eat a character of the user's.
    bool push(const std::vector<Composer::Edit>& edits, const Target& target, const QString& owner);

    // The cursor `owner` is gone: its waiting steps are dropped, so they neither type nor
    // claim key focus for it again. Only the key-ups of key-downs that already went out stay
    // (sent without a claim), so no key is left held down.
    void dropOwner(const QString& owner);

    size_t waiting() const { return ops_.size(); }
    bool running() const { return running_; }

    // The UTF-16 chunks a text goes out in: at most kChunkUnits each, never splitting a
    // surrogate pair.
    static std::vector<QString> chunks(const QString& text);

private:
    struct Step {
        Op op;
        Target target;
        QString owner;
        bool claims = true; // false once its owner is gone
    };

    // Room for `count` more steps besides the places kept for key-ups.
    bool hasRoom(size_t count) const;
    void dropped();
    void accepted();

    void run();
    double sendEvents(const Op& op, const Target& target);
    double sendAX(const Op& op, const Target& target);
    double sendAXKey(const Key& key, const Target& target);
    double sendAXShortcut(const Shortcut& shortcut, const Target& target);
    double sendAXRaw(const platform::Event& event, const Target& target);
    // Posts a stamped copy of a captured event; the copy keeps its key code and flags.
    void postCopy(const platform::Event& event, const Target& target);

    std::deque<Step> ops_;
    bool running_ = false;
    int64_t droppedRun_ = 0; // steps refused since the last one taken
    // Captured key-downs (process, key code) that were turned into something else on the
    // accessibility route: their key-ups must not reach the application on their own.
    std::set<std::pair<int32_t, uint16_t>> consumedDowns_;
    // Key codes of captured key-downs that were taken and whose key-up has not come yet:
    // each holds a place in the list for that key-up.
    std::set<uint16_t> heldKeys_;
    // Held by this queue only; a scheduled continuation checks it before touching the queue.
    std::shared_ptr<bool> alive_;
};

} // namespace lark
