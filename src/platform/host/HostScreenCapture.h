#pragma once
#include "platform/ScreenCapture.h"

namespace lark::host {

// On X11 every client may read any window's pixels: no permission stands in the way. Without
// the X11 desktop (Wayland, no display) the program has no way to record the screen.
class HostScreenCapture final : public platform::ScreenCapture {
public:
    bool allowed() const override { return x11; }
    bool x11 = false; // set once at start-up, before anyone asks
};

} // namespace lark::host
