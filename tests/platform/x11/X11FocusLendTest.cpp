#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include "platform/host/x11/X11FocusLend.h"
#include "support/XServer.h"

using lark::host::X11FocusLend;
using lark::test::XServer;

namespace {

// A mapped window of our own that listens for focus changes, and what reached it.
struct Listener {
    xcb_connection_t* c = nullptr;
    xcb_window_t w = 0;

    explicit Listener(const XServer& x) {
        c = xcb_connect(x.display().constData(), nullptr);
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        w = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 10, 10, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c, w);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip
    }
    ~Listener() { xcb_disconnect(c); }

    // Focus events that reached the window since the last call, as "in" / "out" with "(sent)" for
    // synthetic ones.
    std::vector<std::string> events() {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::vector<std::string> out;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const uint8_t type = e->response_type & 0x7f;
            const bool sent = e->response_type & 0x80;
            if (type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT)
                out.push_back(std::string(type == XCB_FOCUS_IN ? "in" : "out") +
                              (sent ? " (sent)" : ""));
            free(e);
        }
        return out;
    }
};

// Waits until the server has handled everything `c` sent.
void sync(xcb_connection_t* c) {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TEST(X11FocusLend, LendsTheFocusForOneStepAndLeavesAFocusedWindowAlone) {
    XServer x;
    if (!x.running()) GTEST_SKIP() << x.error();
    Listener target(x);
    xcb_connection_t* sender = xcb_connect(x.display().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(sender));
    target.events();

    using Events = std::vector<std::string>;
    {
        const X11FocusLend lend(sender, target.w, true);
        EXPECT_TRUE(lend.lent());
        sync(sender);
        EXPECT_EQ(target.events(), Events{"in (sent)"}) << "lent before the step";
    }
    sync(sender);
    EXPECT_EQ(target.events(), Events{"out (sent)"}) << "taken back after it";

    {
        const X11FocusLend lend(sender, target.w, false);
        EXPECT_FALSE(lend.lent());
    }
    sync(sender);
    EXPECT_TRUE(target.events().empty()) << "not wanted: nothing sent";

    // The window really has the focus: a FocusOut afterwards would take it away.
    xcb_set_input_focus(target.c, XCB_INPUT_FOCUS_POINTER_ROOT, target.w, XCB_CURRENT_TIME);
    target.events();
    {
        const X11FocusLend lend(sender, target.w, true);
        EXPECT_FALSE(lend.lent());
    }
    sync(sender);
    EXPECT_TRUE(target.events().empty());
    xcb_get_input_focus_reply_t* r =
        xcb_get_input_focus_reply(sender, xcb_get_input_focus(sender), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->focus, target.w);
    free(r);
    xcb_disconnect(sender);
}

} // namespace
