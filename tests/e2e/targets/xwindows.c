/* Maps plain X windows described on the command line, for window-list tests:
 *   xwindows TITLE:KIND:X,Y,WxH [more ...]
 * KIND is normal, dock, above, menu (override-redirect pop-up menu), desktop, nopid (a
 * normal window without _NET_WM_PID) or panel (a dock that reserves its rectangle at the top or
 * the bottom of the screen, as a desktop's panel does). Prints "ready" once every window is mapped, then reads
 * commands from standard input: "raise TITLE" raises that window and prints "raised TITLE".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

int main(int argc, char** argv) {
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (!c || xcb_connection_has_error(c)) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID"), nameAtom = atom(c, "_NET_WM_NAME"),
                     utf8 = atom(c, "UTF8_STRING"), type = atom(c, "_NET_WM_WINDOW_TYPE"),
                     state = atom(c, "_NET_WM_STATE"), above = atom(c, "_NET_WM_STATE_ABOVE");
    int n = argc - 1;
    xcb_window_t* windows = calloc((size_t)(n > 0 ? n : 1), sizeof(xcb_window_t));
    char** titles = calloc((size_t)(n > 0 ? n : 1), sizeof(char*));
    for (int i = 0; i < n; ++i) {
        char title[256], kind[32];
        int x, y, w, h;
        if (sscanf(argv[i + 1], "%255[^:]:%31[^:]:%d,%d,%dx%d", title, kind, &x, &y, &w, &h) != 6) {
            fprintf(stderr, "bad window %s\n", argv[i + 1]);
            return 2;
        }
        titles[i] = strdup(title);
        const int menu = strcmp(kind, "menu") == 0;
        const uint32_t values[] = {s->white_pixel, (uint32_t)menu,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_window_t win = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, s->root, (int16_t)x, (int16_t)y,
                          (uint16_t)w, (uint16_t)h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            (uint32_t)strlen(title), title);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, nameAtom, utf8, 8,
                            (uint32_t)strlen(title), title);
        char klass[300];
        int len = snprintf(klass, sizeof klass, "%s%cXWindows", title, 0);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            (uint32_t)len + 1, klass);
        if (strcmp(kind, "nopid") != 0) {
            uint32_t pid = (uint32_t)getpid();
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, pidAtom, XCB_ATOM_CARDINAL, 32, 1,
                                &pid);
        }
        const char* typeName = menu                           ? "_NET_WM_WINDOW_TYPE_POPUP_MENU"
                               : strcmp(kind, "dock") == 0 || strcmp(kind, "panel") == 0
                                   ? "_NET_WM_WINDOW_TYPE_DOCK"
                               : strcmp(kind, "desktop") == 0 ? "_NET_WM_WINDOW_TYPE_DESKTOP"
                                                              : "_NET_WM_WINDOW_TYPE_NORMAL";
        xcb_atom_t t = atom(c, typeName);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, type, XCB_ATOM_ATOM, 32, 1, &t);
        if (strcmp(kind, "panel") == 0) {
            /* left, right, top, bottom, then the start and end of each edge's span */
            uint32_t strut[12] = {0};
            const int bottom = y > 0;
            strut[bottom ? 3 : 2] = (uint32_t)(bottom ? s->height_in_pixels - y : y + h);
            strut[bottom ? 10 : 8] = (uint32_t)x;
            strut[bottom ? 11 : 9] = (uint32_t)(x + w - 1);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STRUT_PARTIAL"),
                                XCB_ATOM_CARDINAL, 32, 12, strut);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom(c, "_NET_WM_STRUT"),
                                XCB_ATOM_CARDINAL, 32, 4, strut);
        }
        if (strcmp(kind, "above") == 0)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32, 1, &above);
        xcb_map_window(c, win);
        windows[i] = win;
    }
    xcb_flush(c);
    /* Ready once the window manager has framed and mapped every window (or after 10 s). */
    for (int tries = 0; tries < 200; ++tries) {
        int viewable = 0;
        for (int i = 0; i < n; ++i) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), NULL);
            if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) ++viewable;
            free(a);
        }
        if (viewable == n) break;
        usleep(50000);
    }
    usleep(200000); /* and has placed them */
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
    printf("ready\n");
    fflush(stdout);
    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        char name[256];
        if (sscanf(line, "raise %255s", name) == 1) {
            for (int i = 0; i < n; ++i) {
                if (strcmp(titles[i], name) != 0) continue;
                const uint32_t mode = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c, windows[i], XCB_CONFIG_WINDOW_STACK_MODE, &mode);
                /* A managed window is raised by its window manager: ask it too. */
                xcb_client_message_event_t e;
                memset(&e, 0, sizeof e);
                e.response_type = XCB_CLIENT_MESSAGE;
                e.format = 32;
                e.window = windows[i];
                e.type = atom(c, "_NET_ACTIVE_WINDOW");
                e.data.data32[0] = 2;
                xcb_send_event(c, 0, s->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               (const char*)&e);
                xcb_flush(c);
                usleep(200000);
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
                printf("raised %s\n", name);
                fflush(stdout);
            }
        }
    }
    xcb_disconnect(c);
    return 0;
}
