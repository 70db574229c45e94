#include "platform/host/X11OverlayStack.h"

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/host/XcbReply.h"

namespace lark::host {

std::unique_ptr<X11OverlayStack> X11OverlayStack::open(const char* display, uint32_t ownBase,
                                                       uint32_t ownMask) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    const uint32_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // The server takes each client's requests in its own time: until it has taken this one, a
    // window another client maps goes unseen. One round trip, and from here on none does.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return std::unique_ptr<X11OverlayStack>(new X11OverlayStack(c, root, ownBase, ownMask));
}

X11OverlayStack::X11OverlayStack(xcb_connection_t* c, uint32_t root, uint32_t ownBase,
                                 uint32_t ownMask)
    : c_(c), root_(root), ownBase_(ownBase), ownMask_(ownMask),
      notifier_(
          std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { handleEvents(); });
}

X11OverlayStack::~X11OverlayStack() {
    notifier_.reset();
    xcb_disconnect(c_);
}

void X11OverlayStack::handleEvents() {
    // A restack waits for replies, and the events that arrive meanwhile are read into the
    // connection's queue, where the socket no longer tells of them: they are looked at here
    // until none came.
    for (int round = 0; round < 8; ++round) {
        bool changed = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            switch (e->response_type & 0x7f) {
            case XCB_MAP_NOTIFY:
                changed |= !ours(reinterpret_cast<xcb_map_notify_event_t*>(e)->window);
                break;
            case XCB_CONFIGURE_NOTIFY:
            case XCB_CIRCULATE_NOTIFY:
            case XCB_REPARENT_NOTIFY:
                changed = true;
                break;
            default:
                break;
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c_)) {
            // The display is gone: nothing is left to keep on top, and a closed socket would
            // wake this notifier forever.
            notifier_->setEnabled(false);
            return;
        }
        // Our own raising reports itself too; the restack that follows finds nothing to do.
        if (!changed || restack() == 0) return;
    }
}

int X11OverlayStack::restack() {
    if (xcb_connection_has_error(c_)) return 0;
    Freed<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
    if (!tree) return 0;
    const xcb_window_t* kids = xcb_query_tree_children(tree.p);
    const int count = xcb_query_tree_children_length(tree.p);
    std::vector<xcb_get_window_attributes_cookie_t> cookies(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        cookies[size_t(i)] = xcb_get_window_attributes(c_, kids[i]);
    // Bottom to top: ours that are shown, and the topmost shown window of anyone else.
    std::vector<xcb_window_t> mine;
    int lowestMine = -1, topOther = -1;
    for (int i = 0; i < count; ++i) {
        Freed<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, cookies[size_t(i)], nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (ours(kids[i]) && a->override_redirect) {
            if (lowestMine < 0) lowestMine = i;
            mine.push_back(kids[i]);
        } else if (a->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
            topOther = i; // our own ordinary windows too: the cursors go above them
        }
    }
    if (mine.empty() || topOther < lowestMine) return 0;

    const int64_t second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != secondStart_) {
        secondStart_ = second;
        raisesThisSecond_ = 0;
    }
    if (raisesThisSecond_ >= kMaxRaisesPerSecond) {
        // Looked at again in the next second, so the last word is still ours.
        QTimer::singleShot(int(1000 - QDateTime::currentMSecsSinceEpoch() % 1000) + 1, this,
                           [this] { restack(); });
        return 0;
    }
    ++raisesThisSecond_;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t w : mine) // bottom first: each lands on top, so their order stays
        xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c_);
    return int(mine.size());
}

} // namespace lark::host
