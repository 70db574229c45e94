#include "platform/host/x11/X11Desktop.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStyleHints>

#include "platform/host/x11/X11ClientQueue.h"
#include "platform/host/x11/X11Delivery.h"
#include "platform/host/x11/X11FocusGuard.h"
#include "platform/host/x11/X11FocusLend.h"
#include "platform/host/x11/X11TextTyper.h"
#include "platform/host/x11/XcbReply.h"
#include "platform/MainQueue.h"

namespace lark::host {

using namespace lark::platform;

namespace {

// Layers as the engine knows them: 0-19 ordinary windows, 101 pop-up menus; the rest is not a
// target (docks, tooltips, notifications, our own overlays).
constexpr int64_t kNormalLayer = 0;
constexpr int64_t kAboveLayer = 3;
constexpr int64_t kDockLayer = 20;
constexpr int64_t kMenuLayer = 101;
constexpr int64_t kOverlayLayer = 1000;

const char* const kAtomNames[] = {
    "WM_STATE",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_STATE",
    "_NET_WM_STATE_ABOVE",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_ACTIVE_WINDOW",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST",
};
enum AtomIndex {
    aWmState,
    aPid,
    aNetName,
    aUtf8,
    aType,
    aTypeDesktop,
    aTypeDock,
    aTypeMenu,
    aTypePopupMenu,
    aTypeDropdownMenu,
    aTypeCombo,
    aTypeTooltip,
    aTypeNotification,
    aTypeDnd,
    aState,
    aStateAbove,
    aOpacity,
    aActiveWindow,
    aWmCheck,
    aClientList,
    kAtomCount
};

uint32_t serverTime() {
    // The X server stamps its own events with the monotonic clock in milliseconds; ours use
    // the same clock, so clients time double clicks between them correctly.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

QString procName(int64_t pid) {
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

} // namespace

class X11Connection {
public:
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t atoms[kAtomCount] = {};

    ~X11Connection() {
        if (c) xcb_disconnect(c);
    }
    xcb_atom_t operator[](AtomIndex i) const { return atoms[i]; }

    xcb_get_property_cookie_t property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                                       uint32_t longs = 1024) const {
        return xcb_get_property(c, 0, w, name, type, 0, longs);
    }
    Freed<xcb_get_property_reply_t> reply(xcb_get_property_cookie_t cookie) const {
        return Freed<xcb_get_property_reply_t>(xcb_get_property_reply(c, cookie, nullptr));
    }
};

namespace {

bool hasValue(const Freed<xcb_get_property_reply_t>& r) {
    return r && r->type != XCB_NONE && xcb_get_property_value_length(r.p) > 0;
}

std::optional<uint32_t> cardinal(const Freed<xcb_get_property_reply_t>& r) {
    if (!hasValue(r) || r->format != 32) return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.p));
}

std::vector<xcb_atom_t> atomList(const Freed<xcb_get_property_reply_t>& r) {
    if (!hasValue(r) || r->format != 32) return {};
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.p));
    return std::vector<xcb_atom_t>(v, v + xcb_get_property_value_length(r.p) / 4);
}

QString text(const Freed<xcb_get_property_reply_t>& r, bool utf8) {
    if (!hasValue(r) || r->format != 8) return {};
    const char* v = static_cast<const char*>(xcb_get_property_value(r.p));
    const int n = xcb_get_property_value_length(r.p);
    return utf8 ? QString::fromUtf8(v, n) : QString::fromLatin1(v, n);
}

// WM_CLASS holds "instance\0class\0": the class names the application.
QString wmClass(const Freed<xcb_get_property_reply_t>& r) {
    if (!hasValue(r) || r->format != 8) return {};
    const char* v = static_cast<const char*>(xcb_get_property_value(r.p));
    const int n = xcb_get_property_value_length(r.p);
    const QList<QByteArray> parts = QByteArray(v, n).split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty()) return QString::fromUtf8(parts[1]);
    return parts.isEmpty() ? QString() : QString::fromUtf8(parts[0]);
}

} // namespace

std::unique_ptr<X11Desktop> X11Desktop::open(const char* display) {
    auto x = std::make_unique<X11Connection>();
    int screenNumber = 0;
    x->c = xcb_connect(display, &screenNumber);
    if (!x->c || xcb_connection_has_error(x->c)) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x->c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) return nullptr;
    x->root = it.data->root;
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i)
        cookies[i] = xcb_intern_atom(x->c, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    for (int i = 0; i < kAtomCount; ++i) {
        Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(x->c, cookies[i], nullptr));
        if (!r) return nullptr;
        x->atoms[i] = r->atom;
    }
    auto desktop = std::unique_ptr<X11Desktop>(new X11Desktop(std::move(x)));
    desktop->guard_ = X11FocusGuard::open(display);
    return desktop;
}

X11Desktop::X11Desktop(std::unique_ptr<X11Connection> connection)
    : x_(std::move(connection)), delivery_(std::make_unique<X11Delivery>()) {
    // Borrowed keycodes go back once typing pauses.
    delivery_->setIdle(X11TextTyper::kRestoreDelayMs, [this] {
        if (!typer_) return;
        using Clock = std::chrono::steady_clock;
        const bool giveUp =
            ending_ || (behindSince_ &&
                        Clock::now() - *behindSince_ >= std::chrono::milliseconds(kTypedCatchUpMs));
        restoring_ = true;
        bool given = true;
        if (giveUp)
            typer_->restore();
        else
            given = typer_->restoreOnceSettled();
        restoring_ = false;
        if (given) {
            behindSince_.reset();
        } else {
            // Asked again once the delivery has been idle a while more: each ask waits one
            // spell, so other deliveries are not held up behind a stopped window.
            if (!behindSince_) behindSince_ = Clock::now();
            delivery_->idleAgain();
        }
        takeReports();
    });
    // The root's children come, go, move and change stacking; the root names the managed
    // windows. Each listed window is watched as it is read. The one connection of the
    // program's that watches the root (see X11RootWatcher).
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x_->c, x_->root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(x_->c);
    // Reports are taken in as they come, so they never pile up between look-ups.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return;
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x_->c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        std::lock_guard lock(cacheMutex_);
        absorbEvents();
        // A closed connection reads as ready for ever.
        if (xcb_connection_has_error(x_->c)) notifier_->setEnabled(false);
    });
}
X11Desktop::~X11Desktop() {
    // What is still on its way goes out, and borrowed keycodes go back, before the connection
    // closes; its jobs use the delivery until the last of them has run. A window that is
    // behind (a stopped program) is waited for no more: the rest of its text is lost.
    ending_ = true;
    delivery_->finish();
    delivery_.reset();
}

void X11Desktop::sync() const {
    delivery_->drain();
    roundTrip();
}

void X11Desktop::roundTrip() const {
    const unsigned sequence = xcb_get_input_focus(x_->c).sequence;
    xcb_flush(x_->c);
    await(sequence);
}

void X11Desktop::await(unsigned sequence) const {
    // The answer is usually back within a few tens of microseconds. Sleeping until it comes
    // and being woken again costs an idle machine about as much, so it is looked for a short
    // while before the wait.
    constexpr auto kLookFor = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + kLookFor;
    do {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(x_->c, sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return;
        }
    } while (std::chrono::steady_clock::now() < until);
    std::free(xcb_wait_for_reply(x_->c, sequence, nullptr));
}

void X11Desktop::beginLookAhead() {
    std::lock_guard lock(cacheMutex_);
    if (xcb_connection_has_error(x_->c)) return;
    if (ahead_) xcb_discard_reply(x_->c, ahead_->sequence);
    ahead_ = Ahead{xcb_get_input_focus(x_->c).sequence, std::this_thread::get_id()};
    xcb_flush(x_->c);
}

void X11Desktop::endLookAhead() {
    std::lock_guard lock(cacheMutex_);
    if (!ahead_ || ahead_->thread != std::this_thread::get_id()) return;
    xcb_discard_reply(x_->c, ahead_->sequence);
    ahead_.reset();
}

int X11Desktop::useKeyLedger(const QString& path) {
    keyLedger_ = path;
    return X11TextTyper::clearLeftovers(x_->c, path);
}

uint32_t X11Desktop::clientBase() const {
    return xcb_get_setup(x_->c)->resource_id_base;
}

std::optional<std::vector<X11Window>> X11Desktop::windows() const {
    std::lock_guard lock(cacheMutex_);
    if (xcb_connection_has_error(x_->c)) return std::nullopt;
    // One round trip: whatever the server did before it was asked has been reported once its
    // answer is in, so a window mapped, moved or raised a moment ago is in what is read next.
    // A look-ahead asked when the request being served came in.
    if (ahead_ && ahead_->thread == std::this_thread::get_id()) {
        await(ahead_->sequence);
        ahead_.reset();
    } else {
        // Not sync(): a look-up never waits for what is on its way to a window.
        roundTrip();
    }
    absorbEvents();
    if (!cache_ || dirty_) {
        cache_ = readWindows();
        ++reads_;
        // A change reported while the list was read may be in it or not: read again next
        // time rather than mend a list that may already hold it.
        dirty_ = !cache_;
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(x_->c)) {
            if (watcher_) watcher_->report(e);
            if (!dirty_) absorb(e, false);
            std::free(e);
        }
    }
    return cache_;
}

void X11Desktop::absorbEvents() const {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x_->c)) {
        if (watcher_) watcher_->report(e);
        if (!dirty_ && cache_) absorb(e, true);
        std::free(e);
    }
}

void X11Desktop::setRootWatcher(X11RootWatcher* watcher) {
    std::lock_guard lock(cacheMutex_);
    watcher_ = watcher;
}

void X11Desktop::takeReports() {
    std::lock_guard lock(cacheMutex_);
    absorbEvents();
}

xcb_connection_t* X11Desktop::connection() const {
    return x_->c;
}

uint32_t X11Desktop::root() const {
    return x_->root;
}

void X11Desktop::absorb(const void* event, bool mend) const {
    const auto* e = static_cast<const xcb_generic_event_t*>(event);
    // Sent events are other programs talking to a window (a window manager confirming a
    // move, a focus hand-over): the server's own notices tell what really changed.
    if (e->response_type & 0x80) return;
    switch (e->response_type) {
    case 0:                  // an error, mostly a window that went before it could be watched
    case XCB_MAPPING_NOTIFY: // the keymap, bound anew while text is typed
        return;
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        const xcb_atom_t a = p->atom;
        if (p->window == x_->root) {
            if (a == (*x_)[aClientList]) dirty_ = true;
            return;
        }
        // Only what the list reads: a program stamps its user time on every key.
        static constexpr AtomIndex kRead[] = {aWmState, aPid, aNetName, aType, aState, aOpacity};
        for (AtomIndex i : kRead)
            if (a == (*x_)[i]) dirty_ = true;
        if (a == XCB_ATOM_WM_NAME || a == XCB_ATOM_WM_CLASS) dirty_ = true;
        return;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // A window beside the root that only moved, keeping its size and its place in the
        // stacking, carries its application window along: the list is mended where it is.
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        const auto it = placed_.find(c->window);
        if (!mend || c->event != x_->root || it == placed_.end() || it->second.index < 0 ||
            c->width != it->second.width || c->height != it->second.height ||
            c->above_sibling != it->second.below || c->x + int(c->width) <= 0 ||
            c->y + int(c->height) <= 0) {
            dirty_ = true;
            return;
        }
        X11Window& w = (*cache_)[size_t(it->second.index)];
        w.info.bounds = Rect{c->x + it->second.clientDx, c->y + it->second.clientDy,
                             w.info.bounds ? w.info.bounds->width : double(c->width),
                             w.info.bounds ? w.info.bounds->height : double(c->height)};
        return;
    }
    default:
        dirty_ = true; // mapped, unmapped, made, destroyed, moved to another parent, restacked
        return;
    }
}

std::optional<std::vector<X11Window>> X11Desktop::readWindows() const {
    xcb_connection_t* c = x_->c;
    if (xcb_connection_has_error(c)) return std::nullopt;
    placed_.clear();
    Freed<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, x_->root), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    // Watched before anything of them is read: a change after this is reported, one before
    // it is in what is read.
    const uint32_t topMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (int i = 0; i < count; ++i)
        xcb_change_window_attributes(c, kids[i], XCB_CW_EVENT_MASK, &topMask);

    // Every request goes out before any reply is read: one round trip per stage, not per
    // window.
    struct Top {
        xcb_window_t frame;
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t wmState;
        bool keep = false, overrideRedirect = false;
        xcb_window_t client = 0;
        int16_t x = 0, y = 0;
        uint16_t width = 0, height = 0;
    };
    std::vector<Top> tops(count);
    // The window manager's list of the clients it manages: walking up from each client finds
    // its frame at once, where walking down every frame's decorations costs far more.
    const xcb_get_property_cookie_t clientList =
        x_->property(x_->root, (*x_)[aClientList], XCB_ATOM_WINDOW, 65536);
    for (int i = 0; i < count; ++i) {
        tops[i].frame = kids[i];
        tops[i].attrs = xcb_get_window_attributes(c, kids[i]);
        tops[i].geometry = xcb_get_geometry(c, kids[i]);
        tops[i].wmState = x_->property(kids[i], (*x_)[aWmState], XCB_GET_PROPERTY_TYPE_ANY, 2);
    }
    for (Top& t : tops) {
        Freed<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, t.attrs, nullptr));
        Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, t.geometry, nullptr));
        const bool wm = hasValue(x_->reply(t.wmState));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // Helper windows: a pixel in size, or placed wholly off the screen's top-left.
        if (g->width <= 1 && g->height <= 1) continue;
        if (g->x + int(g->width) <= 0 || g->y + int(g->height) <= 0) continue;
        t.keep = true;
        t.overrideRedirect = a->override_redirect;
        t.x = g->x;
        t.y = g->y;
        t.width = g->width;
        t.height = g->height;
        if (wm || t.overrideRedirect) t.client = t.frame;
    }

    std::map<xcb_window_t, size_t> topIndex;
    for (size_t i = 0; i < tops.size(); ++i)
        if (tops[i].keep && !tops[i].client) topIndex[tops[i].frame] = i;
    {
        const auto managed = atomList(x_->reply(clientList));    // window ids, 32 bits each
        std::vector<std::pair<xcb_window_t, xcb_window_t>> walk; // client, window reached
        for (xcb_window_t w : managed)
            walk.push_back({w, w});
        for (int depth = 0; depth < 4 && !walk.empty() && !topIndex.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> up;
            for (const auto& [client, at] : walk)
                up.push_back(xcb_query_tree(c, at));
            std::vector<std::pair<xcb_window_t, xcb_window_t>> next;
            for (size_t k = 0; k < walk.size(); ++k) {
                Freed<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, up[k], nullptr));
                if (!r || !r->parent) continue;
                if (r->parent == x_->root) {
                    auto it = topIndex.find(walk[k].second);
                    if (it != topIndex.end() && !tops[it->second].client)
                        tops[it->second].client = walk[k].first;
                    continue;
                }
                next.push_back({walk[k].first, r->parent});
            }
            walk = std::move(next);
        }
    }

    // Without such a list (or for windows it leaves out), the client is the window a few
    // levels down that has WM_STATE.
    std::vector<std::pair<size_t, xcb_window_t>> level;
    for (size_t i = 0; i < tops.size(); ++i)
        if (tops[i].keep && !tops[i].client) level.push_back({i, tops[i].frame});
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const auto& [i, w] : level)
            trees.push_back(xcb_query_tree(c, w));
        std::vector<std::pair<size_t, xcb_window_t>> next;
        for (size_t k = 0; k < level.size(); ++k) {
            Freed<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, trees[k], nullptr));
            if (!r) continue;
            const xcb_window_t* ch = xcb_query_tree_children(r.p);
            for (int j = 0; j < xcb_query_tree_children_length(r.p); ++j)
                next.push_back({level[k].first, ch[j]});
        }
        std::vector<xcb_get_property_cookie_t> states;
        for (const auto& [i, w] : next)
            states.push_back(x_->property(w, (*x_)[aWmState], XCB_GET_PROPERTY_TYPE_ANY, 2));
        for (size_t k = 0; k < next.size(); ++k) {
            const bool wm = hasValue(x_->reply(states[k]));
            Top& t = tops[next[k].first];
            if (wm && !t.client) t.client = next[k].second;
        }
        std::vector<std::pair<size_t, xcb_window_t>> deeper;
        for (const auto& n : next)
            if (!tops[n.first].client) deeper.push_back(n);
        level = std::move(deeper);
    }

    struct Props {
        xcb_get_property_cookie_t pid, netName, name, klass, type, state, opacity, frameOpacity;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_geometry_cookie_t size;
    };
    std::vector<size_t> kept;
    std::vector<Props> props;
    for (size_t i = 0; i < tops.size(); ++i) {
        Top& t = tops[i];
        if (!t.keep) continue;
        if (!t.client) t.client = t.frame; // a window manager's own window
        const xcb_window_t w = t.client;
        if (w != t.frame) {
            // Its title, kind and place inside the frame; the frame itself is watched
            // through the root.
            const uint32_t clientMask =
                XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &clientMask);
        }
        Props p;
        p.pid = x_->property(w, (*x_)[aPid], XCB_ATOM_CARDINAL, 1);
        p.netName = x_->property(w, (*x_)[aNetName], (*x_)[aUtf8]);
        p.name = x_->property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        p.klass = x_->property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        p.type = x_->property(w, (*x_)[aType], XCB_ATOM_ATOM, 32);
        p.state = x_->property(w, (*x_)[aState], XCB_ATOM_ATOM, 32);
        p.opacity = x_->property(w, (*x_)[aOpacity], XCB_ATOM_CARDINAL, 1);
        p.frameOpacity = x_->property(t.frame, (*x_)[aOpacity], XCB_ATOM_CARDINAL, 1);
        p.origin = xcb_translate_coordinates(c, w, x_->root, 0, 0);
        p.size = xcb_get_geometry(c, w);
        kept.push_back(i);
        props.push_back(p);
    }

    const int64_t own = ::getpid();
    std::vector<X11Window> out;
    std::vector<size_t> needPid;
    out.reserve(kept.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        const Top& t = tops[kept[k]];
        Props& p = props[k];
        X11Window win;
        win.client = t.client;
        win.frame = t.frame;
        win.overrideRedirect = t.overrideRedirect;
        WindowInfo& info = win.info;
        info.number = t.client;
        if (auto pid = cardinal(x_->reply(p.pid)); pid && *pid > 0) info.ownerPid = *pid;
        // Every reply is read, used or not: xcb keeps unread replies for ever, and each
        // later look-up walks past them.
        QString title = text(x_->reply(p.netName), true);
        const auto legacyName = x_->reply(p.name);
        if (title.isEmpty())
            title = text(legacyName, legacyName && legacyName->type == (*x_)[aUtf8]);
        info.name = title;
        const QString klass = wmClass(x_->reply(p.klass));
        if (!klass.isEmpty()) info.ownerName = klass;
        const auto types = atomList(x_->reply(p.type));
        const auto states = atomList(x_->reply(p.state));
        auto hasType = [&](AtomIndex a) {
            return std::find(types.begin(), types.end(), (*x_)[a]) != types.end();
        };
        std::optional<uint32_t> opacity = cardinal(x_->reply(p.opacity));
        const std::optional<uint32_t> frameOpacity = cardinal(x_->reply(p.frameOpacity));
        if (!opacity) opacity = frameOpacity;
        info.alpha = opacity ? double(*opacity) / 4294967295.0 : 1.0;

        Freed<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, p.origin, nullptr));
        Freed<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(c, p.size, nullptr));
        if (origin && size)
            info.bounds = Rect{double(origin->dst_x), double(origin->dst_y), double(size->width),
                               double(size->height)};
        else
            info.bounds = Rect{double(t.x), double(t.y), double(t.width), double(t.height)};

        if (hasType(aTypeDesktop)) continue; // desktop elements are not windows to act on
        if (t.overrideRedirect) {
            if (hasType(aTypeTooltip) || hasType(aTypeNotification) || hasType(aTypeDnd))
                info.layer = kOverlayLayer;
            else
                info.layer = kMenuLayer;
        } else if (hasType(aTypeDock)) {
            info.layer = kDockLayer;
        } else if (std::find(states.begin(), states.end(), (*x_)[aStateAbove]) != states.end()) {
            info.layer = kAboveLayer;
        } else {
            info.layer = kNormalLayer;
        }
        if (!info.ownerPid) needPid.push_back(out.size());
        out.push_back(std::move(win));
    }

    // Windows that do not name their process: ask the server which client made them.
    std::vector<xcb_res_query_client_ids_cookie_t> ids;
    for (size_t i : needPid) {
        xcb_res_client_id_spec_t spec{out[i].client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        ids.push_back(xcb_res_query_client_ids(c, 1, &spec));
    }
    for (size_t k = 0; k < needPid.size(); ++k) {
        Freed<xcb_res_query_client_ids_reply_t> r(
            xcb_res_query_client_ids_reply(c, ids[k], nullptr));
        if (!r) continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.p); it.rem;
             xcb_res_client_id_value_next(&it)) {
            if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
            if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
            out[needPid[k]].info.ownerPid = *xcb_res_client_id_value_value(it.data);
        }
    }

    for (X11Window& w : out) {
        if (!w.info.ownerName && w.info.ownerPid) w.info.ownerName = procName(*w.info.ownerPid);
        // Our own override-redirect windows are the cursor overlays: never a target.
        if (w.overrideRedirect && w.info.ownerPid == own) w.info.layer = kOverlayLayer;
    }
    std::reverse(out.begin(), out.end()); // the server lists bottom to top

    // Where each listed window's frame stands, so that a move of it can be followed.
    std::map<xcb_window_t, size_t> order;
    for (size_t i = 0; i < tops.size(); ++i)
        order[tops[i].frame] = i;
    for (size_t j = 0; j < out.size(); ++j) {
        const size_t i = order[out[j].frame];
        const Top& t = tops[i];
        const Rect b = out[j].info.bounds.value_or(
            Rect{double(t.x), double(t.y), double(t.width), double(t.height)});
        Placed& p = placed_[t.frame];
        p.index = int(j);
        p.width = t.width;
        p.height = t.height;
        p.below = i ? tops[i - 1].frame : XCB_NONE;
        p.clientDx = b.x - t.x;
        p.clientDy = b.y - t.y;
    }
    return out;
}

std::optional<std::vector<WindowInfo>> X11Desktop::onScreenWindows() const {
    auto list = windows();
    if (!list) return std::nullopt;
    std::vector<WindowInfo> out;
    out.reserve(list->size());
    for (X11Window& w : *list)
        out.push_back(std::move(w.info));
    return out;
}

std::optional<std::vector<WindowInfo>> X11Desktop::windowIncluding(uint32_t number) const {
    auto list = windows();
    if (!list) return std::nullopt;
    for (X11Window& w : *list)
        if (w.client == number) return std::vector<WindowInfo>{std::move(w.info)};
    return std::vector<WindowInfo>{};
}

platform::Reach X11Desktop::reach(bool windowSeen) const {
    // Nothing XWayland tells an X11 client shows where native windows are: not the stacking
    // (they are not in it), nor the active window (it reads as none while one has focus, but
    // its place is unknown). A point inside an X11 window may still lie under a native one.
    if (!waylandSession_ || windowSeen) return platform::Reach::yes;
    return platform::Reach::unseen;
}

// --- events

std::optional<Event> X11Desktop::createMouse(SourceState source, EventType type, Point location,
                                             int button) {
    return makeMouseEvent(source, type, location, button);
}

std::optional<Event> X11Desktop::createKey(SourceState source, uint16_t keyCode, bool down) {
    return makeKeyEvent(source, keyCode, down);
}

std::optional<Event> X11Desktop::createScroll(SourceState source, ScrollUnit unit, int wheelCount,
                                              int32_t wheel1, int32_t wheel2, int32_t wheel3) {
    return makeScrollEvent(source, unit, wheelCount, wheel1, wheel2, wheel3);
}

void X11Desktop::setWindowLocation(Event& event, Point windowLocation) {
    event.windowLocation = windowLocation;
}

uint16_t X11Desktop::stateFor(uint64_t flags) {
    uint16_t state = 0;
    if (flags & flag::shift) state |= XCB_MOD_MASK_SHIFT;
    if (flags & flag::capsLock) state |= XCB_MOD_MASK_LOCK;
    if (flags & flag::control) state |= XCB_MOD_MASK_CONTROL;
    if (flags & flag::option) state |= XCB_MOD_MASK_1;
    if (flags & flag::command) state |= XCB_MOD_MASK_4;
    return state;
}

uint8_t X11Desktop::keycodeFor(uint16_t mac) {
    // Mac virtual key code -> Linux evdev code of the key in the same place; X adds 8.
    static const std::map<uint16_t, uint8_t> evdev = {
        {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},
        {7, 45},    {8, 46},    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},
        {14, 18},   {15, 19},   {16, 21},   {17, 20},   {18, 2},    {19, 3},    {20, 4},
        {21, 5},    {22, 7},    {23, 6},    {24, 13},   {25, 10},   {26, 8},    {27, 12},
        {28, 9},    {29, 11},   {30, 27},   {31, 24},   {32, 22},   {33, 26},   {34, 23},
        {35, 25},   {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},   {41, 39},
        {42, 43},   {43, 51},   {44, 53},   {45, 49},   {46, 50},   {47, 52},   {48, 15},
        {49, 57},   {50, 41},   {51, 14},   {53, 1},    {54, 126},  {55, 125},  {56, 42},
        {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},   {64, 187},
        {65, 83},   {67, 55},   {69, 78},   {71, 69},   {75, 98},   {76, 96},   {78, 74},
        {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},   {86, 75},   {87, 76},
        {88, 77},   {89, 71},   {91, 72},   {92, 73},   {96, 63},   {97, 64},   {98, 65},
        {99, 61},   {100, 66},  {101, 67},  {103, 87},  {105, 183}, {107, 184}, {109, 68},
        {111, 88},  {113, 185}, {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},
        {119, 107}, {120, 60},  {121, 109}, {122, 59},  {123, 105}, {124, 106}, {125, 108},
        {126, 103}, {104, 122}, // the Hangul key (LANG1)
    };
    const auto it = evdev.find(mac);
    return it == evdev.end() ? 0 : static_cast<uint8_t>(it->second + 8);
}

namespace {

// A pointer event made at posting, with root coordinates, whose window is found when it goes
// out.
struct PointerOut {
    xcb_button_press_event_t e; // the same layout serves motion and release
    uint32_t mask;
};

// Aims pointer events at the deepest window under their point inside `target`, with
// coordinates relative to it. A round trip for each level: made where the events go out (on
// the delivery thread behind a press that waits for its handling), not on the main thread.
// False when the window is gone.
bool aim(xcb_connection_t* c, xcb_window_t root, xcb_window_t target,
         std::vector<PointerOut>& out) {
    if (out.empty()) return true;
    const int16_t rootX = out.front().e.root_x;
    const int16_t rootY = out.front().e.root_y;
    xcb_window_t dest = target;
    int16_t localX = 0, localY = 0;
    for (int depth = 0; depth < 32; ++depth) {
        Freed<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, root, dest, rootX, rootY), nullptr));
        if (!r) return false;
        localX = r->dst_x;
        localY = r->dst_y;
        if (r->child == XCB_NONE) break;
        dest = r->child;
    }
    for (PointerOut& o : out) {
        o.e.event = dest;
        o.e.event_x = localX;
        o.e.event_y = localY;
    }
    return true;
}

} // namespace

void X11Desktop::postToPid(int32_t pid, const Event& event) {
    xcb_connection_t* c = x_->c;
    const xcb_window_t target = static_cast<xcb_window_t>(event.field(field::windowNumber));
    const bool press = event.type == EventType::leftMouseDown ||
                       event.type == EventType::rightMouseDown ||
                       event.type == EventType::otherMouseDown;
    // Another program's press that cannot go out is told lost, in its turn behind what was
    // posted before it.
    auto lose = [&] {
        if (press && guard_ && pid != ownPid())
            delivery_->queue([this] { lost(delivery_->running()); });
    };
    if (!target || xcb_connection_has_error(c)) return lose();
    const uint16_t mods = stateFor(event.flags);
    // Chromium drops keys while it believes it is in the background, and asks to be
    // activated when pressed there: lent the focus, it takes both as an active window does.
    auto chromium = [pid] {
        const auto* apps = platform::Installed<platform::Workspace>::peek();
        return apps && apps->chromiumFamily(pid) == true;
    };

    if (event.type == EventType::keyDown || event.type == EventType::keyUp) {
        const bool lendFocus = chromium();
        // Text the engine composed is typed whole on key-down, one key per character, with
        // keycodes bound for the while to what the keymap lacks: on the delivery thread, as
        // a keycode is bound anew only once the window has handled what it typed before.
        if (!event.unicode.isEmpty()) {
            if (event.type == EventType::keyDown) {
                const QString text = event.unicode;
                const uint32_t time = serverTime();
                delivery_->queue([this, c, pid, target, text, time, lendFocus] {
                    const uint64_t mark = delivery_->running();
                    // The rest of a text that stopped where its window fell behind: typed
                    // after the gap, it would arrive with characters missing in between.
                    if (cut_ && cut_->window == target && mark <= cut_->through) {
                        lost(mark);
                        return;
                    }
                    bool whole = false;
                    {
                        const X11FocusLend lend(c, target, lendFocus);
                        if (!typer_)
                            typer_ = std::make_unique<X11TextTyper>(c, x_->root, keyLedger_);
                        whole = typer_->type(target, text, time,
                                             [this, target, pid] { return settle(target, pid); });
                    }
                    // Characters that were not typed (the window fell behind, or a character
                    // has no key): the text did not arrive.
                    if (!whole) lost(mark);
                    takeReports();
                });
            }
            return;
        }
        const uint8_t code = keycodeFor(event.keyCode());
        if (!code) return;
        xcb_key_press_event_t e{};
        e.response_type = event.type == EventType::keyDown ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        e.detail = code;
        e.time = serverTime();
        e.root = x_->root;
        e.event = target;
        e.child = XCB_NONE;
        e.state = mods;
        e.same_screen = 1;
        delivery_->send([c, target, e, lendFocus] {
            const X11FocusLend lend(c, target, lendFocus);
            // An empty mask sends to the window's creator: the only way GTK takes synthetic
            // keys.
            xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&e));
            xcb_flush(c);
        });
        return;
    }

    // Pointer events go to the deepest window under the point inside the target (see aim).
    const int16_t rootX = static_cast<int16_t>(std::clamp(event.location.x, -32768.0, 32767.0));
    const int16_t rootY = static_cast<int16_t>(std::clamp(event.location.y, -32768.0, 32767.0));
    const xcb_window_t root = x_->root;

    // What goes out, made now and sent when the events before it have gone.
    std::vector<PointerOut> out;
    auto send = [&](uint8_t type, uint8_t detail, uint16_t state, uint32_t mask) {
        xcb_button_press_event_t e{};
        e.response_type = type;
        e.detail = detail;
        e.time = serverTime();
        e.root = root;
        e.event = target;
        e.child = XCB_NONE;
        e.root_x = rootX;
        e.root_y = rootY;
        e.state = state;
        e.same_screen = 1;
        out.push_back({e, mask});
    };
    auto buttonOf = [&](EventType t) -> uint8_t {
        switch (t) {
        case EventType::leftMouseDown:
        case EventType::leftMouseUp:
        case EventType::leftMouseDragged:
            return 1;
        case EventType::rightMouseDown:
        case EventType::rightMouseUp:
        case EventType::rightMouseDragged:
            return 3;
        default: {
            const int64_t n = event.field(field::mouseButtonNumber);
            return n == 2 ? 2 : n == 3 ? 8 : n == 4 ? 9 : 2;
        }
        }
    };
    auto buttonMask = [](uint8_t b) -> uint16_t {
        return b == 1   ? XCB_BUTTON_MASK_1
               : b == 2 ? XCB_BUTTON_MASK_2
               : b == 3 ? XCB_BUTTON_MASK_3
                        : 0;
    };

    const bool button =
        event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown ||
        event.type == EventType::otherMouseDown || event.type == EventType::leftMouseUp ||
        event.type == EventType::rightMouseUp || event.type == EventType::otherMouseUp;
    const bool lendFocus = button && chromium();
    switch (event.type) {
    case EventType::leftMouseDown:
    case EventType::rightMouseDown:
    case EventType::otherMouseDown: {
        const uint8_t b = buttonOf(event.type);
        send(XCB_BUTTON_PRESS, b, mods, XCB_EVENT_MASK_BUTTON_PRESS);
        // Our own windows answer from this very thread: nothing to wait for there. Another
        // program's press waits for its handling on the delivery thread.
        if (guard_ && pid != ownPid()) {
            const bool qt = toolkitOf(pid) == Toolkit::qt;
            delivery_->queue([this, c, pid, root, target, out, b, qt, lendFocus]() mutable {
                // A press that cannot go out (the window is gone) is told lost.
                if (!aim(c, root, target, out)) {
                    lost(delivery_->running());
                    return;
                }
                const PointerOut& press = out.front();
                bool answered = false;
                {
                    const X11FocusLend lend(c, target, lendFocus);
                    auto post = [&](const char* ping) {
                        xcb_send_event(c, 1, press.e.event, press.mask,
                                       reinterpret_cast<const char*>(&press.e));
                        // After the press, so that its answer tells the press was handled.
                        if (ping) xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, ping);
                        xcb_flush(c);
                    };
                    answered = guard_->around(target, qt, b != 1, post, taken(pid)).answered;
                }
                // A program slow to answer (a busy machine) is given longer before its press
                // counts as lost; the user's input went on already.
                if (!answered)
                    answered = guard_->handled(
                        target,
                        [c, target](const char* ping) {
                            xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, ping);
                            xcb_flush(c);
                        },
                        taken(pid), X11FocusGuard::kSettleMs);
                if (!answered) lost(delivery_->running());
                takeReports();
            });
            return;
        }
        break;
    }
    case EventType::leftMouseUp:
    case EventType::rightMouseUp:
    case EventType::otherMouseUp: {
        const uint8_t b = buttonOf(event.type);
        send(XCB_BUTTON_RELEASE, b, mods | buttonMask(b), XCB_EVENT_MASK_BUTTON_RELEASE);
        break;
    }
    case EventType::mouseMoved:
        send(XCB_MOTION_NOTIFY, XCB_MOTION_NORMAL, mods, XCB_EVENT_MASK_POINTER_MOTION);
        break;
    case EventType::leftMouseDragged:
    case EventType::rightMouseDragged:
    case EventType::otherMouseDragged: {
        const uint8_t b = buttonOf(event.type);
        send(XCB_MOTION_NOTIFY, XCB_MOTION_NORMAL, mods | buttonMask(b),
             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION);
        break;
    }
    case EventType::scrollWheel: {
        // Wheels are button presses on X: 4 up, 5 down, 6 left, 7 right, one per line. Points
        // go to the nearest line (at least one): a mouse's wheel notch (12 points) is one press,
        // as the same notch gives on the real pointer, not two.
        auto clicks = [&](int64_t delta) {
            const bool lines = event.field(field::scrollIsContinuous) == 0;
            const int64_t d = std::llabs(delta);
            const int64_t n = lines ? d : d == 0 ? 0 : std::max<int64_t>(1, (d + 5) / 10);
            return static_cast<int>(std::min<int64_t>(n, 10));
        };
        const int64_t dy = event.field(field::scrollDeltaAxis1);
        const int64_t dx = event.field(field::scrollDeltaAxis2);
        for (int i = 0; i < clicks(dy); ++i) {
            const uint8_t b = dy > 0 ? 4 : 5;
            send(XCB_BUTTON_PRESS, b, mods, XCB_EVENT_MASK_BUTTON_PRESS);
            send(XCB_BUTTON_RELEASE, b, mods, XCB_EVENT_MASK_BUTTON_RELEASE);
        }
        for (int i = 0; i < clicks(dx); ++i) {
            const uint8_t b = dx > 0 ? 6 : 7;
            send(XCB_BUTTON_PRESS, b, mods, XCB_EVENT_MASK_BUTTON_PRESS);
            send(XCB_BUTTON_RELEASE, b, mods, XCB_EVENT_MASK_BUTTON_RELEASE);
        }
        break;
    }
    default:
        return;
    }
    delivery_->send([c, root, target, out = std::move(out), lendFocus]() mutable {
        if (!aim(c, root, target, out)) return; // the window is gone
        const X11FocusLend lend(c, target, lendFocus);
        for (const PointerOut& o : out)
            xcb_send_event(c, 1, o.e.event, o.mask, reinterpret_cast<const char*>(&o.e));
        xcb_flush(c);
    });
}

X11FocusGuard::Taken X11Desktop::taken(int32_t pid) {
    return [this, pid]() -> std::optional<bool> {
        // Once the server has answered, it has written out what it had for every client
        // (it flushes them all at once): what was sent to the window, and the answer to a
        // request the program may be waiting on.
        std::free(xcb_get_input_focus_reply(x_->c, xcb_get_input_focus(x_->c), nullptr));
        const std::optional<uint64_t> unread = clientQueue_.unread(pid);
        if (!unread) return std::nullopt;
        return *unread == 0 && X11ClientQueue::asleep(pid);
    };
}

bool X11Desktop::settle(uint32_t target, int32_t pid) {
    xcb_connection_t* c = x_->c;
    if (!guard_) {
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return true;
    }
    // What was queued before the wait (the rest of this text) is given up with it; what
    // comes meanwhile is a text of its own.
    const uint64_t queued = delivery_->lastMark();
    // A window already given up on that is waited for only so that the keycodes can go back:
    // one spell, so that a window back by then still reads its last keys right, and nothing
    // else waits behind it for long.
    const bool givenUp = restoring_ && cut_ && cut_->window == target;
    using Clock = std::chrono::steady_clock;
    const auto until =
        Clock::now() + std::chrono::milliseconds(givenUp ? kCatchUpSpellMs : kTypedCatchUpMs);
    while (!ending_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        // Each spell pings afresh: a window that comes back answers the pings in turn.
        const int spell = int(std::min<int64_t>(left, kCatchUpSpellMs));
        const auto spellStart = Clock::now();
        if (guard_->handled(
                target,
                [c, target](const char* ping) {
                    xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, ping);
                    xcb_flush(c);
                },
                taken(pid), spell))
            return true;
        // Told before the spell was out (no way to tell, a broken connection): asking again
        // would tell the same.
        if (Clock::now() - spellStart < std::chrono::milliseconds(spell / 2)) break;
    }
    cut_ = Cut{target, queued};
    return false;
}

uint64_t X11Desktop::deliveryMark() const {
    return delivery_->lastMark();
}

void X11Desktop::whenDelivered(uint64_t mark, std::function<void()> done) {
    delivery_->whenDone(mark, std::move(done), [](std::function<void()> work) {
        // As the program ends, the main queue is taken away before delivery has finished
        // what it had (a text waiting for a slow window): nobody is left to tell.
        if (auto* queue = platform::Installed<platform::MainQueue>::peek())
            queue->post(std::move(work));
    });
}

bool X11Desktop::arrived(uint64_t since, uint64_t mark) const {
    std::lock_guard lock(lostMutex_);
    for (const uint64_t m : lost_)
        if (m > since && m <= mark) return false;
    return true;
}

void X11Desktop::lost(uint64_t mark) {
    std::lock_guard lock(lostMutex_);
    lost_.push_back(mark);
    // Asked about only while a reply waits for its delivery: the latest few are plenty.
    while (lost_.size() > 64)
        lost_.pop_front();
}

X11Desktop::Toolkit X11Desktop::toolkitOf(int32_t pid) const {
    if (pid <= 0) return Toolkit::other;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return Toolkit::other;
    // The start time tells this process from a later one under the same pid.
    const QByteArray line = stat.readAll();
    const QByteArray started = line.mid(line.lastIndexOf(')')).split(' ').value(20);
    if (auto it = toolkits_.find(pid); it != toolkits_.end() && it->second.first == started)
        return it->second.second;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    Toolkit toolkit = Toolkit::other;
    if (maps.open(QIODevice::ReadOnly)) {
        const QByteArray all = maps.readAll();
        // A Qt program may load GTK for its look (a platform theme): Qt decides.
        if (all.contains("/libQt5Gui.so") || all.contains("/libQt6Gui.so"))
            toolkit = Toolkit::qt;
        else if (all.contains("/libgtk-3.so") || all.contains("/libgtk-4.so"))
            toolkit = Toolkit::gtk;
    }
    if (toolkits_.size() > 512) toolkits_.clear();
    toolkits_[pid] = {started, toolkit};
    return toolkit;
}

bool X11Desktop::ignoresPostedClicks(int32_t pid) const {
    // Chromium loads GTK for its dialogs and looks, but its pages take posted presses as a
    // GTK window does not (lent the focus: see postToPid).
    const auto* apps = platform::Installed<platform::Workspace>::peek();
    if (apps && apps->chromiumFamily(pid) == true) return false;
    return toolkitOf(pid) == Toolkit::gtk;
}

bool X11Desktop::ignoresPostedWheels(int32_t pid) const {
    const auto* apps = platform::Installed<platform::Workspace>::peek();
    if (apps && apps->chromiumFamily(pid) == true) return false;
    const Toolkit toolkit = toolkitOf(pid);
    return toolkit == Toolkit::qt || toolkit == Toolkit::gtk;
}

// --- pointer and workspace

Point X11Desktop::location() const {
    Freed<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(x_->c, xcb_query_pointer(x_->c, x_->root), nullptr));
    if (!r) return {0, 0};
    return {double(r->root_x), double(r->root_y)};
}

double X11Desktop::doubleClickInterval() const {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return app->styleHints()->mouseDoubleClickInterval() / 1000.0;
    return 0.4;
}

int32_t X11Desktop::ownPid() const {
    return static_cast<int32_t>(::getpid());
}

std::optional<int32_t> X11Desktop::frontmostPid() const {
    xcb_connection_t* c = x_->c;
    // The window manager's properties outlive it: trust them only while its check window is
    // there.
    auto check = x_->reply(x_->property(x_->root, (*x_)[aWmCheck], XCB_ATOM_WINDOW, 1));
    const auto wm = cardinal(check);
    if (!wm) return std::nullopt;
    Freed<xcb_get_window_attributes_reply_t> alive(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, *wm), nullptr));
    if (!alive) return std::nullopt;
    const auto active =
        cardinal(x_->reply(x_->property(x_->root, (*x_)[aActiveWindow], XCB_ATOM_WINDOW, 1)));
    if (!active || !*active) return std::nullopt;
    if (auto pid = cardinal(x_->reply(x_->property(*active, (*x_)[aPid], XCB_ATOM_CARDINAL, 1))))
        return static_cast<int32_t>(*pid);
    xcb_res_client_id_spec_t spec{*active, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Freed<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.p); it.rem;
         xcb_res_client_id_value_next(&it))
        if (xcb_res_client_id_value_value_length(it.data) >= 1)
            return static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
    return std::nullopt;
}

std::vector<RunningApp> X11Desktop::runningApplications() const {
    std::vector<RunningApp> out;
    std::set<int64_t> seen;
    auto add = [&](int64_t pid, const QString& name) {
        if (pid <= 0 || !seen.insert(pid).second) return;
        RunningApp app;
        app.pid = static_cast<int32_t>(pid);
        app.name = name.isEmpty() ? procName(pid) : name;
        app.bundlePath = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        out.push_back(app);
    };
    add(ownPid(), QCoreApplication::applicationName());
    if (auto list = windows())
        for (const X11Window& w : *list)
            if (w.info.ownerPid) add(*w.info.ownerPid, w.info.ownerName.value_or(QString()));
    return out;
}

} // namespace lark::host
