#include "platform/host/x11/X11OverlayStack.h"

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include <QDateTime>
#include <QMetaObject>
#include <QTimer>

#include "platform/host/x11/XcbReply.h"

namespace lark::host {

X11OverlayStack::X11OverlayStack(X11Desktop& desktop, uint32_t ownBase, uint32_t ownMask)
    : desktop_(desktop), root_(desktop.root()), ownBase_(ownBase), ownMask_(ownMask) {
    desktop_.setRootWatcher(this);
    // The server takes each client's requests in its own time: until it has taken the list's
    // watching of the root, a window another client maps goes unseen. One round trip, and
    // from here on none does.
    xcb_connection_t* c = desktop_.connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    desktop_.takeReports();
}

X11OverlayStack::~X11OverlayStack() {
    desktop_.setRootWatcher(nullptr);
}

void X11OverlayStack::report(const void* event) {
    const auto* e = static_cast<const xcb_generic_event_t*>(event);
    bool changed = false;
    std::lock_guard lock(mutex_);
    switch (e->response_type & 0x7f) {
    case XCB_MAP_NOTIFY: {
        const auto* m = static_cast<const xcb_map_notify_event_t*>(event);
        if (m->event != root_) return;
        changed = !ours(m->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        // Our cursors move many times a second; a move that leaves one of ours where it stood
        // among its siblings changes no stacking.
        const auto* c = static_cast<const xcb_configure_notify_event_t*>(event);
        if (c->event != root_) return;
        const auto it = below_.find(c->window);
        const bool same = ours(c->window) && it != below_.end() && it->second == c->above_sibling;
        if (ours(c->window)) below_[c->window] = c->above_sibling;
        changed = !same;
        break;
    }
    case XCB_CIRCULATE_NOTIFY:
        if (static_cast<const xcb_circulate_notify_event_t*>(event)->event != root_) return;
        changed = true;
        break;
    case XCB_REPARENT_NOTIFY:
        if (static_cast<const xcb_reparent_notify_event_t*>(event)->event != root_) return;
        changed = true;
        break;
    default:
        return;
    }
    changed_ |= changed;
    if (!changed_ || scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, "settle", Qt::QueuedConnection);
}

void X11OverlayStack::handleEvents() {
    desktop_.takeReports();
    {
        std::lock_guard lock(mutex_);
        scheduled_ = true;
    }
    settle();
}

void X11OverlayStack::settle() {
    // Our own raising reports itself too; the restack that follows finds nothing to do.
    for (int round = 0; round < 8; ++round) {
        {
            std::lock_guard lock(mutex_);
            if (!changed_) break;
            changed_ = false;
        }
        if (restack() == 0) {
            std::lock_guard lock(mutex_);
            if (!changed_) break;
        }
    }
    std::lock_guard lock(mutex_);
    scheduled_ = changed_;
    if (scheduled_)
        QMetaObject::invokeMethod(
            this, [this] { settle(); }, Qt::QueuedConnection);
}

int X11OverlayStack::restack() {
    xcb_connection_t* c = desktop_.connection();
    if (xcb_connection_has_error(c)) return 0;
    int raised = 0;
    {
        Freed<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
        if (!tree) return 0;
        ++stackingReads_;
        const xcb_window_t* kids = xcb_query_tree_children(tree.p);
        const int count = xcb_query_tree_children_length(tree.p);
        std::vector<xcb_get_window_attributes_cookie_t> cookies(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            cookies[size_t(i)] = xcb_get_window_attributes(c, kids[i]);
        std::map<uint32_t, uint32_t> below;
        for (int i = 0; i < count; ++i)
            if (ours(kids[i])) below[kids[i]] = i ? kids[i - 1] : XCB_NONE;
        // Bottom to top: ours that are shown, and the topmost shown window of anyone else.
        std::vector<xcb_window_t> mine;
        int lowestMine = -1, topOther = -1;
        for (int i = 0; i < count; ++i) {
            Freed<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, cookies[size_t(i)], nullptr));
            if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            if (ours(kids[i]) && a->override_redirect) {
                if (lowestMine < 0) lowestMine = i;
                mine.push_back(kids[i]);
            } else if (a->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
                topOther = i; // our own ordinary windows too: the cursors go above them
            }
        }
        {
            std::lock_guard lock(mutex_);
            below_ = std::move(below);
        }
        if (!mine.empty() && topOther > lowestMine) {
            const int64_t second = QDateTime::currentMSecsSinceEpoch() / 1000;
            if (second != secondStart_) {
                secondStart_ = second;
                raisesThisSecond_ = 0;
            }
            if (raisesThisSecond_ >= kMaxRaisesPerSecond) {
                // Looked at again in the next second, so the last word is still ours.
                QTimer::singleShot(int(1000 - QDateTime::currentMSecsSinceEpoch() % 1000) + 1, this,
                                   [this] {
                                       {
                                           std::lock_guard lock(mutex_);
                                           changed_ = true;
                                           scheduled_ = true;
                                       }
                                       settle();
                                   });
            } else {
                ++raisesThisSecond_;
                const uint32_t above = XCB_STACK_MODE_ABOVE;
                for (xcb_window_t w : mine) // bottom first: each lands on top, so their order stays
                    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
                xcb_flush(c);
                raised = int(mine.size());
            }
        }
    }
    // Reports read in while the replies were awaited no longer wake the list's reader.
    desktop_.takeReports();
    return raised;
}

} // namespace lark::host
