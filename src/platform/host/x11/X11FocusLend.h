#pragma once
// Chromium takes keys only while it believes its window has the focus, and it believes what
// a FocusIn sent to that window says. Lending it the focus that way for one key types into
// a background Chromium window while the real input focus stays where the user left it.
#include <cstdint>

#include <xcb/xcb.h>

namespace lark::host {

class X11FocusLend {
public:
    // Lends the focus to `window` when `wanted` and the server's input focus is elsewhere;
    // takes it back (a FocusOut to the window alone) when destroyed.
    X11FocusLend(xcb_connection_t* c, xcb_window_t window, bool wanted);
    ~X11FocusLend();
    X11FocusLend(const X11FocusLend&) = delete;
    X11FocusLend& operator=(const X11FocusLend&) = delete;
    bool lent() const { return lent_; }

private:
    void send(bool in);
    xcb_connection_t* c_;
    xcb_window_t window_;
    bool lent_ = false;
};

} // namespace lark::host
