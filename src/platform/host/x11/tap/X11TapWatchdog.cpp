#include <algorithm>
#include <chrono>

#include "platform/host/x11/tap/X11TapCore.h"

namespace lark::host {

namespace {
// A callback that keeps the keyboard waiting this long without any of its grabs coming back
// from the server switches the tap off, so that a stuck program never keeps the user's
// keyboard.
constexpr double kCallbackTimeout = 1.0;
} // namespace

// Switches the tap off when a callback keeps the keyboard waiting too long: the waiting key
// goes on to the focused window and nothing is held back until the tap is enabled again (it
// is told so by the notice). Time the server spends on our grabs does not count: a mode's
// grabs are taken while its hot key waits, so that no key typed meanwhile slips past them, and
// on a busy machine that alone can take a second. Switching off then would only undo them and
// let the user's next keys go to the focused window. Another program the gate blocks stays
// held: the hold is on that program's input alone, never on the user's.
void x11tap::Core::watch() {
    std::unique_lock l(watchMutex);
    while (!stopping) {
        watchWake.wait_for(l, std::chrono::milliseconds(100));
        const double since = callbackSince;
        if (!enabled || since == 0 || serverWork > 0) continue;
        const double progress = std::max(since, serverWorkEnded.load());
        if (x11tap::monotonic() - progress < kCallbackTimeout) continue;
        enabled = false;
        xcb_allow_events(c, XCB_ALLOW_REPLAY_KEYBOARD, XCB_CURRENT_TIME);
        xcb_flush(c);
        ungrabKeys();
        timedOut = true;
        poke();
    }
}

} // namespace lark::host
