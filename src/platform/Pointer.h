#pragma once
#include "platform/Geometry.h"
#include "platform/Installed.h"

namespace lark::platform {

// The real pointer and the system's pointer settings. Read only: nothing in the engine
// moves the real pointer. Never fails.
class Pointer {
public:
    static constexpr const char* kName = "Pointer";
    virtual ~Pointer() = default;
    // Where the real pointer is, in global top-left coordinates; (0, 0) when unknown.
    virtual Point location() const = 0;
    // Longest time in seconds between two presses that still count as one multiple click.
    virtual double doubleClickInterval() const = 0;
};

inline Pointer& pointer() {
    return Installed<Pointer>::get();
}

} // namespace lark::platform
