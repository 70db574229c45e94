#pragma once
#include <cstdint>
#include <set>

#include "platform/Events.h"

namespace lark::host {

// How the X11 tap is set up: what it grabs and whose input counts as ours or the user's.
struct X11TapOptions {
    // The engine's hold modifiers (event-flag bits): keys pressed with them are grabbed.
    uint64_t holdFlags = platform::flag::control | platform::flag::option;
    // The resource id base of our posting connection: its requests are ours.
    uint32_t ownClientBase = 0;
    // Stamped into sourceUserData of our own requests' events.
    int64_t ownTag = 0;
    // Processes whose XTest input is the user's own hands relayed (a remote-desktop
    // server, an on-screen keyboard; a test's stand-in for hardware on a server without
    // input devices). Their XTest events reach the tap as the user's.
    std::set<int32_t> userInputPids;
};

} // namespace lark::host
