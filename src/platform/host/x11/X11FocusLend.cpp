#include "platform/host/x11/X11FocusLend.h"

#include <cstdlib>

namespace lark::host {

X11FocusLend::X11FocusLend(xcb_connection_t* c, xcb_window_t window, bool wanted)
    : c_(c), window_(window) {
    if (!wanted || !window) return;
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    // The window that really has the focus keeps it: a FocusOut afterwards would take away
    // what the user gave it.
    const bool focused = r && r->focus == window;
    std::free(r);
    if (focused) return;
    send(true);
    lent_ = true;
}

X11FocusLend::~X11FocusLend() {
    if (lent_) send(false);
}

void X11FocusLend::send(bool in) {
    xcb_focus_in_event_t e{};
    e.response_type = in ? XCB_FOCUS_IN : XCB_FOCUS_OUT;
    e.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    e.event = window_;
    e.mode = XCB_NOTIFY_MODE_NORMAL;
    xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char*>(&e));
    xcb_flush(c_);
}

} // namespace lark::host
