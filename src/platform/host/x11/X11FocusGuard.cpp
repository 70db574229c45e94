#include "platform/host/x11/X11FocusGuard.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <poll.h>
#include <vector>

#include <xcb/xcb.h>

#include "platform/host/x11/XcbReply.h"

namespace lark::host {

namespace {

using Clock = std::chrono::steady_clock;

// Pings answered one after another before a press counts as handled (see waitHandled).
constexpr int kPings = 4;

const char* const kAtoms[] = {"_NET_ACTIVE_WINDOW", "WM_PROTOCOLS", "_NET_WM_PING",
                              "_NET_SUPPORTING_WM_CHECK"};
enum { aActive, aProtocols, aPing, aWmCheck, kAtomCount };

// The server's clock (milliseconds of the monotonic clock): a ping carries a time, and a
// toolkit may take it for the time of the latest event.
uint32_t serverTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

} // namespace

struct X11FocusGuard::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t atoms[kAtomCount] = {};
    uint32_t lastStamp = 0;
    // Each ping's time tells its answer apart; never one before the last.
    uint32_t nextStamp() {
        lastStamp = std::max(lastStamp + 1, serverTime());
        return lastStamp;
    }
    xcb_window_t lentTo = 0; // the window last told it has the focus, and when
    Clock::time_point lentAt;

    ~Impl() {
        if (c) xcb_disconnect(c);
    }

    std::optional<uint32_t> windowProperty(xcb_window_t w, xcb_atom_t name) {
        Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, name, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!r || r->type != XCB_ATOM_WINDOW || r->format != 32 ||
            xcb_get_property_value_length(r.p) < 4)
            return std::nullopt;
        return *static_cast<const uint32_t*>(xcb_get_property_value(r.p));
    }

    // The active window, while a window manager that keeps it is running; nullopt without.
    std::optional<uint32_t> active() {
        const auto wm = windowProperty(root, atoms[aWmCheck]);
        if (!wm) return std::nullopt;
        Freed<xcb_get_window_attributes_reply_t> alive(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *wm), nullptr));
        if (!alive) return std::nullopt;
        return windowProperty(root, atoms[aActive]).value_or(0);
    }

    uint32_t focus() {
        Freed<xcb_get_input_focus_reply_t> r(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return r ? r->focus : 0;
    }

    // Whether `w` is `top` or one of its descendants.
    bool within(xcb_window_t w, xcb_window_t top) {
        for (int depth = 0; depth < 32 && w > XCB_INPUT_FOCUS_POINTER_ROOT && w != root; ++depth) {
            if (w == top) return true;
            Freed<xcb_query_tree_reply_t> t(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (!t) return false;
            w = t->parent;
        }
        return false;
    }

    bool pingable(xcb_window_t w) {
        Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atoms[aProtocols], XCB_ATOM_ATOM, 0, 64), nullptr));
        if (!r || r->format != 32) return false;
        const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.p));
        for (int i = 0; i < xcb_get_property_value_length(r.p) / 4; ++i)
            if (v[i] == atoms[aPing]) return true;
        return false;
    }

    // Holds the user's keyboard back, and for a press that may open a menu (any but the
    // left button) the pointer too: what they do waits in the server. A pop-up menu the
    // press opens then gets no grab. The pointer is left alone for left presses: its grab
    // and release tell the window under it that the pointer left and came back, which ends
    // a double click there.
    bool grab(bool pointer) {
        Freed<xcb_grab_keyboard_reply_t> k(
            xcb_grab_keyboard_reply(c,
                                    xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC),
                                    nullptr));
        if (!k || k->status != XCB_GRAB_STATUS_SUCCESS) return false;
        heldPointer = false;
        if (!pointer) return true;
        Freed<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_SYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr));
        if (!p || p->status != XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            xcb_flush(c);
            return false;
        }
        heldPointer = true;
        return true;
    }
    bool heldPointer = false;

    // Tells the window it has the focus, so that a toolkit which asks for the activation of
    // a window that is not its focus window (Qt does, on every press) does not ask. Only the
    // toolkit hears it: the server's focus and the window manager stay as they are.
    void lendFocus(xcb_window_t target) {
        xcb_focus_in_event_t f{};
        f.response_type = XCB_FOCUS_IN;
        f.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        f.event = target;
        f.mode = XCB_NOTIFY_MODE_NORMAL;
        xcb_send_event(c, 0, target, XCB_EVENT_MASK_FOCUS_CHANGE,
                       reinterpret_cast<const char*>(&f));
    }

    xcb_client_message_event_t ping(xcb_window_t target, uint32_t stamp) const {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = target;
        m.type = atoms[aProtocols];
        m.data.data32[0] = atoms[aPing];
        m.data.data32[1] = stamp;
        m.data.data32[2] = target;
        return m;
    }

    bool isPong(xcb_generic_event_t* e, uint32_t stamp) const {
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        return m->type == atoms[aProtocols] && m->data.data32[0] == atoms[aPing] &&
               m->data.data32[1] == stamp;
    }

    void sendPing(xcb_window_t target, uint32_t stamp) {
        const xcb_client_message_event_t m = ping(target, stamp);
        xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c);
    }

    // Waits until the target has acted on what was sent to it before the ping `stamp`
    // (already sent), showing `seen` every other event meanwhile; false when the deadline
    // passed first. A toolkit may answer a ping before it has acted on what came before it: Qt
    // answers from where it reads the server's events, and delivers a press (or takes a focus
    // in, or opens the menu that grabs) only once that batch of events is read. A ping sent
    // once the one before is answered is read in a later batch, unless it arrives while the
    // batch still runs (Qt keeps reading what arrives meanwhile: a busy machine may hold its
    // thread right after it answered). Each further ping makes that less likely by the same
    // factor, for a round trip each.
    template <class Seen>
    bool waitHandled(xcb_window_t target, uint32_t stamp, Clock::time_point deadline, Seen seen) {
        for (int round = 0; round < kPings; ++round) {
            bool answered = false;
            waitFor(deadline, [&](xcb_generic_event_t* e) {
                if (isPong(e, stamp)) return answered = true;
                seen(e);
                return false;
            });
            if (!answered) return false;
            if (round + 1 < kPings) {
                stamp = nextStamp();
                sendPing(target, stamp);
            }
        }
        return true;
    }

    // Reads events until `done` says so or the deadline passes.
    template <class Done> void waitFor(Clock::time_point deadline, Done done) {
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                const bool stop = done(e);
                std::free(e);
                if (stop) return;
            }
            if (xcb_connection_has_error(c)) return;
            const int left = remainingMs(deadline);
            if (left == 0) return;
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, left);
        }
    }

    // A target that answers no ping: until `taken` says it took in what was sent, `times`
    // times in a row `pauseUs` apart (a program that read its events still has to act on
    // them), else for the fixed time. Every event meanwhile goes to `seen`.
    template <class Seen>
    bool waitTaken(const Taken& taken, Seen seen, int timeoutMs = kTakenMs, int times = 2,
                   long pauseUs = 200) {
        const auto start = Clock::now();
        auto drain = [&] {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                seen(e);
                std::free(e);
            }
        };
        std::optional<bool> now = taken ? taken() : std::nullopt;
        if (!now) {
            waitFor(start + std::chrono::milliseconds(kUnpingedMs), [&](xcb_generic_event_t* e) {
                seen(e);
                return false;
            });
            return false;
        }
        int inRow = *now ? 1 : 0;
        const auto deadline = start + std::chrono::milliseconds(timeoutMs);
        while (inRow < times && Clock::now() < deadline) {
            drain();
            const timespec pause{0, pauseUs * 1000};
            ::nanosleep(&pause, nullptr);
            now = taken();
            if (!now) return false;
            inRow = *now ? inRow + 1 : 0;
        }
        drain();
        return inRow >= times;
    }

    void askToActivate(uint32_t window) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atoms[aActive];
        m.data.data32[0] = 2; // a pager's request: the user's own doing, never refused
        m.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&m));
        xcb_flush(c);
    }
};

std::unique_ptr<X11FocusGuard> X11FocusGuard::open(const char* display) {
    auto impl = std::make_unique<Impl>();
    int screen = 0;
    impl->c = xcb_connect(display, &screen);
    if (!impl->c || xcb_connection_has_error(impl->c)) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    impl->root = it.data->root;
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(impl->c, 0, uint16_t(std::strlen(kAtoms[i])), kAtoms[i]);
    for (int i = 0; i < kAtomCount; ++i) {
        Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(impl->c, cookies[i], nullptr));
        if (!r) return nullptr;
        impl->atoms[i] = r->atom;
    }
    return std::unique_ptr<X11FocusGuard>(new X11FocusGuard(std::move(impl)));
}

X11FocusGuard::X11FocusGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11FocusGuard::~X11FocusGuard() = default;

X11FocusGuard::Outcome X11FocusGuard::around(uint32_t target, bool lend, bool holdPointer,
                                             const Post& post, const Taken& taken) {
    Impl& x = *impl_;
    Outcome out;
    if (xcb_connection_has_error(x.c)) {
        post(nullptr);
        return out;
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.c))
        std::free(e);
    const std::optional<uint32_t> before = x.active();
    const uint32_t focusBefore = x.focus();
    // Answers to pings come to the root with the structure mask (Qt) or the substructure
    // mask (the rest): both are heard.
    const uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                           XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &watch);
    const bool pingable = x.pingable(target);
    // Once told, the toolkit keeps believing it: only a real focus change tells it otherwise,
    // and then it asks for the activation, which is given back below.
    const auto now = Clock::now();
    if (lend && target == x.lentTo && now - x.lentAt < std::chrono::milliseconds(kLentMs))
        lend = false;
    if (lend && pingable) {
        x.lentTo = target;
        x.lentAt = now;
        // The toolkit must have taken the lent focus in before the press comes.
        const uint32_t lent = x.nextStamp();
        x.lendFocus(target);
        x.sendPing(target, lent);
        x.waitHandled(target, lent, Clock::now() + std::chrono::milliseconds(kAnswerMs),
                      [](xcb_generic_event_t*) {});
    }
    // The user's keys are held back only where they would otherwise land elsewhere: in the
    // target, which the press may give the focus until it is given back below, or in a menu
    // the press opens. A left press into the window the user types in changes nothing for
    // their keys, and a hold there only told that window it lost the focus and got it back.
    const bool typingInTarget = (before && *before == target) || x.within(focusBefore, target);
    // Held only when nobody else holds it: a grab the user's own doing started (a drag, an
    // open menu) stays theirs, and the activation is still given back below.
    if (holdPointer || !typingInTarget) out.held = x.grab(holdPointer);

    const uint32_t stamp = x.nextStamp();
    const xcb_client_message_event_t ping = x.ping(target, stamp);
    post(pingable ? reinterpret_cast<const char*>(&ping) : nullptr);

    bool requested = false;
    auto seen = [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return;
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == x.atoms[aActive] && (!before || m->window != *before)) requested = true;
    };
    if (pingable)
        out.answered =
            x.waitHandled(target, stamp, Clock::now() + std::chrono::milliseconds(kAnswerMs), seen);
    else
        out.answered = x.waitTaken(taken, seen);

    if (before && *before) {
        // The target asked for the activation: the window manager carries it out a moment
        // later, and only then can it be undone.
        if (requested && x.active() == before) {
            x.waitFor(Clock::now() + std::chrono::milliseconds(kActivationMs),
                      [&](xcb_generic_event_t* e) {
                          if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                          return reinterpret_cast<xcb_property_notify_event_t*>(e)->atom ==
                                     x.atoms[aActive] &&
                                 x.active() != before;
                      });
        }
        if (x.active() != before) {
            x.askToActivate(*before);
            x.waitFor(Clock::now() + std::chrono::milliseconds(kActivationMs),
                      [&](xcb_generic_event_t* e) {
                          if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                          return reinterpret_cast<xcb_property_notify_event_t*>(e)->atom ==
                                     x.atoms[aActive] &&
                                 x.active() == before;
                      });
            out.restored = x.active() == before;
        }
    } else if (!before && focusBefore > XCB_INPUT_FOCUS_POINTER_ROOT && x.focus() != focusBefore) {
        // No window manager: the toolkit moved the focus itself.
        xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, focusBefore, XCB_CURRENT_TIME);
        out.restored = true;
    }

    if (out.held) {
        if (x.heldPointer) xcb_ungrab_pointer(x.c, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(x.c, XCB_CURRENT_TIME);
    }
    const uint32_t none = 0;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &none);
    std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    return out;
}

bool X11FocusGuard::handled(uint32_t target, const Post& send, const Taken& taken, int timeoutMs) {
    Impl& x = *impl_;
    if (xcb_connection_has_error(x.c)) return false;
    const uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &watch);
    bool done = false;
    if (x.pingable(target)) {
        const uint32_t stamp = x.nextStamp();
        const xcb_client_message_event_t ping = x.ping(target, stamp);
        send(reinterpret_cast<const char*>(&ping));
        done = x.waitHandled(target, stamp, Clock::now() + std::chrono::milliseconds(timeoutMs),
                             [](xcb_generic_event_t*) {});
    } else {
        // Typed keys are let go of (their keycodes bound anew) only on this sign: a window that
        // is still acting on them reads the keymap as it is then and types other characters.
        // A program blocked on an answer the server has not written yet also shows nothing
        // unread and sleeps, and a busy server can hold that answer a while: the sign must
        // hold for a few milliseconds.
        done = x.waitTaken(
            taken, [](xcb_generic_event_t*) {}, timeoutMs, kSettledTimes, kSettledPauseUs);
    }
    const uint32_t none = 0;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(x.c);
    return done;
}

} // namespace lark::host
