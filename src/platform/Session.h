#pragma once
// The desktop session the program runs in, and with it how much of the desktop it reaches.
#include "platform/Installed.h"

namespace lark::platform {

enum class SessionKind {
    none,     // no desktop session (offscreen, or one the program cannot tell)
    x11,      // an X11 session: every window is an X11 window
    xwayland, // a Wayland session, served through XWayland: only X11 windows are reached
    wayland,  // a Wayland session without XWayland: no other program's window is reached
};

class Session {
public:
    static constexpr const char* kName = "Session";
    virtual ~Session() = default;
    virtual SessionKind kind() const = 0;
};

// none when no backend answers.
inline SessionKind sessionKind() {
    const Session* s = Installed<Session>::peek();
    return s ? s->kind() : SessionKind::none;
}

} // namespace lark::platform
