#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QString>

#include "platform/Geometry.h"
#include "platform/Installed.h"

namespace lark::platform {

// Event types, with the Mac's numbers: they are the vocabulary of the whole engine.
enum class EventType : int {
    null = 0,
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
    // Not events: what an event tap receives when the system switched it off.
    tapDisabledByTimeout = -2,   // 0xFFFFFFFE
    tapDisabledByUserInput = -1, // 0xFFFFFFFF
};

// Numbered integer fields of an event.
namespace field {
constexpr int mouseClickState = 1;
constexpr int mouseButtonNumber = 3;
constexpr int mouseDeltaX = 4; // read as a double
constexpr int mouseDeltaY = 5; // read as a double
constexpr int keyboardAutorepeat = 8;
constexpr int keyboardKeycode = 9;
constexpr int scrollDeltaAxis1 = 11; // vertical
constexpr int scrollDeltaAxis2 = 12; // horizontal
constexpr int scrollDeltaAxis3 = 13;
constexpr int scrollIsContinuous = 88;
constexpr int sourceUnixProcessID = 41;
constexpr int sourceUserData = 42;
constexpr int sourceStateID = 45;
constexpr int windowNumber = 51;
constexpr int windowUnderPointer = 91;
constexpr int windowUnderPointerThatCanHandle = 92;
constexpr int scrollPhase = 99;
constexpr int scrollMomentumPhase = 123;
} // namespace field

// Modifier flag bits.
namespace flag {
constexpr uint64_t capsLock = 0x10000;
constexpr uint64_t shift = 0x20000;
constexpr uint64_t control = 0x40000;
constexpr uint64_t option = 0x80000;
constexpr uint64_t command = 0x100000;
constexpr uint64_t numericPad = 0x200000;
constexpr uint64_t help = 0x400000;
constexpr uint64_t function = 0x800000;
} // namespace flag

// Whose modifier and button state an event source carries. The engine's own source has a
// private state, apart from the hardware and the combined session state.
enum class SourceState : int { privateState = -1, combinedSession = 0, hidSystem = 1 };

enum class ScrollUnit : int { pixel = 0, line = 1 };

// One synthetic event: a plain value, copied freely.
struct Event {
    EventType type = EventType::null;
    SourceState source = SourceState::privateState;
    Point location;
    uint64_t flags = 0;
    std::map<int, int64_t> fields;
    // Fields read as floating point (the pointer deltas); kept apart from the integer ones.
    std::map<int, double> doubleFields;
    QString unicode;                     // keyboard events: the text the key types
    std::optional<Point> windowLocation; // set through the window-location setter

    int64_t field(int number) const {
        auto it = fields.find(number);
        return it == fields.end() ? 0 : it->second;
    }
    void setField(int number, int64_t value) { fields[number] = value; }
    double doubleField(int number) const {
        auto it = doubleFields.find(number);
        return it == doubleFields.end() ? 0.0 : it->second;
    }
    void setDoubleField(int number, double value) { doubleFields[number] = value; }
    uint16_t keyCode() const { return static_cast<uint16_t>(field(field::keyboardKeycode)); }
};

// Creating and posting synthetic events. A creation that fails answers nullopt and the
// caller posts nothing; posting never reports failure.
class Events {
public:
    static constexpr const char* kName = "Events";
    virtual ~Events() = default;
    virtual std::optional<Event> createMouse(SourceState source, EventType type, Point location,
                                             int button) = 0;
    virtual std::optional<Event> createKey(SourceState source, uint16_t keyCode, bool down) = 0;
    // Wheels: 1 vertical, 2 horizontal, 3 unused. The location is left at (0, 0).
    virtual std::optional<Event> createScroll(SourceState source, ScrollUnit unit, int wheelCount,
                                              int32_t wheel1, int32_t wheel2, int32_t wheel3) = 0;
    // Whether events can carry a window-relative location (an optional system service).
    virtual bool hasWindowLocationSetter() const = 0;
    // Sets it; does nothing when there is no setter.
    virtual void setWindowLocation(Event& event, Point windowLocation) = 0;
    // Posts to one process, not to the system-wide stream.
    virtual void postToPid(int32_t pid, const Event& event) = 0;
    // Whether the process ignores the pointer events posted to it (its toolkit takes clicks
    // only from real devices): its clicks go through accessibility or not at all. False
    // when it cannot be told.
    virtual bool ignoresPostedClicks(int32_t pid) const {
        (void)pid;
        return false;
    }
    // Whether the process ignores the wheel events posted to it: its scrolls go through
    // accessibility or not at all. False when it cannot be told.
    virtual bool ignoresPostedWheels(int32_t pid) const {
        (void)pid;
        return false;
    }
    // Delivery that has to wait for the receiving program (a press whose handling is waited
    // for, typed text) may still be under way when posting returns. A mark of what was posted
    // so far that may still be under way (0: nothing ever was).
    virtual uint64_t deliveryMark() const { return 0; }
    // Runs `done` once what was posted up to `mark` has been delivered: on the main queue, or
    // at once when it has been.
    virtual void whenDelivered(uint64_t mark, std::function<void()> done) {
        (void)mark;
        done();
    }
    // Whether every press posted after `since` up to `mark` (marks as deliveryMark gives them)
    // was seen taken in by the program it went to. Asked once `mark` has been delivered; a
    // press to a window that went, or whose program took nothing in while it was waited for,
    // makes it false.
    virtual bool arrived(uint64_t since, uint64_t mark) const {
        (void)since;
        (void)mark;
        return true;
    }
    // A copy of an event (a captured one, to post again). nullopt when the copy cannot be
    // made.
    virtual std::optional<Event> copyEvent(const Event& event) { return event; }
};

inline Events& events() {
    return Installed<Events>::get();
}

// The event values every backend builds: the fields a freshly created event carries.
Event makeMouseEvent(SourceState source, EventType type, Point location, int button);
Event makeKeyEvent(SourceState source, uint16_t keyCode, bool down);
Event makeScrollEvent(SourceState source, ScrollUnit unit, int wheelCount, int32_t wheel1,
                      int32_t wheel2, int32_t wheel3);

} // namespace lark::platform
