#pragma once
// The desktop session the program runs in, and with it how much of the desktop it reaches.
#include "platform/Installed.h"

namespace lark::platform {

enum class SessionKind {
    none,     // no desktop session (offscreen, or one the program cannot tell)
    x11,      // an X11 session: every window is an X11 window
    xwayland, // a Wayland session, served through XWayland: only X11 windows are reached
    wayland,  // a Wayland session without XWayland: no other program's window is reached
    // A Wayland session with XWayland at hand, but the program was told on its command line to
    // use Qt's Wayland platform ("-platform wayland"): no other program's window is reached.
    waylandByOption,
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

// Whether the program draws on Qt's Wayland platform. There a window can only be an ordinary
// toplevel: the compositor places it where it likes and hands it the keyboard when it shows.
inline bool onWaylandPlatform(SessionKind kind) {
    return kind == SessionKind::wayland || kind == SessionKind::waylandByOption;
}

// Whether cursor windows may be shown: a cursor window that takes the user's keyboard, or
// stands somewhere other than where the cursor is, does more harm than none.
inline bool cursorWindowsShown() {
    return !onWaylandPlatform(sessionKind());
}

} // namespace lark::platform
