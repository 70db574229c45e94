#pragma once
// Seeing every mouse, scroll and key event of the session before the applications do, and
// deciding for each whether it goes on or is swallowed.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/Events.h"
#include "platform/Installed.h"

namespace lark::platform {

enum class TapVerdict { pass, swallow };

// The mask bit of one event type.
constexpr uint64_t tapMaskBit(EventType type) {
    return uint64_t{1} << static_cast<int>(type);
}
constexpr uint64_t tapMask(std::initializer_list<EventType> types) {
    uint64_t mask = 0;
    for (EventType t : types)
        mask |= tapMaskBit(t);
    return mask;
}

// One created tap. Events reach the callback only on the thread that runs run().
class TapPort {
public:
    virtual ~TapPort() = default;
    // Delivers events to the callback on the calling thread until stop(); enables the tap
    // first. After it returns the callback is never called again.
    virtual void run() = 0;
    // Makes run() return soon. Safe from any thread, also before run() began.
    virtual void stop() = 0;
    // The system switches a tap off when a callback is too slow or on the user's request;
    // the tap is told so by a pseudo-event (EventType::tapDisabledBy...), and events pass
    // unseen until it is enabled again. Safe from any thread.
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Whether keys without the hold modifiers need a verdict now (a mode that takes plain
    // keys is on). A tap whose keys wait for their verdict (X11's) holds back only the hot
    // keys otherwise, so the keyboard never waits on a program that is stopped or stuck; it
    // still sees the other keys. Safe from any thread.
    virtual void setPlainKeysWanted(bool wanted) { (void)wanted; }
    // The hot keys (key codes) another client, the desktop, held with the hold modifiers
    // before this tap: pressed, they reach that client and never the tap. Known once the
    // port exists.
    virtual std::vector<uint16_t> hotKeysTakenElsewhere() const { return {}; }
};

class EventTap {
public:
    static constexpr const char* kName = "EventTap";
    using Callback = std::function<TapVerdict(EventType type, const Event& event)>;
    virtual ~EventTap() = default;
    // A tap at the head of the session's event stream for the types in `mask` (tapMaskBit);
    // the disabled pseudo-events always reach it. null when no tap can be made (no
    // permission, or no source of events on this desktop): the program runs without one.
    virtual std::unique_ptr<TapPort> create(uint64_t mask, Callback callback) = 0;
};

inline EventTap& eventTap() {
    return Installed<EventTap>::get();
}

} // namespace lark::platform
