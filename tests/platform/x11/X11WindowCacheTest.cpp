// The kept window list against a real X server (Xvfb with openbox): whatever the server did
// before a look-up is in what the look-up returns, and an unchanged desktop is not read again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <xcb/xcb.h>

#include "platform/host/x11/X11Desktop.h"
#include "support/XServer.h"

using namespace lark;
using namespace lark::platform;
using lark::host::X11Desktop;
using lark::host::X11Window;
using lark::test::XServer;

namespace {

// Another program's windows, made and changed on a connection of their own.
class Other {
public:
    explicit Other(const XServer& x) {
        c = xcb_connect(x.display().constData(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        netName = atom("_NET_WM_NAME");
        utf8 = atom("UTF8_STRING");
        userTime = atom("_NET_WM_USER_TIME");
        active = atom("_NET_ACTIVE_WINDOW");
    }
    ~Other() { xcb_disconnect(c); }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    // A window the window manager frames, or an override-redirect one (a pop-up menu).
    xcb_window_t make(const char* title, int16_t x, int16_t y, bool overrideRedirect) {
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t values[] = {overrideRedirect ? 1u : 0u};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, x, y, 200, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        retitle(w, title);
        const uint32_t pid = uint32_t(::getppid()); // not ours: ours are overlays
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                            1, &pid);
        return w;
    }
    void retitle(xcb_window_t w, const char* title) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netName, utf8, 8,
                            uint32_t(std::strlen(title)), title);
    }
    void moveTo(xcb_window_t w, int16_t x, int16_t y) {
        const uint32_t v[] = {uint32_t(x), uint32_t(y)};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
    }
    void resize(xcb_window_t w, uint16_t width, uint16_t height) {
        const uint32_t v[] = {width, height};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
    }
    void raise(xcb_window_t w) {
        const uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        // A managed window is raised by its window manager.
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = active;
        e.data.data32[0] = 2;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t netName, utf8, userTime, active;
};

// What an action is given of a window.
struct Seen {
    uint32_t number;
    QString name;
    Rect bounds;
    int64_t layer;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::vector<Seen> seen(const std::vector<X11Window>& list) {
    std::vector<Seen> out;
    for (const X11Window& w : list)
        out.push_back({w.client, w.info.name.value_or(QString()), w.info.bounds.value_or(Rect{}),
                       w.info.layer.value_or(-1)});
    return out;
}

std::vector<Seen> readAfresh(const XServer& x) {
    auto fresh = X11Desktop::open(x.display().constData());
    return fresh ? seen(fresh->windows().value_or(std::vector<X11Window>{})) : std::vector<Seen>{};
}

const Seen* find(const std::vector<Seen>& list, const QString& name) {
    for (const Seen& s : list)
        if (s.name == name) return &s;
    return nullptr;
}

int place(const std::vector<Seen>& list, const QString& name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

std::string describe(const std::vector<Seen>& list) {
    std::string out;
    for (const Seen& s : list)
        out += s.name.toStdString() + "@" + std::to_string(int(s.bounds.x)) + "," +
               std::to_string(int(s.bounds.y)) + " " + std::to_string(int(s.bounds.width)) + "x" +
               std::to_string(int(s.bounds.height)) + "; ";
    return out;
}

// Waits until the server's own answer shows the change (a window manager carries some
// out a moment later), then asks the kept list at once. The desktop may still settle
// meanwhile: a look-up counts only when a fresh read before it and one after agree.
// `ahead`: the look-up takes a look-ahead started just before it, as an agent's request does.
::testing::AssertionResult
keptMatchesServer(const XServer& x, X11Desktop& desk,
                  const std::function<bool(const std::vector<Seen>&)>& done, bool ahead = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Seen> before;
    while (std::chrono::steady_clock::now() < deadline) {
        before = readAfresh(x);
        if (!done(before)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (ahead) desk.beginLookAhead();
        const std::vector<Seen> kept = seen(desk.windows().value_or(std::vector<X11Window>{}));
        if (ahead) desk.endLookAhead();
        const std::vector<Seen> after = readAfresh(x);
        if (before != after) continue;
        if (kept == before) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "kept:   " << describe(kept) << "\nserver: " << describe(before);
    }
    return ::testing::AssertionFailure() << "the change never showed: " << describe(before);
}

} // namespace

TEST(X11WindowCache, AnActionSeesWhatChangedJustBeforeIt) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    Other other(x);
    // Bottom to top: two managed windows, then a pop-up menu above them.
    const xcb_window_t low = other.make("Low", 100, 100, false);
    const xcb_window_t high = other.make("High", 400, 100, false);
    const xcb_window_t menu = other.make("Menu", 700, 400, true);
    for (xcb_window_t w : {low, high, menu})
        xcb_map_window(other.c, w);
    other.sync();

    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    ASSERT_TRUE(keptMatchesServer(x, *desk, [](const std::vector<Seen>& l) {
        return find(l, "Low") && find(l, "High") && find(l, "Menu") &&
               place(l, "High") < place(l, "Low");
    }));

    xcb_window_t late = 0;
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const std::vector<Seen>&)> done;
    };
    const Case cases[] = {
        {"a managed window mapped",
         [&] {
             late = other.make("Late", 300, 300, false);
             xcb_map_window(other.c, late);
         },
         [](const auto& l) { return find(l, "Late") != nullptr; }},
        {"a pop-up menu mapped",
         [&] { xcb_map_window(other.c, other.make("Popup", 50, 600, true)); },
         [](const auto& l) { return place(l, "Popup") == 0; }},
        {"a pop-up menu moved", [&] { other.moveTo(menu, 720, 420); },
         [](const auto& l) { return find(l, "Menu") && find(l, "Menu")->bounds.x == 720; }},
        {"a pop-up menu moved many times",
         [&] {
             for (int16_t i = 0; i < 50; ++i)
                 other.moveTo(menu, int16_t(600 + i), int16_t(300 + i));
         },
         [](const auto& l) { return find(l, "Menu") && find(l, "Menu")->bounds.x == 649; }},
        {"a managed window moved by its window manager", [&] { other.moveTo(low, 160, 220); },
         [](const auto& l) { return find(l, "Low") && find(l, "Low")->bounds.y >= 220; }},
        {"a managed window resized", [&] { other.resize(high, 320, 240); },
         [](const auto& l) { return find(l, "High") && find(l, "High")->bounds.width == 320; }},
        {"the lower window raised", [&] { other.raise(low); },
         [](const auto& l) { return place(l, "Low") < place(l, "High"); }},
        {"a pop-up menu lowered below everything",
         [&] {
             const uint32_t mode = XCB_STACK_MODE_BELOW;
             xcb_configure_window(other.c, menu, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
         },
         [](const auto& l) { return place(l, "Menu") > place(l, "High"); }},
        {"a window retitled", [&] { other.retitle(high, "Renamed"); },
         [](const auto& l) { return find(l, "Renamed") != nullptr; }},
        {"a managed window unmapped", [&] { xcb_unmap_window(other.c, late); },
         [](const auto& l) { return find(l, "Late") == nullptr; }},
        {"a pop-up menu destroyed", [&] { xcb_destroy_window(other.c, menu); },
         [](const auto& l) { return find(l, "Menu") == nullptr; }},
    };
    // Every other change is looked at through a look-ahead started after it was made.
    bool ahead = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(ahead ? "through a look-ahead" : "a plain look-up");
        c.change();
        xcb_flush(other.c);
        EXPECT_TRUE(keptMatchesServer(x, *desk, c.done, ahead));
        ahead = !ahead;
    }
}

TEST(X11WindowCache, AnUnchangedDesktopOrAMovedMenuIsNotReadAgain) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    Other other(x);
    const xcb_window_t framed = other.make("Framed", 100, 100, false);
    const xcb_window_t menu = other.make("Menu", 500, 300, true);
    xcb_map_window(other.c, framed);
    xcb_map_window(other.c, menu);
    other.sync();
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    const auto shown = keptMatchesServer(
        x, *desk, [](const std::vector<Seen>& l) { return find(l, "Framed") && find(l, "Menu"); });
    // Seen once under a heavy load: the menu missing from every read for 20 s. Its own state
    // tells whether the server still shows it.
    xcb_get_window_attributes_reply_t* state =
        xcb_get_window_attributes_reply(other.c, xcb_get_window_attributes(other.c, menu), nullptr);
    const int mapState = state ? int(state->map_state) : -1;
    std::free(state);
    ASSERT_TRUE(shown) << "the menu's map state: " << mapState;
    // The window manager may still be settling the new window: wait for a quiet moment.
    for (int i = 0; i < 100; ++i) {
        const int64_t reads = desk->wholeReads();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desk->windows();
        if (desk->wholeReads() == reads) break;
    }

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool(const std::vector<Seen>&)> done;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, [](const auto&) { return true; }},
        {"a program stamped its user time",
         [&] {
             const uint32_t t = 12345;
             xcb_change_property(other.c, XCB_PROP_MODE_REPLACE, framed, other.userTime,
                                 XCB_ATOM_CARDINAL, 32, 1, &t);
         },
         [](const auto&) { return true; }},
        {"a pop-up menu moved",
         [&] {
             for (int16_t i = 0; i < 20; ++i)
                 other.moveTo(menu, int16_t(300 + 5 * i), int16_t(200 + 3 * i));
         },
         [](const auto& l) { return find(l, "Menu") && find(l, "Menu")->bounds.x == 395; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t reads = desk->wholeReads();
        c.change();
        other.sync();
        EXPECT_TRUE(keptMatchesServer(x, *desk, c.done));
        EXPECT_EQ(desk->wholeReads(), reads);
    }
}

// The round trip a look-ahead started when a request came in serves that request's look-up on
// its own thread, which then needs nothing more of the server: it answers even while another
// program holds the server. Any other look-up asks the server itself and waits for it.
TEST(X11WindowCache, ALookAheadServesOnlyTheNextLookUpOnItsOwnThread) {
    XServer x(true);
    if (!x.running()) GTEST_SKIP() << x.error();
    Other other(x);
    xcb_map_window(other.c, other.make("Shown", 100, 100, false));
    other.sync();
    auto desk = X11Desktop::open(x.display().constData());
    ASSERT_TRUE(desk);
    ASSERT_TRUE(keptMatchesServer(
        x, *desk, [](const std::vector<Seen>& l) { return find(l, "Shown") != nullptr; }));
    // A look-up that has to read the list again waits for the server whatever it took: the
    // window manager has to be done with the new window first.
    for (int i = 0; i < 100; ++i) {
        const int64_t reads = desk->wholeReads();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        desk->windows();
        if (desk->wholeReads() == reads) break;
    }

    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool answersWhileHeld;
    };
    const Case cases[] = {
        {"a look-ahead started on this thread", [&] { desk->beginLookAhead(); }, true},
        {"no look-ahead", [] {}, false},
        {"a look-ahead that ended unused",
         [&] {
             desk->beginLookAhead();
             desk->endLookAhead();
         },
         false},
        {"a look-ahead a look-up has taken already",
         [&] {
             desk->beginLookAhead();
             desk->windows();
         },
         false},
        {"a look-ahead started on another thread",
         [&] { std::thread([&] { desk->beginLookAhead(); }).join(); }, false},
        {"a look-ahead started again after one ended",
         [&] {
             desk->beginLookAhead();
             desk->endLookAhead();
             desk->beginLookAhead();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        // Whatever the look-ahead asked is answered before the server is held. Answers come
        // back in the order asked on one connection, so a round trip of our own on the desk's
        // connection waits for it; another connection's would not, as the server takes its
        // clients in no set order.
        xcb_connection_t* own = desk->connection();
        std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
        xcb_grab_server(other.c);
        other.sync();
        std::mutex m;
        std::condition_variable cv;
        bool lookedUp = false, released = false;
        // A look-up that waits for the server is let go after a while; one that must not
        // wait gets ample time before it counts as waiting.
        std::thread holder([&] {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(c.answersWhileHeld ? 20000 : 300),
                        [&] { return lookedUp; });
            released = true;
            xcb_ungrab_server(other.c);
            xcb_flush(other.c);
        });
        const auto list = desk->windows();
        bool answeredWhileHeld = false;
        {
            std::lock_guard lock(m);
            answeredWhileHeld = !released;
            lookedUp = true;
        }
        cv.notify_all();
        holder.join();
        other.sync();
        EXPECT_EQ(answeredWhileHeld, c.answersWhileHeld);
        ASSERT_TRUE(list);
        EXPECT_NE(find(seen(*list), "Shown"), nullptr) << describe(seen(*list));
        desk->endLookAhead();
    }
}
