#include "engine/cursors/X11OverlayMoves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace lark {

namespace {

// Geometries sent and not yet reported kept per window; the server reports every request,
// so more only pile up while the window is not being read, and the oldest are let go.
constexpr size_t kMaxInFlight = 64;

QPointer<X11OverlayMoves>& current() {
    static QPointer<X11OverlayMoves> mover;
    return mover;
}

quint32 idOf(const QWidget* w) {
    return static_cast<quint32>(w->winId());
}

QSize nativeSize(const QWidget* w) {
    const double ratio = w->devicePixelRatioF();
    return QSize(static_cast<int>(std::lround(w->width() * ratio)),
                 static_cast<int>(std::lround(w->height() * ratio)));
}

} // namespace

X11OverlayMoves* X11OverlayMoves::instance() {
    if (current()) return current();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return nullptr;
    current() = new X11OverlayMoves(x11->connection());
    return current();
}

X11OverlayMoves::X11OverlayMoves(xcb_connection_t* c)
    : QObject(QCoreApplication::instance()), c_(c) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Three quarters of a frame: a source that moves at the screen's own rate (a mouse, a
        // timer) jitters around it, and its moves must not be merged in pairs.
        const double rate = std::clamp(screen->refreshRate(), 30.0, 240.0);
        intervalMs_ = std::max(1, static_cast<int>(750.0 / rate));
    }
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { sendNow(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11OverlayMoves::~X11OverlayMoves() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11OverlayMoves::move(QWidget* w, QPoint topLeft) {
    const double ratio = w->devicePixelRatioF();
    const QPoint native(static_cast<int>(std::lround(topLeft.x() * ratio)),
                        static_cast<int>(std::lround(topLeft.y() * ratio)));
    pending_[idOf(w)] = Pending{w, native};
    if (timer_.isActive()) return;
    // The first move after a pause goes out in this pass of the event loop; one that follows
    // the last flush too closely waits for the interval's end.
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : intervalMs_;
    timer_.start(static_cast<int>(std::max<qint64>(0, intervalMs_ - since)));
}

void X11OverlayMoves::cancel(QWidget* w) {
    if (!w->testAttribute(Qt::WA_WState_Created)) return;
    const quint32 id = idOf(w);
    pending_.remove(id);
    // Qt places the window next: a later move to the last place sent is a move again.
    lastSent_.remove(id);
}

void X11OverlayMoves::forget(QWidget* w) {
    if (!w->testAttribute(Qt::WA_WState_Created)) return;
    cancel(w);
    inFlight_.remove(idOf(w));
    adopted_.remove(idOf(w));
}

void X11OverlayMoves::adopt(QWidget* w) {
    const quint32 id = idOf(w);
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr);
    if (!r) return;
    Adopted a;
    a.mask = r->your_event_mask;
    a.mapped = r->map_state != XCB_MAP_STATE_UNMAPPED;
    a.widget = w;
    std::free(r);
    // Already shown, Qt may not have heard of it yet; it stays heard until the next map.
    if (a.mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY) adopted_.insert(id, a);
}

void X11OverlayMoves::handBack(QWidget* w, bool placed) {
    if (!w->testAttribute(Qt::WA_WState_Created)) return;
    const auto it = adopted_.find(idOf(w));
    if (it == adopted_.end()) return;
    if (placed) ++it->placings;
    hear(it.key(), *it, true);
}

bool X11OverlayMoves::qtHears(const QWidget* w) const {
    const auto it = adopted_.constFind(idOf(w));
    return it == adopted_.cend() || it->hears;
}

void X11OverlayMoves::hear(quint32 id, Adopted& a, bool hears) {
    if (a.hears == hears) return;
    a.hears = hears;
    const uint32_t mask = hears ? a.mask : a.mask & ~uint32_t(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_change_window_attributes(c_, id, XCB_CW_EVENT_MASK, &mask);
    // Qt's own request that follows a hand-back flushes it; going quiet waits for nothing.
    if (!hears) xcb_flush(c_);
}

void X11OverlayMoves::sendNow() {
    timer_.stop();
    if (pending_.isEmpty()) return;
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        const quint32 id = it.key();
        const QPoint at = it.value().native;
        const auto last = lastSent_.constFind(id);
        if (last != lastSent_.cend() && *last == at) continue;
        const uint32_t values[] = {static_cast<uint32_t>(at.x()), static_cast<uint32_t>(at.y())};
        xcb_configure_window(c_, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        lastSent_[id] = at;
        std::deque<QRect>& sent = inFlight_[id];
        sent.push_back(QRect(at, nativeSize(it.value().widget)));
        if (sent.size() > kMaxInFlight) sent.pop_front();
        ++sent_;
    }
    pending_.clear();
    xcb_flush(c_);
    lastFlush_.restart();
}

bool X11OverlayMoves::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    // A notice another program sent is no report of our request.
    switch (e->response_type) {
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        // Both start with the window told and the window it happened to.
        const auto* m = reinterpret_cast<const xcb_map_notify_event_t*>(e);
        if (m->event != m->window) return false;
        const auto it = adopted_.find(m->window);
        if (it == adopted_.end()) return false;
        it->mapped = e->response_type == XCB_MAP_NOTIFY;
        // Qt takes this notice in after the filter: it has heard what it needs of the window.
        if (it->mapped && it->placings == 0) hear(it.key(), *it, false);
        return false;
    }
    case XCB_CONFIGURE_NOTIFY:
        break;
    default:
        return false;
    }
    const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
    if (c->event != c->window) return false;
    const QRect reported(c->x, c->y, c->width, c->height);
    bool ours = false;
    const auto it = inFlight_.find(c->window);
    if (it != inFlight_.end()) {
        std::deque<QRect>& sent = *it;
        // Reports come in the order of the requests; one that matches a later geometry means
        // the earlier ones were never reported (a move to where the window already stood).
        const auto match = std::find(sent.begin(), sent.end(), reported);
        if (match != sent.end()) {
            sent.erase(sent.begin(), match + 1);
            ours = true;
        }
    }
    const auto a = adopted_.find(c->window);
    if (a == adopted_.end() || a->placings == 0) return ours;
    // Qt's own placing has the size Qt gave the window (a restack reported before it still
    // has the old one). Qt merges the notices of a window that wait together into the last,
    // so the placing may come folded into the notice of a move that followed it: that one
    // reaches Qt too.
    if (reported.size() != nativeSize(a->widget)) return ours;
    a->placings = 0;
    if (a->mapped) hear(a.key(), *a, false);
    return false;
}

} // namespace lark
