// GLib's and D-Bus's headers come before Qt's: Qt's keyword macros would mangle them.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include "platform/host/atspi/AtspiAccessibility.h"
#include "platform/host/session/ProcStat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QScopeGuard>

namespace lark::host {

using namespace platform::ax;

using platform::AXElement;
using platform::AXRange;
using platform::AXValue;

namespace {

// What an application gets before the engine sets its own time-out.
constexpr double kDefaultTimeout = 6.0;
// How long the registry may take to list the applications.
constexpr int kRegistryTimeoutMs = 1000;
// How long opening waits for the session bus to start the accessibility bus.
constexpr int kBusStartMs = 5000;
// Handles kept at most: the least recently used go first (a call on them then fails).
constexpr size_t kMaxHandles = 4096;
// How deep a hit test descends, and how far up a search for a window or editable goes.
constexpr int kMaxDepth = 64;
// The main thread waits on another program for no longer than this per call, whatever
// time-out the engine asked for: a program that stopped answering costs this once.
constexpr int kMaxCallMs = 250;
// A program is pinged before each look at it: one that hangs would otherwise cost the
// time-out once for each of the calls one look makes. A ping costs a live program one round
// trip. A program busy with its own work (or starved on a loaded machine) answers late, yet
// it answers, so the ping is given as long as a call; a stopped program, which would cost
// all of it, is known by its process state and not pinged at all.
constexpr int kPingMs = kMaxCallMs;
// A program that is stopped, did not answer the ping, or let a call run into the time-out,
// is left alone for this long (its calls fail at once) and pinged again after. One that was
// only starved of the processor for a moment answers late: a ping sent as it is left alone
// is awaited meanwhile, and its answer ends the wait at once.
constexpr std::chrono::milliseconds kQuietFor{3000};
// How long the look for open pop-up menus may take before the program counts as hung.
constexpr std::chrono::milliseconds kPopupLookLimit{250};
// How far above the hit element the editable under a point is looked for.
constexpr int kEditableSearchUp = 3;
// How long a program found off the bus is taken to stay off it: one that joins later (its
// toolkit's bridge starts late) is found at most this long after it joined.
constexpr std::chrono::milliseconds kAbsentFor{1000};

const QString kTitle = QStringLiteral("AXTitle");
const QString kDescription = QStringLiteral("AXDescription");

// The time-out in force for calls (one for all of them), and how many calls of this thread
// have run into it.
std::atomic<int> callTimeoutMs{std::numeric_limits<int>::max()};
thread_local uint64_t timedOutCalls = 0;

// A GError the calls below fill in; true when the call went through. A call that failed only
// after half its time-out or more is counted as one that got no answer: an error the program
// sends comes back at once, and the bus's clock may end the wait a little early.
class Error {
public:
    ~Error() { clear(); }
    GError** out() {
        clear();
        start_ = std::chrono::steady_clock::now();
        return &e_;
    }
    bool failed() const { return e_ != nullptr; }
    void clear() {
        if (!e_) return;
        if (2 * (std::chrono::steady_clock::now() - start_) >=
            std::chrono::milliseconds(callTimeoutMs.load()))
            ++timedOutCalls;
        g_error_free(e_);
        e_ = nullptr;
    }

private:
    GError* e_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

// A strong reference to a GObject.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* adopted) : p_(adopted) {}
    static Ref retain(T* p) { return Ref(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
    Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_) g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

using Object = Ref<AtspiAccessible>;

QString fromUtf8(gchar* owned) {
    if (!owned) return {};
    QString s = QString::fromUtf8(owned);
    g_free(owned);
    return s;
}

std::string busOf(AtspiAccessible* a) {
    const AtspiObject* o = ATSPI_OBJECT(a);
    return o->app && o->app->bus_name ? std::string(o->app->bus_name) : std::string();
}

std::string keyOf(AtspiAccessible* a) {
    const AtspiObject* o = ATSPI_OBJECT(a);
    return busOf(a) + '\n' + (o->path ? o->path : "");
}

bool hasState(AtspiAccessible* a, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(a);
    if (!set) return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

// Whether the element still exists in its application.
bool alive(AtspiAccessible* a) {
    Error err;
    atspi_accessible_get_role(a, err.out());
    return !err.failed() && !hasState(a, ATSPI_STATE_DEFUNCT);
}

// The application's children are its windows.
bool isTopLevel(AtspiAccessible* a) {
    Error err;
    Object parent(atspi_accessible_get_parent(a, err.out()));
    return parent && atspi_accessible_get_role(parent.get(), err.out()) == ATSPI_ROLE_APPLICATION &&
           !err.failed();
}

bool editable(AtspiAccessible* a) {
    Ref<AtspiEditableText> e(atspi_accessible_get_editable_text_iface(a));
    return e && hasState(a, ATSPI_STATE_EDITABLE);
}

// AT-SPI's names of the action a pointer press performs.
bool isPressAction(const QString& name) {
    return name.compare(QLatin1String("press"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("click"), Qt::CaseInsensitive) == 0;
}

// Chromium moves its page's focus to a text field by the field's "activate" action, without
// raising its window; it offers no other way (its fields have no editable-text interface,
// and grabbing the focus activates the window).
void focusInChromiumPage(AtspiAccessible* a) {
    Error err;
    gchar* toolkit = atspi_accessible_get_toolkit_name(a, err.out());
    const bool chromium = toolkit && QLatin1String(toolkit) == QLatin1String("Chromium");
    g_free(toolkit);
    if (!chromium) return;
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(a));
    if (!action) return;
    const int n = atspi_action_get_n_actions(action.get(), err.out());
    for (int i = 0; i < n && !err.failed(); ++i) {
        gchar* name = atspi_action_get_action_name(action.get(), i, err.out());
        const bool activate = name && QLatin1String(name) == QLatin1String("activate");
        g_free(name);
        if (activate) {
            atspi_action_do_action(action.get(), i, err.out());
            return;
        }
    }
}

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const XRect&, const XRect&) = default;
};

std::optional<XRect> rootRect(xcb_connection_t* c, xcb_window_t root, xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
    std::optional<XRect> r;
    if (g && t) r = XRect{t->dst_x, t->dst_y, g->width, g->height};
    std::free(g);
    std::free(t);
    return r;
}

bool hasWmState(xcb_connection_t* c, xcb_window_t w, xcb_atom_t wmState) {
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, XCB_ATOM_ANY, 0, 0), nullptr);
    const bool has = r && r->type != XCB_NONE;
    std::free(r);
    return has;
}

// The client window inside a window manager's frame (the frame itself without a manager).
xcb_window_t clientIn(xcb_connection_t* c, xcb_window_t frame, xcb_atom_t wmState, int depth) {
    if (hasWmState(c, frame, wmState)) return frame;
    if (depth == 0) return XCB_NONE;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
    xcb_window_t found = XCB_NONE;
    if (tree) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = clientIn(c, kids[i], wmState, depth - 1);
    }
    std::free(tree);
    return found;
}

} // namespace

struct AtspiAccessibility::Impl {
    struct Handle {
        Object object;
        int32_t pid = 0;
        uint64_t lastUse = 0;
    };
    struct HitPoint {
        float x = 0;
        float y = 0;
    };

    std::map<uint64_t, Handle> handles;
    std::map<std::string, uint64_t> ids;
    uint64_t nextId = 1;
    uint64_t uses = 0;

    std::map<int32_t, Object> apps;
    std::map<int32_t, double> timeouts;
    int appliedTimeoutMs = -1;

    // The element that last had the focus in each application, by its bus name.
    std::map<std::string, Object> kept;
    // What came up lately in each application, by bus name: its pop-up menus are found
    // there, since a toolkit may leave them out of the application's children (Qt does).
    std::map<std::string, std::vector<Object>> shown;
    std::map<int32_t, HitPoint> lastHit;

    AtspiEventListener* listener = nullptr;
    xcb_connection_t* x = nullptr;

    // GTK reports a window's frame with the window manager's decorations; the window list
    // (and the engine, which compares the two) has the client area. The frame at exactly
    // those bounds is found among the root's children and its client's area answered.
    std::optional<XRect> clientArea(const XRect& frame) {
        if (!x) {
            x = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(x)) return std::nullopt;
        }
        if (xcb_connection_has_error(x)) return std::nullopt;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, 8, "WM_STATE"), nullptr);
        const xcb_atom_t wmState = atom ? atom->atom : XCB_NONE;
        std::free(atom);
        auto* tree = xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr);
        if (!tree || wmState == XCB_NONE) {
            std::free(tree);
            return std::nullopt;
        }
        // Every geometry is asked for before any answer is read: one round trip, not one per
        // window. A child of the root has its position in root coordinates already.
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_geometry_cookie_t> cookies;
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_geometry(x, kids[i]));
        xcb_window_t match = XCB_NONE;
        for (int i = 0; i < count; ++i) {
            auto* g = xcb_get_geometry_reply(x, cookies[size_t(i)], nullptr);
            if (g && XRect{g->x, g->y, g->width, g->height} == frame) match = kids[i];
            std::free(g);
        }
        std::free(tree);
        if (match == XCB_NONE) return std::nullopt;
        const xcb_window_t client = clientIn(x, match, wmState, 3);
        if (client == XCB_NONE) return std::nullopt;
        return rootRect(x, root, client);
    }

    ~Impl() {
        if (x) xcb_disconnect(x);
        if (listener) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            g_object_unref(listener);
        }
        if (popupListener) {
            atspi_event_listener_deregister(popupListener, "object:state-changed:showing", nullptr);
            g_object_unref(popupListener);
        }
        for (auto& [bus, pending] : awaited) {
            dbus_pending_call_cancel(pending);
            dbus_pending_call_unref(pending);
        }
    }

    AtspiEventListener* popupListener = nullptr;

    static bool isMenu(AtspiAccessible* a) {
        Error err;
        const AtspiRole role = atspi_accessible_get_role(a, err.out());
        return !err.failed() &&
               (role == ATSPI_ROLE_MENU || role == ATSPI_ROLE_POPUP_MENU ||
                role == ATSPI_ROLE_MENU_ITEM || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
                role == ATSPI_ROLE_RADIO_MENU_ITEM);
    }

    // The pop-up that holds `a`: its outermost ancestor below the application.
    static Object popupOf(AtspiAccessible* a) {
        Object current = Object::retain(a);
        Error err;
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            Object parent(atspi_accessible_get_parent(current.get(), err.out()));
            if (!parent || err.failed()) return current;
            if (atspi_accessible_get_role(parent.get(), err.out()) == ATSPI_ROLE_APPLICATION)
                return current;
            current = parent;
        }
        return current;
    }

    // Elements that came up lately, by bus name. Nothing is asked about them here: the
    // event may be our own program's, which cannot answer while it runs this.
    static void onShowing(AtspiEvent* event, void* data) {
        auto* self = static_cast<Impl*>(data);
        if (event->source && event->detail1 == 1) {
            const std::string bus = busOf(event->source);
            if (!bus.empty()) {
                auto& list = self->shown[bus];
                list.insert(list.begin(), Object::retain(event->source));
                if (list.size() > 16) list.resize(16);
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // The pop-up menus of one application that are open now, newest first: those among what
    // came up lately, and the one holding its focused menu item.
    std::vector<Object> openPopups(const std::string& bus, bool& hung) {
        std::vector<Object> candidates;
        if (auto it = shown.find(bus); it != shown.end()) {
            candidates = std::move(it->second);
            shown.erase(it);
        }
        if (auto it = kept.find(bus); it != kept.end()) candidates.push_back(it->second);
        std::vector<Object> out, stillShown;
        std::vector<std::string> keys;
        const auto start = std::chrono::steady_clock::now();
        // A program that does not answer costs its time-out once, not once here and again in
        // the hit test.
        auto tooLong = [&] {
            hung = std::chrono::steady_clock::now() - start > kPopupLookLimit;
            return hung;
        };
        for (const Object& c : candidates) {
            const bool open = alive(c.get()) && hasState(c.get(), ATSPI_STATE_SHOWING);
            if (tooLong()) return {};
            if (!open) continue;
            if (!isMenu(c.get())) continue;
            stillShown.push_back(c);
            Object popup = popupOf(c.get());
            const std::string key = keyOf(popup.get());
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            keys.push_back(key);
            out.push_back(std::move(popup));
        }
        // Menus that are still open stay candidates for the next hit test.
        if (!stillShown.empty()) shown[bus] = std::move(stillShown);
        return out;
    }

    static void onFocus(AtspiEvent* event, void* data) {
        auto* self = static_cast<Impl*>(data);
        // Only gaining counts: losing it as the window goes to the background must not wipe
        // what the engine types into.
        if (event->source && event->detail1 == 1) {
            const std::string bus = busOf(event->source);
            if (!bus.empty()) self->kept[bus] = Object::retain(event->source);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void applyTimeout(int32_t pid) {
        const auto it = timeouts.find(pid);
        const double seconds = it == timeouts.end() ? kDefaultTimeout : it->second;
        applyTimeoutMs(std::clamp(int(std::lround(std::min(seconds, 1e6) * 1000)), 1, kMaxCallMs));
    }

    // By bus name: until when a program that did not answer is left alone.
    using Clock = std::chrono::steady_clock;
    std::map<std::string, Clock::time_point> quietUntil;

    // Programs found off the bus, by pid, and until when that is taken as known. Many never
    // join (xev, programs of no toolkit), and finding that out lists the bus's programs, a
    // round trip to the registry or the bus for each, at every press into their windows.
    std::map<int32_t, Clock::time_point> absentUntil;

    // Whether the program `pid` behind `bus` may be called now without holding the main
    // thread: it is not stopped, answers a ping within kPingMs, and has not been left alone
    // lately.
    bool answers(const std::string& bus, int32_t pid) {
        const Clock::time_point now = Clock::now();
        if (auto it = quietUntil.find(bus); it != quietUntil.end()) {
            if (now < it->second) return false;
            quietUntil.erase(it);
        }
        if (isStopped(pid)) {
            quietUntil[bus] = now + kQuietFor;
            return false;
        }
        if (ping(bus)) return true;
        leaveAlone(bus);
        return false;
    }

    // Pings still awaited, by bus name, of programs left alone: at most one for each.
    std::map<std::string, DBusPendingCall*> awaited;

    struct Awaited {
        Impl* impl;
        std::string bus;
    };

    // Leaves the program behind `bus` alone for kQuietFor, and pings it without waiting for
    // the answer: whenever that comes (the event loop hands it over), the program answers
    // again and is served from then on. The ping goes behind whatever the program has not
    // answered yet, so by its answer a call that ran out of time has been handled.
    void leaveAlone(const std::string& bus) {
        quietUntil[bus] = Clock::now() + kQuietFor;
        if (auto it = awaited.find(bus); it != awaited.end()) {
            dbus_pending_call_cancel(it->second);
            dbus_pending_call_unref(it->second);
            awaited.erase(it);
        }
        DBusConnection* connection = atspi_get_a11y_bus();
        if (!connection || bus.empty()) return;
        DBusMessage* m =
            dbus_message_new_method_call(bus.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
        if (!m) return;
        DBusPendingCall* pending = nullptr;
        const bool sent =
            dbus_connection_send_with_reply(connection, m, &pending, int(kQuietFor.count()));
        dbus_message_unref(m);
        if (!sent || !pending) return;
        auto* data = new Awaited{this, bus};
        if (!dbus_pending_call_set_notify(pending, onLateAnswer, data,
                                          [](void* d) { delete static_cast<Awaited*>(d); })) {
            delete data;
            dbus_pending_call_cancel(pending);
            dbus_pending_call_unref(pending);
            return;
        }
        awaited[bus] = pending;
    }

    static void onLateAnswer(DBusPendingCall* pending, void* d) {
        auto* data = static_cast<Awaited*>(d);
        Impl* self = data->impl;
        const std::string bus = data->bus;
        DBusMessage* reply = dbus_pending_call_steal_reply(pending);
        const bool answered =
            reply != nullptr && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (reply) dbus_message_unref(reply);
        const auto it = self->awaited.find(bus);
        if (it == self->awaited.end() || it->second != pending) return;
        self->awaited.erase(it);
        if (answered) self->quietUntil.erase(bus);
        // The reference taken when it was sent; the connection holds its own until this
        // returns, and `data` goes with the last one.
        dbus_pending_call_unref(pending);
    }

    static bool ping(const std::string& bus) {
        DBusConnection* connection = atspi_get_a11y_bus();
        if (!connection || bus.empty()) return false;
        DBusMessage* m =
            dbus_message_new_method_call(bus.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
        if (!m) return false;
        DBusError err;
        dbus_error_init(&err);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(connection, m, kPingMs, &err);
        dbus_message_unref(m);
        const bool answered = reply != nullptr && !dbus_error_is_set(&err);
        if (reply) dbus_message_unref(reply);
        dbus_error_free(&err);
        return answered;
    }

    // Leaves a program alone for a while when a call of one operation on it ran into the
    // time-out (it answered the ping, then stopped). An operation of many calls that each
    // came back in time may take longer than one time-out in all, on a loaded machine above
    // all: the program answers, and is served.
    class Watch {
    public:
        Watch(Impl& impl, int32_t pid) : impl_(impl), pid_(pid), timedOut_(timedOutCalls) {}
        ~Watch() {
            if (timedOutCalls == timedOut_) return;
            const auto it = impl_.apps.find(pid_);
            if (it == impl_.apps.end()) return;
            impl_.leaveAlone(busOf(it->second.get()));
        }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        Impl& impl_;
        int32_t pid_;
        uint64_t timedOut_;
    };

    // Our own windows' elements would be served by the thread that is asking: a call there
    // waits for its own answer until the time-out.
    static bool ourOwn(int32_t pid) { return pid == int32_t(::getpid()); }

    void applyTimeoutMs(int ms) {
        if (ms == appliedTimeoutMs) return;
        // One value for calls and for freshly started applications alike: the engine's
        // time-out must hold for each.
        atspi_set_timeout(ms, ms);
        appliedTimeoutMs = ms;
        callTimeoutMs = ms;
    }

    // The application's root element, found among the desktop's children by pid.
    Object app(int32_t pid) {
        if (pid <= 0 || ourOwn(pid)) return {};
        applyTimeout(pid);
        if (auto it = apps.find(pid); it != apps.end()) {
            // Asked of the bus, not of the program: a hung program must not cost a time-out
            // here on top of the call that follows.
            const std::string bus = busOf(it->second.get());
            if (onBus(bus)) return answers(bus, pid) ? it->second : Object();
            kept.erase(bus);
            lastHit.erase(pid);
            apps.erase(it);
        }
        if (auto it = absentUntil.find(pid); it != absentUntil.end()) {
            if (Clock::now() < it->second) return {};
            absentUntil.erase(it);
        }
        Object desktop(atspi_get_desktop(0));
        if (!desktop) return {};
        Error err;
        const int n = atspi_accessible_get_child_count(desktop.get(), err.out());
        // Only a whole list read without an error tells that the program is not in it.
        bool whole = !err.failed();
        for (int i = 0; i < n; ++i) {
            Object child(atspi_accessible_get_child_at_index(desktop.get(), i, err.out()));
            if (!child) {
                whole = false;
                continue;
            }
            const guint childPid = atspi_accessible_get_process_id(child.get(), err.out());
            if (err.failed()) whole = false;
            if (err.failed() || childPid != guint(pid)) continue;
            apps[pid] = child;
            return answers(busOf(child.get()), pid) ? child : Object();
        }
        if (whole) {
            const Clock::time_point now = Clock::now();
            std::erase_if(absentUntil, [&](const auto& entry) { return entry.second <= now; });
            absentUntil[pid] = now + kAbsentFor;
        }
        return {};
    }

    // Whether a program still holds its name on the accessibility bus (a later program under
    // the same pid has another name).
    static bool onBus(const std::string& name) {
        DBusConnection* bus = atspi_get_a11y_bus();
        if (!bus || name.empty()) return false;
        DBusError err;
        dbus_error_init(&err);
        const bool owned = dbus_bus_name_has_owner(bus, name.c_str(), &err);
        const bool failed = dbus_error_is_set(&err);
        dbus_error_free(&err);
        return owned && !failed;
    }

    bool isRoot(AtspiAccessible* a) {
        Error err;
        return atspi_accessible_get_role(a, err.out()) == ATSPI_ROLE_APPLICATION;
    }

    AXElement elementFor(AtspiAccessible* a, int32_t pid) {
        if (isRoot(a)) return {pid, 0};
        const std::string key = keyOf(a);
        if (auto it = ids.find(key); it != ids.end()) {
            handles[it->second].lastUse = ++uses;
            return {pid, it->second};
        }
        if (handles.size() >= kMaxHandles) {
            auto oldest = std::min_element(handles.begin(), handles.end(), [](auto& x, auto& y) {
                return x.second.lastUse < y.second.lastUse;
            });
            ids.erase(keyOf(oldest->second.object.get()));
            handles.erase(oldest);
        }
        const uint64_t id = nextId++;
        handles[id] = {Object::retain(a), pid, ++uses};
        ids[key] = id;
        return {pid, id};
    }

    // The object behind a handle, with the application's time-out in force.
    Object resolve(const AXElement& e) {
        if (e.isApplication()) return app(e.pid);
        if (ourOwn(e.pid)) return {};
        const auto it = handles.find(e.id);
        if (it == handles.end() || it->second.pid != e.pid) return {};
        it->second.lastUse = ++uses;
        applyTimeout(e.pid);
        if (!answers(busOf(it->second.object.get()), e.pid)) return {};
        return it->second.object;
    }

    // The deepest element at a screen point under one of the application's windows, its
    // open pop-up menus first (they lie above its windows).
    Object hit(AtspiAccessible* root, float x, float y) {
        const int px = int(std::floor(x));
        const int py = int(std::floor(y));
        Error err;
        bool hung = false;
        std::vector<Object> windows = openPopups(busOf(root), hung);
        if (hung) return {};
        const int n = atspi_accessible_get_child_count(root, err.out());
        for (int i = 0; i < n; ++i)
            if (Object w{atspi_accessible_get_child_at_index(root, i, err.out())})
                windows.push_back(std::move(w));
        for (const Object& window : windows) {
            Ref<AtspiComponent> c(atspi_accessible_get_component_iface(window.get()));
            if (!c) continue;
            const bool contains =
                atspi_component_contains(c.get(), px, py, ATSPI_COORD_TYPE_SCREEN, err.out());
            // A program that does not answer would cost the time-out once per window.
            if (err.failed()) return {};
            if (!contains) continue;
            if (!hasState(window.get(), ATSPI_STATE_SHOWING)) continue;
            Object current = window;
            for (int depth = 0; depth < kMaxDepth; ++depth) {
                Ref<AtspiComponent> cc(atspi_accessible_get_component_iface(current.get()));
                if (!cc) break;
                Object child(atspi_component_get_accessible_at_point(
                    cc.get(), px, py, ATSPI_COORD_TYPE_SCREEN, err.out()));
                if (!child || child.get() == current.get()) break;
                current = child;
            }
            return current;
        }
        return {};
    }

    // The editable element at or a little above the element at a point.
    Object editableAt(AtspiAccessible* root, float x, float y) {
        Object e = hit(root, x, y);
        for (int up = 0; e && up <= kEditableSearchUp; ++up) {
            if (editable(e.get())) return e;
            Error err;
            e = Object(atspi_accessible_get_parent(e.get(), err.out()));
        }
        return {};
    }

    std::optional<AXElement> focused(int32_t pid) {
        Object root = app(pid);
        if (!root) return std::nullopt;
        if (auto it = kept.find(busOf(root.get())); it != kept.end()) {
            // A field in a window that was closed or hidden since must not take the text.
            const Object k = it->second;
            if (alive(k.get()) && hasState(k.get(), ATSPI_STATE_SHOWING))
                return elementFor(k.get(), pid);
        }
        if (auto it = lastHit.find(pid); it != lastHit.end())
            if (Object e = editableAt(root.get(), it->second.x, it->second.y))
                return elementFor(e.get(), pid);
        return std::nullopt;
    }

    void keep(AtspiAccessible* a) { kept[busOf(a)] = Object::retain(a); }
};

namespace {

struct TextState {
    QString text;
    int start = 0; // selection or caret, in characters
    int end = 0;
};

std::optional<TextState> textState(AtspiAccessible* a) {
    Ref<AtspiText> t(atspi_accessible_get_text_iface(a));
    if (!t) return std::nullopt;
    Error err;
    const int count = atspi_text_get_character_count(t.get(), err.out());
    if (err.failed()) return std::nullopt;
    TextState s;
    s.text = fromUtf8(atspi_text_get_text(t.get(), 0, count, err.out()));
    if (err.failed()) return std::nullopt;
    const int selections = atspi_text_get_n_selections(t.get(), err.out());
    if (err.failed()) return std::nullopt;
    if (selections > 0) {
        AtspiRange* r = atspi_text_get_selection(t.get(), 0, err.out());
        if (r) {
            s.start = std::min(r->start_offset, r->end_offset);
            s.end = std::max(r->start_offset, r->end_offset);
            g_free(r);
        }
    }
    if (s.start == s.end) {
        s.start = s.end = atspi_text_get_caret_offset(t.get(), err.out());
        if (err.failed()) return std::nullopt;
    }
    return s;
}

bool setSelection(AtspiAccessible* a, int start, int end) {
    Ref<AtspiText> t(atspi_accessible_get_text_iface(a));
    if (!t) return false;
    Error err;
    const int selections = atspi_text_get_n_selections(t.get(), err.out());
    if (err.failed()) return false;
    if (start == end) {
        if (selections > 0) atspi_text_remove_selection(t.get(), 0, err.out());
        err.clear();
        const bool ok = atspi_text_set_caret_offset(t.get(), start, err.out());
        return ok && !err.failed();
    }
    const bool ok = selections > 0 ? atspi_text_set_selection(t.get(), 0, start, end, err.out())
                                   : atspi_text_add_selection(t.get(), start, end, err.out());
    return ok && !err.failed();
}

// Replaces the selection (or inserts at the caret), leaving the caret after the new text.
bool replaceSelection(AtspiAccessible* a, const QString& text) {
    Ref<AtspiEditableText> e(atspi_accessible_get_editable_text_iface(a));
    if (!e) return false;
    const auto state = textState(a);
    if (!state) return false;
    Error err;
    if (state->end > state->start &&
        (!atspi_editable_text_delete_text(e.get(), state->start, state->end, err.out()) ||
         err.failed()))
        return false;
    if (!text.isEmpty()) {
        const QByteArray utf8 = text.toUtf8();
        if (!atspi_editable_text_insert_text(e.get(), state->start, utf8.constData(),
                                             int(utf8.size()), err.out()) ||
            err.failed())
            return false;
    }
    // Toolkits differ in where an insertion leaves the caret.
    const int after = state->start + int(text.toUcs4().size());
    setSelection(a, after, after);
    return true;
}

} // namespace

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::open() {
    {
        // A private connection, closed again below: the session bus in the environment now
        // may not be the one an earlier connection of this process went to.
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("lark-atspi-%1").arg(serial++);
        // The address is read here each time: the D-Bus library reads it only once.
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection bus = address.isEmpty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                  : QDBusConnection::connectToBus(address, name);
        const auto done = qScopeGuard([&] { QDBusConnection::disconnectFromBus(name); });
        if (!bus.isConnected()) return nullptr;
        const QString service = QStringLiteral("org.a11y.Bus");
        const QString path = QStringLiteral("/org/a11y/bus");
        const QDBusMessage a11yBus = bus.call(
            QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetAddress")),
            QDBus::Block, kBusStartMs);
        if (a11yBus.type() != QDBusMessage::ReplyMessage || a11yBus.arguments().isEmpty() ||
            a11yBus.arguments().first().toString().isEmpty())
            return nullptr;
        QDBusMessage enable = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        enable << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
               << QVariant::fromValue(QDBusVariant(true));
        // Programs that ask at their start join; a refusal leaves those that joined anyway.
        bus.call(enable, QDBus::Block, kBusStartMs);
    }
    if (!atspi_is_initialized() && atspi_init() > 1) return nullptr;

    auto impl = std::make_unique<Impl>();
    impl->popupListener = atspi_event_listener_new(&Impl::onShowing, impl.get(), nullptr);
    if (impl->popupListener && !atspi_event_listener_register(
                                   impl->popupListener, "object:state-changed:showing", nullptr)) {
        // Menus are then found through their items' focus, or among the windows.
        g_object_unref(impl->popupListener);
        impl->popupListener = nullptr;
    }
    impl->listener = atspi_event_listener_new(&Impl::onFocus, impl.get(), nullptr);
    Error err;
    if (impl->listener &&
        !atspi_event_listener_register(impl->listener, "object:state-changed:focused", err.out())) {
        // Without focus events the element under the last hit point still serves.
        g_object_unref(impl->listener);
        impl->listener = nullptr;
    }
    return std::unique_ptr<AtspiAccessibility>(new AtspiAccessibility(std::move(impl)));
}

AtspiAccessibility::AtspiAccessibility(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::isTrusted() const {
    // The registry, not an application, answers this: it gets a time-out of its own.
    impl_->applyTimeoutMs(kRegistryTimeoutMs);
    Object desktop(atspi_get_desktop(0));
    if (!desktop) return false;
    Error err;
    const int n = atspi_accessible_get_child_count(desktop.get(), err.out());
    return !err.failed() && n > 0;
}

bool AtspiAccessibility::setMessagingTimeout(const AXElement& app, double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds) || app.pid <= 0) return false;
    impl_->timeouts[app.pid] = seconds;
    return true;
}

std::optional<AXElement> AtspiAccessibility::elementAt(const AXElement& app, float x, float y) {
    const Impl::Watch watch(*impl_, app.pid);
    Object root = impl_->app(app.pid);
    if (!root || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    impl_->lastHit[app.pid] = {x, y};
    Object e = impl_->hit(root.get(), x, y);
    if (!e) return std::nullopt;
    // A text element the engine's cursor pressed on is where its typing goes next.
    if (editable(e.get())) impl_->keep(e.get());
    return impl_->elementFor(e.get(), app.pid);
}

namespace {

// The number of an element's value interface that `name` asks for; nullopt without one.
std::optional<AXValue> numericValue(AtspiAccessible* o, const QString& name) {
    Ref<AtspiValue> v(atspi_accessible_get_value_iface(o));
    if (!v) return std::nullopt;
    Error err;
    const double d = name == kMinValue   ? atspi_value_get_minimum_value(v.get(), err.out())
                     : name == kMaxValue ? atspi_value_get_maximum_value(v.get(), err.out())
                     : name == kValueIncrement
                         ? atspi_value_get_minimum_increment(v.get(), err.out())
                         : atspi_value_get_current_value(v.get(), err.out());
    if (err.failed()) return std::nullopt;
    return d;
}

} // namespace

QString AtspiAccessibility::roleName(int atspiRole, bool multiLine) {
    switch (AtspiRole(atspiRole)) {
    case ATSPI_ROLE_APPLICATION:
        return kApplicationRole;
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
        return kWindow;
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PARAGRAPH:
        return multiLine ? kTextAreaRole : kTextFieldRole;
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        return kTextFieldRole;
    case ATSPI_ROLE_COMBO_BOX:
        return kComboBoxRole;
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return kMenuItemRole;
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_SECTION:
        return kGroupRole;
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
        return kScrollAreaRole;
    case ATSPI_ROLE_TOOL_BAR:
        return kToolbarRole;
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
        return kStaticTextRole;
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return kWebAreaRole;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_MENU:
        return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_BAR:
        return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
        return QStringLiteral("AXImage");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_SLIDER:
        return QStringLiteral("AXSlider");
    case ATSPI_ROLE_SCROLL_BAR:
        return kScrollBarRole;
    default:
        return kUnknownRole;
    }
}

int64_t AtspiAccessibility::toCodePoints(const QString& text, int64_t utf16) {
    const int64_t end = std::clamp<int64_t>(utf16, 0, text.size());
    int64_t n = 0;
    for (int64_t i = 0; i < end; ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    return n;
}

int64_t AtspiAccessibility::toUtf16(const QString& text, int64_t codePoints) {
    int64_t i = 0;
    for (int64_t n = 0; n < codePoints && i < text.size(); ++n) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return i;
}

std::optional<AXValue> AtspiAccessibility::attribute(const AXElement& element,
                                                     const QString& name) {
    const Impl::Watch watch(*impl_, element.pid);
    Object a = impl_->resolve(element);
    if (!a) return std::nullopt;
    AtspiAccessible* o = a.get();
    Error err;
    if (element.isApplication()) {
        if (name == kRole) return kApplicationRole;
        if (name == kFocused) {
            if (auto f = impl_->focused(element.pid)) return *f;
            return std::nullopt;
        }
        if (name == kTitle) return fromUtf8(atspi_accessible_get_name(o, err.out()));
        if (name != kChildren) return std::nullopt;
    }
    if (name == kRole) {
        const AtspiRole role = atspi_accessible_get_role(o, err.out());
        if (err.failed()) return std::nullopt;
        // Every top-level element is a window, whatever the toolkit calls it (a bare Qt
        // widget shown as a window is a "filler").
        if (isTopLevel(o)) return kWindow;
        return roleName(role, hasState(o, ATSPI_STATE_MULTI_LINE));
    }
    if (name == kValue) {
        if (const auto s = textState(o)) return s->text;
        // A scroll bar, a slider: a number.
        return numericValue(o, name);
    }
    if (name == kMinValue || name == kMaxValue || name == kValueIncrement)
        return numericValue(o, name);
    if (name == kOrientation) {
        if (hasState(o, ATSPI_STATE_VERTICAL)) return kVerticalOrientation;
        if (hasState(o, ATSPI_STATE_HORIZONTAL)) return kHorizontalOrientation;
        return std::nullopt;
    }
    if (name == kSelectedRange || name == kSelectedText) {
        const auto s = textState(o);
        if (!s) return std::nullopt;
        const int64_t start = toUtf16(s->text, s->start);
        const int64_t end = toUtf16(s->text, s->end);
        if (name == kSelectedText) return s->text.mid(start, end - start);
        return AXRange{start, end - start};
    }
    if (name == kPosition || name == kSize) {
        Ref<AtspiComponent> c(atspi_accessible_get_component_iface(o));
        if (!c) return std::nullopt;
        AtspiRect* r = atspi_component_get_extents(c.get(), ATSPI_COORD_TYPE_SCREEN, err.out());
        if (!r) return std::nullopt;
        XRect rect{r->x, r->y, r->width, r->height};
        g_free(r);
        if (err.failed()) return std::nullopt;
        if (isTopLevel(o))
            if (auto client = impl_->clientArea(rect)) rect = *client;
        if (name == kPosition) return Point{double(rect.x), double(rect.y)};
        return Size{double(rect.width), double(rect.height)};
    }
    if (name == kParent) {
        Object p(atspi_accessible_get_parent(o, err.out()));
        if (!p) return std::nullopt;
        return impl_->elementFor(p.get(), element.pid);
    }
    if (name == kChildren) {
        std::vector<AXElement> out;
        const int n = atspi_accessible_get_child_count(o, err.out());
        if (err.failed()) return std::nullopt;
        for (int i = 0; i < n; ++i)
            if (Object c{atspi_accessible_get_child_at_index(o, i, err.out())})
                out.push_back(impl_->elementFor(c.get(), element.pid));
        return out;
    }
    if (name == kWindow || name == kEditableAncestor) {
        Object p(atspi_accessible_get_parent(o, err.out()));
        for (int depth = 0; p && depth < kMaxDepth; ++depth) {
            const AtspiRole role = atspi_accessible_get_role(p.get(), err.out());
            if (err.failed() || role == ATSPI_ROLE_APPLICATION) break;
            if (name == kWindow ? isTopLevel(p.get()) : editable(p.get()))
                return impl_->elementFor(p.get(), element.pid);
            p = Object(atspi_accessible_get_parent(p.get(), err.out()));
        }
        return std::nullopt;
    }
    if (name == kEnabled) {
        if (!alive(o)) return std::nullopt;
        return hasState(o, ATSPI_STATE_ENABLED) || hasState(o, ATSPI_STATE_SENSITIVE);
    }
    if (name == kHasFocus) {
        if (!alive(o)) return std::nullopt;
        return hasState(o, ATSPI_STATE_FOCUSED);
    }
    if (name == kTitle) {
        QString s = fromUtf8(atspi_accessible_get_name(o, err.out()));
        if (err.failed()) return std::nullopt;
        return s;
    }
    if (name == kDescription) {
        QString s = fromUtf8(atspi_accessible_get_description(o, err.out()));
        if (err.failed()) return std::nullopt;
        return s;
    }
    return std::nullopt;
}

std::optional<bool> AtspiAccessibility::isSettable(const AXElement& element, const QString& name) {
    const Impl::Watch watch(*impl_, element.pid);
    Object a = impl_->resolve(element);
    if (!a || !alive(a.get())) return std::nullopt;
    if (element.isApplication()) return false;
    AtspiAccessible* o = a.get();
    if (name == kValue && !Ref<AtspiText>(atspi_accessible_get_text_iface(o)) &&
        Ref<AtspiValue>(atspi_accessible_get_value_iface(o)))
        return true;
    if (name == kValue || name == kSelectedText) return editable(o);
    if (name == kSelectedRange) return bool(Ref<AtspiText>(atspi_accessible_get_text_iface(o)));
    if (name == kHasFocus) return hasState(o, ATSPI_STATE_FOCUSABLE);
    // Windows belong to the window manager on X11: their frames cannot be set from here.
    return false;
}

bool AtspiAccessibility::setAttribute(const AXElement& element, const QString& name,
                                      const AXValue& value) {
    const Impl::Watch watch(*impl_, element.pid);
    Object a = impl_->resolve(element);
    if (!a || element.isApplication()) return false;
    AtspiAccessible* o = a.get();
    Error err;
    if (name == kValue && std::holds_alternative<double>(value)) {
        Ref<AtspiValue> v(atspi_accessible_get_value_iface(o));
        if (!v) return false;
        return atspi_value_set_current_value(v.get(), std::get<double>(value), err.out()) &&
               !err.failed();
    }
    if (name == kValue) {
        const QString* text = std::get_if<QString>(&value);
        Ref<AtspiEditableText> e(atspi_accessible_get_editable_text_iface(o));
        if (!text || !e) return false;
        return atspi_editable_text_set_text_contents(e.get(), text->toUtf8().constData(),
                                                     err.out()) &&
               !err.failed();
    }
    if (name == kSelectedText) {
        const QString* text = std::get_if<QString>(&value);
        return text && replaceSelection(o, *text);
    }
    if (name == kSelectedRange) {
        const AXRange* r = std::get_if<AXRange>(&value);
        if (!r || r->location < 0 || r->length < 0) return false;
        const auto s = textState(o);
        if (!s) return false;
        const int start = int(toCodePoints(s->text, r->location));
        const int end = int(toCodePoints(s->text, r->location + r->length));
        return setSelection(o, start, end);
    }
    if (name == kHasFocus) {
        const bool* on = std::get_if<bool>(&value);
        if (!on || !*on || !hasState(o, ATSPI_STATE_FOCUSABLE)) return false;
        // Asking the toolkit to take the focus would activate and raise its window (GTK
        // does): the element becomes the one the engine's text goes to instead.
        impl_->keep(o);
        focusInChromiumPage(o);
        return true;
    }
    return false;
}

std::optional<QStringList> AtspiAccessibility::actionNames(const AXElement& element) {
    const Impl::Watch watch(*impl_, element.pid);
    Object a = impl_->resolve(element);
    if (!a) return std::nullopt;
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(a.get()));
    if (!action) return alive(a.get()) ? std::optional<QStringList>(QStringList()) : std::nullopt;
    Error err;
    const int n = atspi_action_get_n_actions(action.get(), err.out());
    if (err.failed()) return std::nullopt;
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const QString raw = fromUtf8(atspi_action_get_action_name(action.get(), i, err.out()));
        if (err.failed()) return std::nullopt;
        const QString mapped = isPressAction(raw) ? kPress : raw;
        if (!names.contains(mapped)) names << mapped;
    }
    return names;
}

bool AtspiAccessibility::performAction(const AXElement& element, const QString& name) {
    const Impl::Watch watch(*impl_, element.pid);
    Object a = impl_->resolve(element);
    if (!a) return false;
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(a.get()));
    if (!action) return false;
    Error err;
    const int n = atspi_action_get_n_actions(action.get(), err.out());
    for (int i = 0; i < n && !err.failed(); ++i) {
        const QString raw = fromUtf8(atspi_action_get_action_name(action.get(), i, err.out()));
        if (err.failed()) return false;
        if (name == kPress ? isPressAction(raw) : raw == name)
            return atspi_action_do_action(action.get(), i, err.out()) && !err.failed();
    }
    return false;
}

} // namespace lark::host
