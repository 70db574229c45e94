/* Prints, for every key pressed on the X server of $DISPLAY, when the server took it in:
 *   press KEYCODE EPOCH_MICROSECONDS
 * The moment is the server's own time stamp of the key, turned into the wall clock, so it
 * does not move when this program is slow to read the key on a busy machine. The server
 * stamps events with the monotonic clock in milliseconds (its low 32 bits): the key's age is
 * how far the monotonic clock has gone since, read together with the wall clock.
 * Prints "ready" once it listens. Raw presses come whoever grabs the keyboard.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

static int64_t micros(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(void) {
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (!c || xcb_connection_has_error(c)) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
    xcb_input_xi_query_version_reply_t* v =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), NULL);
    if (!xi || !xi->present || !v || v->major_version < 2) {
        fprintf(stderr, "no XInput 2\n");
        return 1;
    }
    free(v);
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } select = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
    xcb_generic_error_t* e =
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, s->root, 1, &select.head));
    if (e) {
        fprintf(stderr, "cannot listen to raw keys\n");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    xcb_generic_event_t* ev;
    while ((ev = xcb_wait_for_event(c))) {
        const xcb_ge_generic_event_t* g = (const xcb_ge_generic_event_t*)ev;
        if ((ev->response_type & 0x7f) == XCB_GE_GENERIC && g->extension == xi->major_opcode &&
            g->event_type == XCB_INPUT_RAW_KEY_PRESS) {
            const xcb_input_raw_key_press_event_t* k = (const xcb_input_raw_key_press_event_t*)ev;
            const int64_t wall = micros(CLOCK_REALTIME);
            const uint32_t nowMs = (uint32_t)(micros(CLOCK_MONOTONIC) / 1000);
            uint32_t ageMs = nowMs - k->time;      /* wraps as the server's stamp does */
            if (ageMs > UINT32_MAX / 2) ageMs = 0; /* the same millisecond, rounded apart */
            printf("press %u %lld\n", k->detail, (long long)(wall - (int64_t)ageMs * 1000));
            fflush(stdout);
        }
        free(ev);
    }
    return 0;
}
