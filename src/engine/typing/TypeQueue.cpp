#include "engine/typing/TypeQueue.h"

#include <QHash>

#include "engine/delivery/AXText.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/typing/KeyCodes.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace lark {

using platform::Event;
using platform::EventType;
namespace flag = platform::flag;

namespace {

constexpr uint16_t kBackspaceCode = 51;

// Captured keys that the accessibility route can turn back into named keys. Space has no
// row: it is typed as text by whoever captured it.
const QHash<uint16_t, QString>& rawNames() {
    static const QHash<uint16_t, QString> table{
        {36, QStringLiteral("enter")},     {76, QStringLiteral("enter")},
        {48, QStringLiteral("tab")},       {53, QStringLiteral("esc")},
        {123, QStringLiteral("left")},     {124, QStringLiteral("right")},
        {125, QStringLiteral("down")},     {126, QStringLiteral("up")},
        {117, QStringLiteral("delete")},   {115, QStringLiteral("home")},
        {119, QStringLiteral("end")},      {116, QStringLiteral("pageup")},
        {121, QStringLiteral("pagedown")}, {51, QStringLiteral("backspace")},
    };
    return table;
}

// Command shortcuts that the accessibility route knows how to do itself (or to pass on).
bool isEditingLetter(const QString& letter) {
    return letter == QLatin1String("a") || letter == QLatin1String("c") ||
           letter == QLatin1String("v") || letter == QLatin1String("x") ||
           letter == QLatin1String("z");
}

std::optional<QString> letterOf(uint16_t code) {
    const auto& letters = KeyCodes::letter();
    for (auto it = letters.begin(); it != letters.end(); ++it)
        if (it.value() == code) return it.key();
    return std::nullopt;
}

bool done(AXText::Edit edit) {
    return edit != AXText::Edit::failed;
}

void postText(const QString& text, const Target& target) {
    for (const QString& chunk : TypeQueue::chunks(text)) {
        for (bool down : {true, false}) {
            auto event = platform::events().createKey(Injector::source, 0, down);
            if (!event) continue;
            event->flags = 0;
            event->unicode = chunk;
            Injector::stampKey(*event, target);
            Injector::post(*event, target);
        }
    }
}

void postBackspaces(int count, const Target& target) {
    for (int i = 0; i < count; ++i)
        Injector::tap(kBackspaceCode, 0, target);
}

// False when the name or letter is missing from the key tables: nothing was sent.
bool tapKey(const TypeQueue::Key& key, const Target& target) {
    const auto it = KeyCodes::named().find(key.name);
    if (it == KeyCodes::named().end()) return false;
    Injector::tap(it.value(), key.shift ? flag::shift : 0, target);
    return true;
}

bool tapShortcut(const TypeQueue::Shortcut& shortcut, const Target& target) {
    const auto it = KeyCodes::letter().find(shortcut.letter);
    if (it == KeyCodes::letter().end()) return false;
    Injector::tap(it.value(), flag::command | (shortcut.shift ? flag::shift : 0), target);
    return true;
}

} // namespace

TypeQueue::TypeQueue() : alive_(std::make_shared<bool>(true)) {}

TypeQueue::~TypeQueue() = default;

std::vector<QString> TypeQueue::chunks(const QString& text) {
    std::vector<QString> out;
    const qsizetype n = text.size();
    for (qsizetype start = 0; start < n;) {
        const qsizetype remaining = n - start;
        qsizetype length = std::min<qsizetype>(remaining, kChunkUnits);
        if (remaining > kChunkUnits && text.at(start + kChunkUnits - 1).isHighSurrogate())
            length = kChunkUnits - 1; // the pair goes together into the next chunk
        out.push_back(text.mid(start, length));
        start += length;
    }
    return out;
}

// A full queue may refuse thousands of steps in a row: the first refusal is told at once, the
// size of the run when it ends.
void TypeQueue::dropped() {
    if (droppedRun_++ == 0) log(QStringLiteral("보낼 글자가 너무 많이 쌓여 버림"));
}

void TypeQueue::accepted() {
    if (droppedRun_ > 1)
        log(QStringLiteral("보낼 글자가 너무 많이 쌓여 버림 (모두 %1개)").arg(droppedRun_));
    droppedRun_ = 0;
}

bool TypeQueue::hasRoom(size_t count) const {
    return ops_.size() + heldKeys_.size() + count <= kCapacity;
}

bool TypeQueue::push(Op op, const Target& target, const QString& owner) {
    if (const auto* raw = std::get_if<Raw>(&op)) {
        const uint16_t code = raw->event.keyCode();
        if (raw->event.type == EventType::keyUp && heldKeys_.erase(code)) {
            // Its place was kept when its key-down was taken.
            ops_.push_back({std::move(op), target, owner});
            run();
            return true;
        }
        // A first key-down takes a place for its key-up too; a repeat already holds one.
        if (raw->event.type == EventType::keyDown && !heldKeys_.count(code)) {
            if (!hasRoom(2)) {
                dropped();
                return false;
            }
            accepted();
            heldKeys_.insert(code);
            ops_.push_back({std::move(op), target, owner});
            run();
            return true;
        }
    }
    if (!hasRoom(1)) {
        dropped();
        return false;
    }
    accepted();
    ops_.push_back({std::move(op), target, owner});
    run();
    return true;
}

bool TypeQueue::push(const std::vector<Composer::Edit>& edits, const Target& target,
                     const QString& owner) {
    if (edits.empty()) return true;
    if (!hasRoom(edits.size())) {
        dropped();
        return false;
    }
    accepted();
    for (const auto& edit : edits) {
        if (edit.kind == Composer::Edit::Kind::insert)
            ops_.push_back({Text{edit.text}, target, owner});
        else
            ops_.push_back({Backspace{edit.count}, target, owner});
    }
    run();
    return true;
}

void TypeQueue::dropOwner(const QString& owner) {
    // Key-downs of this owner that never went out: their key-ups go with them.
    std::set<uint16_t> unsent;
    std::deque<Step> kept;
    for (Step& step : ops_) {
        if (step.owner != owner) {
            kept.push_back(std::move(step));
            continue;
        }
        const auto* raw = std::get_if<Raw>(&step.op);
        if (raw && raw->event.type == EventType::keyDown) unsent.insert(raw->event.keyCode());
        if (raw && raw->event.type == EventType::keyUp && !unsent.count(raw->event.keyCode())) {
            step.claims = false;
            kept.push_back(std::move(step));
        }
    }
    ops_ = std::move(kept);
}

void TypeQueue::run() {
    if (running_) return;
    running_ = true;
    // Steps that need no pause still take their time (a round trip to the application for
    // each accessibility edit): once a run has taken a few milliseconds, what follows (the
    // rest of the queue and what is pushed meanwhile) waits for the next turn of the main
    // loop, so a long queue or a stream of pushes never holds the main thread.
    const double started = platform::clock().uptime();
    while (!ops_.empty()) {
        const Step step = std::move(ops_.front());
        ops_.pop_front();
        // Every step claims afresh: the window may have lost key focus since the last one.
        const bool claimed = step.claims && Focus::claim(step.owner, step.target);
        const auto frontmost = platform::workspace().frontmostPid();
        double delay = 0;
        if (claimed || (frontmost && *frontmost == step.target.pid)) {
            delay = sendEvents(step.op, step.target);
        } else if (AXText::focusedIn(step.target)) {
            delay = sendAX(step.op, step.target);
        } else {
            // The application's focus is in another of its windows (or cannot be placed):
            // an accessibility edit would land there. Key events carry the target window.
            sendEvents(step.op, step.target);
            delay = kKeyEventPause;
        }
        if (delay <= 0 && platform::clock().uptime() - started <= kTurnSeconds) continue;
        std::weak_ptr<bool> alive = alive_;
        platform::mainQueue().postAfter(delay, [this, alive] {
            if (alive.expired()) return;
            running_ = false;
            run();
        });
        return; // still running: pushes only append until the continuation runs
    }
    running_ = false;
}

void TypeQueue::postCopy(const Event& event, const Target& target) {
    auto copy = platform::events().copyEvent(event);
    if (!copy) return;
    Injector::stampKey(*copy, target);
    Injector::post(*copy, target);
}

double TypeQueue::sendEvents(const Op& op, const Target& target) {
    if (const auto* text = std::get_if<Text>(&op)) {
        postText(text->text, target);
    } else if (const auto* backspace = std::get_if<Backspace>(&op)) {
        postBackspaces(backspace->count, target);
    } else if (const auto* key = std::get_if<Key>(&op)) {
        tapKey(*key, target);
    } else if (const auto* shortcut = std::get_if<Shortcut>(&op)) {
        tapShortcut(*shortcut, target);
    } else if (const auto* raw = std::get_if<Raw>(&op)) {
        const std::pair<int32_t, uint16_t> key{target.pid, raw->event.keyCode()};
        if (raw->event.type == EventType::keyUp) {
            // Its key-down never reached the application as such: the up would come alone.
            if (consumedDowns_.erase(key)) return 0;
        } else if (raw->event.type == EventType::keyDown) {
            consumedDowns_.erase(key);
        }
        postCopy(raw->event, target);
    }
    return 0;
}

double TypeQueue::sendAX(const Op& op, const Target& target) {
    if (const auto* text = std::get_if<Text>(&op)) {
        if (done(AXText::insert(text->text, target.pid))) return 0;
        postText(text->text, target);
        return kKeyEventPause;
    }
    if (const auto* backspace = std::get_if<Backspace>(&op)) {
        if (done(AXText::deleteBackward(backspace->count, target.pid))) return 0;
        postBackspaces(backspace->count, target);
        return kKeyEventPause;
    }
    if (const auto* key = std::get_if<Key>(&op)) return sendAXKey(*key, target);
    if (const auto* shortcut = std::get_if<Shortcut>(&op)) return sendAXShortcut(*shortcut, target);
    return sendAXRaw(std::get<Raw>(op).event, target);
}

double TypeQueue::sendAXKey(const Key& key, const Target& target) {
    const int32_t pid = target.pid;
    auto inTextArea = [pid] { return AXText::role(pid) == platform::ax::kTextAreaRole; };
    auto perform = [pid](const QString& action) {
        const auto focused = AXText::focused(pid);
        return focused && platform::accessibility().performAction(*focused, action);
    };
    bool handled = false;
    const QString& name = key.name;
    if (name == QLatin1String("enter"))
        handled = inTextArea() ? done(AXText::insert(QStringLiteral("\n"), pid))
                               : perform(platform::ax::kConfirm);
    else if (name == QLatin1String("tab"))
        handled = inTextArea() && done(AXText::insert(QStringLiteral("\t"), pid));
    else if (name == QLatin1String("esc"))
        handled = perform(platform::ax::kCancel);
    else if (name == QLatin1String("left") || name == QLatin1String("right"))
        handled = AXText::moveCaret(name == QLatin1String("left") ? -1 : 1, key.shift, pid);
    else if (name == QLatin1String("delete")) {
        // Forward delete: select the next character and type nothing over it. A selection
        // already there is all that goes, as with the key itself.
        const auto selected = AXText::selectedText(pid);
        const bool hasSelection = selected && !selected->isEmpty();
        handled = (hasSelection || AXText::moveCaret(1, true, pid)) &&
                  done(AXText::insert(QString(), pid));
    }
    if (handled) return 0;
    return tapKey(key, target) ? kKeyEventPause : 0;
}

double TypeQueue::sendAXShortcut(const Shortcut& shortcut, const Target& target) {
    const int32_t pid = target.pid;
    const QString& letter = shortcut.letter;
    bool handled = false;
    if (letter == QLatin1String("a")) {
        handled = AXText::selectAll(pid);
    } else if (letter == QLatin1String("c") || letter == QLatin1String("x")) {
        const auto selected = AXText::selectedText(pid);
        // A cut whose text could not be put on the pasteboard must not delete it.
        if (selected && !selected->isEmpty() && platform::pasteboard().setString(*selected))
            handled = letter == QLatin1String("c") || done(AXText::insert(QString(), pid));
    } else if (letter == QLatin1String("v")) {
        const auto pasted = platform::pasteboard().string();
        handled = pasted && done(AXText::insert(*pasted, pid));
    }
    if (handled) return 0;
    return tapShortcut(shortcut, target) ? kKeyEventPause : 0;
}

double TypeQueue::sendAXRaw(const Event& event, const Target& target) {
    const uint16_t code = event.keyCode();
    const std::pair<int32_t, uint16_t> key{target.pid, code};
    if (event.type == EventType::keyUp) {
        // Dropped only when its key-down was turned into something else here; otherwise the
        // application holds that key down and waits for this.
        if (consumedDowns_.erase(key)) return 0;
        postCopy(event, target);
        return kKeyEventPause;
    }
    if (event.type != EventType::keyDown) return 0;

    const bool shift = event.flags & flag::shift;
    if (event.flags & flag::command) {
        if (const auto letter = letterOf(code); letter && isEditingLetter(*letter)) {
            consumedDowns_.insert(key);
            return sendAXShortcut({*letter, shift}, target);
        }
    } else if (const auto name = rawNames().find(code); name != rawNames().end()) {
        consumedDowns_.insert(key);
        if (name.value() == QLatin1String("backspace")) return sendAX(Backspace{1}, target);
        return sendAXKey({name.value(), shift}, target);
    }
    consumedDowns_.erase(key);
    postCopy(event, target);
    return kKeyEventPause;
}

} // namespace lark
