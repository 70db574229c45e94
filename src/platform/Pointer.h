#pragma once
#include <cstdint>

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

// Whether mouse movement moves the real pointer. Detached, the mouse still reports its
// deltas (to an event tap) but the pointer stays where it is.
class PointerAssociation {
public:
    static constexpr const char* kName = "PointerAssociation";
    // A general failure, the code a desktop without this service answers.
    static constexpr int32_t kFailure = 1000;
    virtual ~PointerAssociation() = default;
    // Attaches (true) or detaches (false) the real pointer. 0 on success, else an error
    // code; on failure the association is as it was.
    virtual int32_t associate(bool attached) = 0;
};

inline PointerAssociation& pointerAssociation() {
    return Installed<PointerAssociation>::get();
}

// The modifier keys held down now, as event-flag bits (flag::shift ...), combined over every
// keyboard of the session. 0 when unknown. Never fails.
class ModifierState {
public:
    static constexpr const char* kName = "ModifierState";
    virtual ~ModifierState() = default;
    virtual uint64_t flags() const = 0;
};

inline ModifierState& modifierState() {
    return Installed<ModifierState>::get();
}

} // namespace lark::platform
