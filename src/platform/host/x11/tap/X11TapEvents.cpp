#include <chrono>
#include <mutex>

#include "platform/host/x11/tap/X11TapCore.h"
#include "platform/host/x11/X11Desktop.h"

namespace lark::host::x11tap {

using namespace lark::platform;

double monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint8_t macKeyBack[256];
uint8_t hasMacKey[256];

void buildKeyTable() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint16_t mac = 0; mac < 128; ++mac)
            if (const uint8_t code = X11Desktop::keycodeFor(mac)) {
                macKeyBack[code] = static_cast<uint8_t>(mac);
                hasMacKey[code] = 1;
            }
    });
}

uint64_t macFlags(uint16_t state) {
    uint64_t flags = 0;
    if (state & XCB_MOD_MASK_SHIFT) flags |= flag::shift;
    if (state & XCB_MOD_MASK_LOCK) flags |= flag::capsLock;
    if (state & XCB_MOD_MASK_CONTROL) flags |= flag::control;
    if (state & XCB_MOD_MASK_1) flags |= flag::option;
    if (state & XCB_MOD_MASK_4) flags |= flag::command;
    return flags;
}

int64_t macButton(uint8_t x) {
    switch (x) {
    case 1:
        return 0;
    case 3:
        return 1;
    case 8:
        return 3;
    case 9:
        return 4;
    default:
        return 2;
    }
}

bool isWheel(uint8_t x) {
    return x >= 4 && x <= 7;
}

EventType buttonType(uint8_t x, bool down) {
    if (x == 1) return down ? EventType::leftMouseDown : EventType::leftMouseUp;
    if (x == 3) return down ? EventType::rightMouseDown : EventType::rightMouseUp;
    return down ? EventType::otherMouseDown : EventType::otherMouseUp;
}

EventType motionType(const std::set<uint8_t>& held) {
    if (held.count(1)) return EventType::leftMouseDragged;
    if (held.count(3)) return EventType::rightMouseDragged;
    for (uint8_t b : held)
        if (!isWheel(b)) return EventType::otherMouseDragged;
    return EventType::mouseMoved;
}

Event wheelEvent(uint8_t x, Point at, uint64_t flags) {
    Event e = makeScrollEvent(SourceState::hidSystem, ScrollUnit::line, 2, 0, 0, 0);
    e.location = at;
    e.flags = flags;
    // Up and left are positive, as the engine reads wheels.
    e.setField(field::scrollDeltaAxis1, x == 4 ? 1 : x == 5 ? -1 : 0);
    e.setField(field::scrollDeltaAxis2, x == 6 ? 1 : x == 7 ? -1 : 0);
    return e;
}

} // namespace lark::host::x11tap
