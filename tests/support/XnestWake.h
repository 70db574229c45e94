/* Keeps an Xnest desktop's input moving, for tests and benches that type with the user's hands
 * (XTest on the outer server, whose events Xnest turns into real device input).
 *
 * Xnest reads the outer server through Xlib and takes its events only when its connection
 * becomes readable. When it waits for a reply on that connection (a window manager redrawing
 * a frame on a focus change makes it do so), Xlib reads the events that came meanwhile into
 * its own queue, and they stay there until the next event arrives: a key typed at that moment
 * reaches the nested desktop only at its release or its autorepeat, hundreds of milliseconds
 * late. A real server reads its devices directly and has no such queue. Sending Xnest's
 * windows an event it ignores (a client message) wakes it, and it then takes every event its
 * queue holds. */
#pragma once
#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>

/* The top windows on the outer server (Xnest's), at most `max`; the count found. */
static inline int xnest_windows(xcb_connection_t* outer, xcb_window_t* into, int max) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(outer)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(outer, xcb_query_tree(outer, root), NULL);
    int n = 0;
    if (!tree) return 0;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && n < max; ++i)
        into[n++] = children[i];
    free(tree);
    return n;
}

/* Wakes Xnest: a client message to each of its windows, which it reads and ignores. */
static inline void xnest_wake(xcb_connection_t* outer, const xcb_window_t* windows, int count) {
    for (int i = 0; i < count; ++i) {
        xcb_client_message_event_t e;
        memset(&e, 0, sizeof e);
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = windows[i];
        e.type = XCB_ATOM_NOTICE;
        /* An empty mask sends it to the window's creator: Xnest itself. */
        xcb_send_event(outer, 0, windows[i], XCB_EVENT_MASK_NO_EVENT, (const char*)&e);
    }
    xcb_flush(outer);
}
