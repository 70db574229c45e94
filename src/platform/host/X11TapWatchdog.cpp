#include <chrono>

#include "platform/host/X11TapCore.h"

namespace lark::host {

namespace {
// A callback slower than this while the keyboard waits for it switches the tap off, so that a
// stuck program never keeps the user's keyboard.
constexpr double kCallbackTimeout = 1.0;
} // namespace

// Switches the tap off when a callback keeps the keyboard waiting too long: the waiting key
// goes on to the focused window and nothing is held back until the tap is enabled again (it
// is told so by the notice).
void X11Tap::Core::watch() {
    std::unique_lock l(watchMutex);
    while (!stopping) {
        watchWake.wait_for(l, std::chrono::milliseconds(100));
        const double since = callbackSince;
        if (!enabled || since == 0 || x11tap::monotonic() - since < kCallbackTimeout) continue;
        enabled = false;
        xcb_allow_events(c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
        ungrabKeys();
        {
            std::lock_guard g(grabMutex);
            gateHold = false;
        }
        applyGrabs();
        timedOut = true;
        poke();
    }
}

} // namespace lark::host
