// Our override-redirect windows are raised again when another window comes out above them:
// a pop-up menu mapped later, a window raised, a window manager mapping its frames anew.
#include <gtest/gtest.h>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QTest>

#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11OverlayStack.h"
#include "support/XServer.h"

using namespace lark;

namespace {

struct Client {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    explicit Client(const QByteArray& display) {
        c = xcb_connect(display.constData(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Client() { xcb_disconnect(c); }
    uint32_t base() const { return xcb_get_setup(c)->resource_id_base; }
    uint32_t mask() const { return xcb_get_setup(c)->resource_id_mask; }
    xcb_window_t window(bool overrideRedirect, bool mapped = true) {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {overrideRedirect ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 10, 10, 80, 60, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        if (mapped) xcb_map_window(c, w);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return w;
    }
    void raise(xcb_window_t w) { stack(w, XCB_STACK_MODE_ABOVE); }
    void lower(xcb_window_t w) { stack(w, XCB_STACK_MODE_BELOW); }
    void stack(xcb_window_t w, uint32_t mode) {
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    void moveTo(xcb_window_t w, int x, int y) {
        const uint32_t v[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
        xcb_flush(c);
    }
    // The root's children, top first.
    std::vector<xcb_window_t> stacking() {
        auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        std::vector<xcb_window_t> out(xcb_query_tree_children(r),
                                      xcb_query_tree_children(r) +
                                          xcb_query_tree_children_length(r));
        std::free(r);
        std::reverse(out.begin(), out.end());
        return out;
    }
};

// How many connections the server has open.
int connections(xcb_connection_t* c) {
    auto* r = xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr);
    const int n = r ? int(r->num_clients) : -1;
    std::free(r);
    return n;
}

// Waits until `top` is the topmost window or the time is up.
bool comesOnTop(Client& look, xcb_window_t top, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QTest::qWait(20);
        if (look.stacking().front() == top) return true;
    }
    return false;
}

TEST(X11OverlayStack, OurOverlaysComeBackAboveWhateverCoversThem) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    Client ours(server.display()), other(server.display()), look(server.display());
    const xcb_window_t lower = ours.window(true);
    const xcb_window_t upper = ours.window(true);
    const xcb_window_t hidden = ours.window(true, false);
    const xcb_window_t managed = ours.window(false);
    auto desktop = host::X11Desktop::open(server.display().constData());
    ASSERT_TRUE(desktop);
    // Every connection that watches the root is told of every move of every cursor.
    const int before = connections(look.c);
    auto stack = std::make_unique<host::X11OverlayStack>(*desktop, ours.base(), ours.mask());
    EXPECT_EQ(connections(look.c), before) << "it watches the root on a connection of its own";

    struct Case {
        const char* what;
        std::function<void()> cover;
    };
    xcb_window_t menu = 0;
    const Case cases[] = {
        {"a pop-up menu mapped later", [&] { menu = other.window(true); }},
        {"another window raised", [&] { other.raise(other.window(false, true)); }},
        {"our own ordinary window raised", [&] { ours.raise(managed); }},
        {"the menu raised again", [&] { other.raise(menu); }},
        {"ours moved, then another window raised",
         [&] {
             for (int i = 0; i < 20; ++i)
                 ours.moveTo(upper, 30 + i, 40 + i);
             other.raise(menu);
         }},
        {"another program lowered ours below everything",
         [&] {
             other.lower(upper);
             other.lower(lower);
         }},
        {"a menu mapped and taken in by a look-up of the window list",
         [&] {
             other.window(true);
             desktop->windows();
         }},
        {"another program lowered ours while they moved",
         [&] {
             ours.moveTo(lower, 200, 200);
             other.lower(upper);
             other.lower(lower);
             ours.moveTo(lower, 210, 210);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.cover();
        ASSERT_TRUE(comesOnTop(look, upper));
        const auto order = look.stacking();
        EXPECT_EQ(order[1], lower) << "our overlays keep their own order";
        EXPECT_NE(order[0], hidden);
        EXPECT_NE(order[1], hidden) << "an unmapped window of ours is left where it is";
    }
    EXPECT_EQ(stack->restack(), 0) << "nothing to do once ours are on top";
}

TEST(X11OverlayStack, OurCursorsMovingDoNotMakeItReadTheStacking) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    Client ours(server.display()), other(server.display());
    std::vector<xcb_window_t> cursors;
    for (int i = 0; i < 3; ++i)
        cursors.push_back(ours.window(true));
    other.window(false);
    auto desktop = host::X11Desktop::open(server.display().constData());
    ASSERT_TRUE(desktop);
    auto stack = std::make_unique<host::X11OverlayStack>(*desktop, ours.base(), ours.mask());
    stack->restack();
    // Everything reported so far is taken in before counting.
    auto settle = [&] {
        std::free(xcb_get_input_focus_reply(ours.c, xcb_get_input_focus(ours.c), nullptr));
        QTest::qWait(300);
        stack->handleEvents();
    };
    settle();
    const int64_t reads = stack->stackingReads();
    for (int step = 0; step < 60; ++step)
        for (size_t i = 0; i < cursors.size(); ++i)
            ours.moveTo(cursors[i], 100 + 7 * step, 100 + 50 * int(i) + step);
    settle();
    EXPECT_EQ(stack->stackingReads(), reads);
}

TEST(X11OverlayStack, AnotherProgramKeepingItselfOnTopDoesNotMakeALoop) {
    test::XServer server;
    if (!server.running()) GTEST_SKIP() << "no X server: " << server.error();
    Client ours(server.display()), other(server.display()), look(server.display());
    ours.window(true);
    const xcb_window_t theirs = other.window(true);
    auto desktop = host::X11Desktop::open(server.display().constData());
    ASSERT_TRUE(desktop);
    auto stack = std::make_unique<host::X11OverlayStack>(*desktop, ours.base(), ours.mask());
    int raised = 0;
    for (int i = 0; i < 3 * host::X11OverlayStack::kMaxRaisesPerSecond; ++i) {
        other.raise(theirs);
        raised += stack->restack() > 0 ? 1 : 0;
    }
    EXPECT_GT(raised, 0);
    EXPECT_LE(raised, 2 * host::X11OverlayStack::kMaxRaisesPerSecond)
        << "at most the limit in each second the loop touched";
}

} // namespace
