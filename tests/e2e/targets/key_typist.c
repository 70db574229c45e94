/* The user's keyboard typing Ctrl+Alt combinations into a focused window of a nested desktop,
 * timing each press from the key going down to its arrival at the window:
 *   key_typist OUTER NESTED PRESSES BOUND_MS [chords]
 * OUTER is the outer server (XTest there is the user's own keyboard inside), NESTED the
 * desktop under test. Holds Control and Alt, then presses and lets go J PRESSES times; each
 * press has BOUND_MS to arrive before its release is sent. With "chords" each J is a chord of
 * its own, as a quick typist makes it: Control, Alt and J go down together and come up
 * together, so every J comes right as the hold modifiers begin (and the program starts
 * detaching the pointer). With "releases" (PRESSES unused) J is let go while a hot key is held
 * down, once for each case of a small table: the window must see J come up, as a real release,
 * and never see the hot key go down. The outer server's autorepeat is off,
 * so a press that was held up arrives only with its release, and is told apart.
 * Fails (status 1, "FAILED: ..." lines) unless every press arrives once, as a real press with
 * both modifiers, within the bound and before its release, and each went through a keyboard
 * grab (the window loses its focus to a grab once per press: the key was passed on by whoever
 * grabbed it). Before typing it waits until another client holds Ctrl+Alt+J's grab (the
 * program's tap). LARK_TYPIST_NO_WAKE=1 leaves Xnest's input unwoken (see XnestWake.h).
 * Prints "press N us" for each press and a summary line. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "support/XnestWake.h"

/* Keycodes of the us layout; Xnest takes the outer server's keymap. */
enum { kControl = 37, kAlt = 64, kJ = 44, kM = 58, kPeriod = 60 };
static const uint16_t kHold = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void sync_with(xcb_connection_t* c) {
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
}

static xcb_connection_t* hand;
static xcb_window_t xnest[16];
static int xnestCount;
static int wake = 1;

/* What the window received for J. */
struct Seen {
    int presses, releases, synthetic, withoutModifiers, grabbedAway;
    int otherPresses; /* of keys other than J and the hold modifiers */
};
static struct Seen seen;

/* Takes the window's events; true once a J event of `type` came. */
static int take(xcb_connection_t* in, uint8_t type) {
    int hit = 0;
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(in))) {
        const uint8_t t = e->response_type & 0x7f;
        if (t == XCB_KEY_PRESS || t == XCB_KEY_RELEASE) {
            const xcb_key_press_event_t* k = (const xcb_key_press_event_t*)e;
            if (k->detail == kJ) {
                if (e->response_type & 0x80) ++seen.synthetic;
                if (t == XCB_KEY_PRESS) {
                    ++seen.presses;
                    if ((k->state & kHold) != kHold) ++seen.withoutModifiers;
                } else {
                    ++seen.releases;
                }
                if (t == type) hit = 1;
            } else if (t == XCB_KEY_PRESS && k->detail != kControl && k->detail != kAlt) {
                ++seen.otherPresses;
            }
        } else if (t == XCB_FOCUS_OUT) {
            const xcb_focus_out_event_t* f = (const xcb_focus_out_event_t*)e;
            if (f->mode == XCB_NOTIFY_MODE_GRAB) ++seen.grabbedAway;
        }
        free(e);
    }
    return hit;
}

/* Waits up to `seconds` for a J event of `type`; true when it came. */
static int wait_for(xcb_connection_t* in, uint8_t type, double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
        if (take(in, type)) return 1;
        if (now() >= deadline) return 0;
        struct pollfd p = {xcb_get_file_descriptor(in), POLLIN, 0};
        poll(&p, 1, 2);
        if (wake) xnest_wake(hand, xnest, xnestCount);
    }
}

static void key(uint8_t type, uint8_t code) {
    xcb_test_fake_input(hand, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(hand);
}

/* Whether another client holds the passive grab of Ctrl+Alt+J on the root. */
static int grab_held_elsewhere(xcb_connection_t* in, xcb_window_t root) {
    xcb_generic_error_t* err = xcb_request_check(
        in, xcb_grab_key_checked(in, 0, root, kHold, kJ, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (!err) {
        xcb_ungrab_key(in, kJ, root, kHold);
        sync_with(in);
        return 0;
    }
    const int taken = err->error_code == XCB_ACCESS;
    free(err);
    return taken;
}

static xcb_window_t focus_of(xcb_connection_t* in) {
    xcb_get_input_focus_reply_t* f = xcb_get_input_focus_reply(in, xcb_get_input_focus(in), NULL);
    const xcb_window_t w = f ? f->focus : XCB_NONE;
    free(f);
    return w;
}

/* J let go while a hot key is down: the hot key's grab holds the keyboard until the hot key
 * comes up, and J's release comes to the program through it. J went on to the window, so its
 * release must go on too, or the window would take J for held down. Returns the failures. */
static int releases_under_hot_keys(xcb_connection_t* in) {
    static const struct {
        const char* what;
        int modifiersFirst; /* Ctrl+Alt before J (J passed on by the tap), or after it */
        uint8_t hot;
    } cases[] = {
        {"Ctrl+Alt+J, then the hot key Ctrl+Alt+.", 1, kPeriod},
        {"J alone, then the hot key Ctrl+Alt+.", 0, kPeriod},
        {"Ctrl+Alt+J, then the summon key Ctrl+Alt+M", 1, kM},
    };
    int fail = 0;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        take(in, 0);
        memset(&seen, 0, sizeof seen);
        int pressed;
        if (cases[i].modifiersFirst) {
            key(XCB_KEY_PRESS, kControl);
            key(XCB_KEY_PRESS, kAlt);
            key(XCB_KEY_PRESS, kJ);
            pressed = wait_for(in, XCB_KEY_PRESS, 2.0);
        } else {
            key(XCB_KEY_PRESS, kJ);
            pressed = wait_for(in, XCB_KEY_PRESS, 2.0);
            key(XCB_KEY_PRESS, kControl);
            key(XCB_KEY_PRESS, kAlt);
        }
        key(XCB_KEY_PRESS, cases[i].hot);
        sync_with(hand);
        usleep(300000); /* the hot key has come to the program and holds the keyboard */
        take(in, 0);
        key(XCB_KEY_RELEASE, kJ);
        const int released = wait_for(in, XCB_KEY_RELEASE, 2.0);
        key(XCB_KEY_RELEASE, cases[i].hot);
        key(XCB_KEY_RELEASE, kAlt);
        key(XCB_KEY_RELEASE, kControl);
        sync_with(hand);
        usleep(300000);
        take(in, 0);
        printf("%s, J let go with the hot key down: J pressed %d, released %d (%d sent by a "
               "client), other keys pressed %d\n",
               cases[i].what, seen.presses, seen.releases, seen.synthetic, seen.otherPresses);
        if (!pressed) {
            printf("FAILED: %s: J never reached the window\n", cases[i].what);
            ++fail;
        } else if (!released) {
            printf("FAILED: %s: J's release never reached the window, which takes J for held "
                   "down\n",
                   cases[i].what);
            ++fail;
        }
        if (seen.presses != 1 || seen.releases != 1 || seen.synthetic) {
            printf("FAILED: %s: the window saw J pressed %d and released %d times, %d of them "
                   "sent by a client\n",
                   cases[i].what, seen.presses, seen.releases, seen.synthetic);
            ++fail;
        }
        if (seen.otherPresses) {
            printf("FAILED: %s: the hot key reached the window\n", cases[i].what);
            ++fail;
        }
    }
    return fail;
}

static int compare(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: key_typist OUTER NESTED PRESSES BOUND_MS [chords]\n");
        return 2;
    }
    int presses = atoi(argv[3]);
    const int chords = argc > 5 && strcmp(argv[5], "chords") == 0;
    const int releases = argc > 5 && strcmp(argv[5], "releases") == 0;
    const double bound = atof(argv[4]) / 1000.0;
    const char* noWake = getenv("LARK_TYPIST_NO_WAKE");
    wake = !(noWake && *noWake == '1');
    hand = xcb_connect(argv[1], NULL);
    xcb_connection_t* in = xcb_connect(argv[2], NULL);
    if (xcb_connection_has_error(hand) || xcb_connection_has_error(in)) {
        printf("FAILED: no connection to %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    xnestCount = xnest_windows(hand, xnest, 16);
    /* Without autorepeat a press held up in the nested server shows up with its release. */
    const uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
    xcb_change_keyboard_control(hand, XCB_KB_AUTO_REPEAT_MODE, &off);
    sync_with(hand);

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(in)).data;
    double waited = 0;
    while (!grab_held_elsewhere(in, screen->root)) {
        if (waited > 20) {
            printf("FAILED: nobody grabbed Ctrl+Alt+J on the nested desktop within 20 s\n");
            return 1;
        }
        usleep(100000);
        waited += 0.1;
    }

    const xcb_window_t window = xcb_generate_id(in);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                          XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_EXPOSURE;
    xcb_create_window(in, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(in, window);
    sync_with(in);
    /* Focused once it is mapped (the window manager maps it a moment later). */
    for (int i = 0; i < 100; ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(in, xcb_get_window_attributes(in, window), NULL);
        const int viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (viewable) break;
        usleep(50000);
    }
    xcb_set_input_focus(in, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync_with(in);
    usleep(300000);
    take(in, 0);
    memset(&seen, 0, sizeof seen);

    /* A window that opens meanwhile may take the focus: set again until it holds. */
    for (int i = 0; focus_of(in) != window; ++i) {
        if (i == 50) {
            printf("FAILED: the window never kept the focus (0x%x has it)\n", focus_of(in));
            return 1;
        }
        xcb_set_input_focus(in, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync_with(in);
        usleep(100000);
    }
    take(in, 0);
    memset(&seen, 0, sizeof seen);

    if (releases) {
        const int failures = releases_under_hot_keys(in);
        const uint32_t on = XCB_AUTO_REPEAT_MODE_DEFAULT;
        xcb_change_keyboard_control(hand, XCB_KB_AUTO_REPEAT_MODE, &on);
        sync_with(hand);
        const xcb_window_t focus = focus_of(in);
        if (focus != window) printf("FAILED: the window lost the focus to 0x%x\n", focus);
        xcb_disconnect(in);
        xcb_disconnect(hand);
        return failures || focus != window ? 1 : 0;
    }

    if (!chords) {
        key(XCB_KEY_PRESS, kControl);
        key(XCB_KEY_PRESS, kAlt);
        sync_with(hand);
        usleep(300000);
    }
    double* took = calloc((size_t)presses, sizeof(double));
    int atRelease = 0, never = 0;
    for (int i = 0; i < presses; ++i) {
        take(in, 0);
        if (chords) {
            key(XCB_KEY_PRESS, kControl);
            key(XCB_KEY_PRESS, kAlt);
        }
        const double t0 = now();
        key(XCB_KEY_PRESS, kJ);
        const int came = wait_for(in, XCB_KEY_PRESS, bound);
        took[i] = now() - t0;
        key(XCB_KEY_RELEASE, kJ);
        if (!came) {
            /* Its release is on its way: a press held up comes with it. */
            if (wait_for(in, XCB_KEY_PRESS, 2.0)) {
                ++atRelease;
                printf("FAILED: press %d arrived only after its release was sent\n", i);
            } else {
                ++never;
                printf("FAILED: press %d never arrived\n", i);
            }
        }
        wait_for(in, XCB_KEY_RELEASE, 2.0);
        if (chords) {
            key(XCB_KEY_RELEASE, kAlt);
            key(XCB_KEY_RELEASE, kControl);
            /* The next chord begins a new hold: the program has seen this one end. */
            usleep(20000);
        }
        printf("press %d %.0f us\n", i, took[i] * 1e6);
        if (atRelease + never >= 5) {
            printf("FAILED: typing stopped after press %d\n", i);
            presses = i + 1;
            break;
        }
        usleep(3000);
    }
    if (!chords) {
        key(XCB_KEY_RELEASE, kAlt);
        key(XCB_KEY_RELEASE, kControl);
    }
    sync_with(hand);
    usleep(200000);
    take(in, 0);
    const uint32_t on = XCB_AUTO_REPEAT_MODE_DEFAULT;
    xcb_change_keyboard_control(hand, XCB_KB_AUTO_REPEAT_MODE, &on);
    sync_with(hand);

    qsort(took, (size_t)presses, sizeof(double), compare);
    printf("presses %d: p50 %.0f us, p99 %.0f us, max %.0f us; at the window: %d presses, %d "
           "releases, %d sent by a client, %d without Ctrl+Alt; focus taken by a grab %d times\n",
           presses, took[presses / 2] * 1e6, took[presses * 99 / 100] * 1e6,
           took[presses - 1] * 1e6, seen.presses, seen.releases, seen.synthetic,
           seen.withoutModifiers, seen.grabbedAway);
    int fail = atRelease || never;
    if (focus_of(in) != window) {
        printf("FAILED: the window lost the focus to 0x%x while the keys were typed\n",
               focus_of(in));
        fail = 1;
    }
    if (seen.presses != presses || seen.releases != presses) {
        printf("FAILED: %d presses and %d releases reached the window for %d keys typed\n",
               seen.presses, seen.releases, presses);
        fail = 1;
    }
    if (seen.synthetic) {
        printf("FAILED: %d of the window's J events were sent by a client, not typed\n",
               seen.synthetic);
        fail = 1;
    }
    if (seen.withoutModifiers) {
        printf("FAILED: %d presses came without Ctrl+Alt\n", seen.withoutModifiers);
        fail = 1;
    }
    if (seen.grabbedAway < presses) {
        printf("FAILED: only %d of %d presses went through a keyboard grab\n", seen.grabbedAway,
               presses);
        fail = 1;
    }
    free(took);
    xcb_disconnect(in);
    xcb_disconnect(hand);
    return fail;
}
