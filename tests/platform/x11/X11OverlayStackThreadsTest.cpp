// The overlays are kept on top from the window list's reports, which whichever thread looks
// the list up reads in: menus mapped over ours while another thread keeps looking the list up
// are still answered on the main thread, with ours raised above each.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QTest>

#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11OverlayStack.h"
#include "support/XServer.h"

using namespace lark;

namespace {

xcb_window_t mapped(xcb_connection_t* c, bool overrideRedirect, int x, int y) {
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w,
                      xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, int16_t(x), int16_t(y),
                      80, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return w;
}

xcb_window_t topmost(xcb_connection_t* c) {
    auto* r = xcb_query_tree_reply(
        c, xcb_query_tree(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root), nullptr);
    const int n = r ? xcb_query_tree_children_length(r) : 0;
    const xcb_window_t top = n ? xcb_query_tree_children(r)[n - 1] : 0;
    std::free(r);
    return top;
}

TEST(X11OverlayStackThreads, MenusMappedWhileAnotherThreadLooksTheListUpComeUnderOurs) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    xcb_connection_t* ours = xcb_connect(server.display().constData(), nullptr);
    xcb_connection_t* other = xcb_connect(server.display().constData(), nullptr);
    const xcb_setup_t* setup = xcb_get_setup(ours);
    const xcb_window_t cursor = mapped(ours, true, 10, 10);
    auto desktop = host::X11Desktop::open(server.display().constData());
    ASSERT_TRUE(desktop);
    auto stack = std::make_unique<host::X11OverlayStack>(*desktop, setup->resource_id_base,
                                                         setup->resource_id_mask);
    std::atomic<bool> done{false};
    std::atomic<int> lookUps{0};
    std::thread lookingUp([&] {
        while (!done) {
            desktop->windows();
            ++lookUps;
        }
    });
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        mapped(other, true, 20 + 10 * i, 20);
        QElapsedTimer t;
        t.start();
        while (topmost(other) != cursor && t.elapsed() < 10000)
            QTest::qWait(10);
        EXPECT_EQ(topmost(other), cursor) << "the menu stayed above our overlay";
    }
    done = true;
    lookingUp.join();
    EXPECT_GT(lookUps.load(), 0);
    stack.reset();
    xcb_disconnect(other);
    xcb_disconnect(ours);
}

} // namespace
