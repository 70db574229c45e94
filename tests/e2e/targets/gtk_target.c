/* A GTK 3 window for the X11 tests: a text entry and a button. It prints one line for every
 * button, motion, scroll and key event it receives (with the position, the modifier state and
 * whether it was sent by another client), its entry's text on every change, and "clicked" when
 * the button is pressed. Lines are flushed at once, so a test can read them as they come.
 *
 *   ready window=0x<xid> pid=<pid> entry=<x>,<y>,<w>x<h> button=<x>,<y>,<w>x<h>
 *   button press widget=<name> x=<x> y=<y> root=<x>,<y> button=<n> state=0x<mods> send_event=<0|1>
 *   motion widget=<name> x=<x> y=<y> root=<x>,<y> state=0x<mods> send_event=<0|1>
 *   scroll widget=<name> direction=<up|down|left|right|smooth> x=<x> y=<y> state=... send_event=...
 *   key press widget=<name> keyval=0x<sym> text='<utf8>' state=0x<mods> send_event=<0|1>
 *   text '<entry text>'
 *   clicked
 *   menu Alpha            (the item this program adds to the entry's context menu)
 *   busy <ms>             (SIGUSR1: its main loop is held for 150 ms; SIGHUP: for 1000 ms;
 *                          SIGUSR2: for 2000 ms)
 *   slow                  (SIGWINCH: for 2 s every turn of its main loop takes 40 ms more, as
 *                          on a loaded machine: each call is answered late, yet in time)
 * With LARK_TARGET_SCROLL=1 a scrolled area lies between the entry and the button: it prints
 *   scrolled vertical=<v> horizontal=<h>
 * whenever its content moves, and the ready line ends with scroll=<x>,<y>,<w>x<h>.
 * Positions are relative to the widget's own window; root positions are on the screen. */
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static GtkWidget* entry;
static GtkWidget* button;
static GtkWidget* scrolled;

static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

static const char* nameOf(GdkEvent* event) {
    GtkWidget* w = gtk_get_event_widget(event);
    return w ? gtk_widget_get_name(w) : "-";
}

static void onEvent(GdkEvent* event, gpointer data) {
    (void)data;
    const int sent = event->any.send_event;
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
        const GdkEventButton* b = &event->button;
        const char* kind = event->type == GDK_BUTTON_RELEASE  ? "release"
                           : event->type == GDK_2BUTTON_PRESS ? "double"
                           : event->type == GDK_3BUTTON_PRESS ? "triple"
                                                              : "press";
        say("button %s widget=%s x=%.0f y=%.0f root=%.0f,%.0f button=%u state=0x%x send_event=%d",
            kind, nameOf(event), b->x, b->y, b->x_root, b->y_root, b->button, b->state, sent);
        break;
    }
    case GDK_MOTION_NOTIFY: {
        const GdkEventMotion* m = &event->motion;
        say("motion widget=%s x=%.0f y=%.0f root=%.0f,%.0f state=0x%x send_event=%d", nameOf(event),
            m->x, m->y, m->x_root, m->y_root, m->state, sent);
        break;
    }
    case GDK_SCROLL: {
        const GdkEventScroll* s = &event->scroll;
        static const char* const directions[] = {"up", "down", "left", "right", "smooth"};
        say("scroll widget=%s direction=%s x=%.0f y=%.0f state=0x%x send_event=%d", nameOf(event),
            directions[s->direction <= GDK_SCROLL_SMOOTH ? s->direction : 4], s->x, s->y, s->state,
            sent);
        break;
    }
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
        const GdkEventKey* k = &event->key;
        char text[8] = {0};
        const gunichar u = gdk_keyval_to_unicode(k->keyval);
        if (u >= 0x20) g_unichar_to_utf8(u, text);
        say("key %s widget=%s keyval=0x%x text='%s' state=0x%x send_event=%d",
            event->type == GDK_KEY_PRESS ? "press" : "release", nameOf(event), k->keyval, text,
            k->state, sent);
        break;
    }
    default:
        break;
    }
    gtk_main_do_event(event);
}

static void onChanged(GtkEditable* editable, gpointer data) {
    (void)data;
    say("text '%s'", gtk_entry_get_text(GTK_ENTRY(editable)));
}

static void onClicked(GtkButton* b, gpointer data) {
    (void)b;
    (void)data;
    say("clicked");
}

static void onAlpha(GtkMenuItem* item, gpointer data) {
    (void)item;
    (void)data;
    say("menu Alpha");
}

static void onPopulatePopup(GtkEntry* e, GtkWidget* popup, gpointer data) {
    (void)e;
    (void)data;
    if (!GTK_IS_MENU_SHELL(popup)) return;
    GtkWidget* item = gtk_menu_item_new_with_label("Alpha");
    g_signal_connect(item, "activate", G_CALLBACK(onAlpha), NULL);
    gtk_widget_show(item);
    gtk_menu_shell_prepend(GTK_MENU_SHELL(popup), item);
    say("menu shown");
}

static void onScrolled(GtkAdjustment* adjustment, gpointer data) {
    (void)adjustment;
    (void)data;
    GtkScrolledWindow* w = GTK_SCROLLED_WINDOW(scrolled);
    say("scrolled vertical=%.0f horizontal=%.0f",
        gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(w)),
        gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(w)));
}

/* A program busy with its own work: nothing on its main loop is served meanwhile. */
static gboolean onBusy(gpointer ms) {
    say("busy %d", GPOINTER_TO_INT(ms));
    g_usleep((gulong)GPOINTER_TO_INT(ms) * 1000);
    return G_SOURCE_CONTINUE;
}

/* One turn of the main loop made 40 ms longer, until the time is up. At the priority of the
 * accessibility bus's messages, so that each turn serves them too. */
static gint64 slowUntil;
static gboolean slowing;
static gboolean onSlowTurn(gpointer data) {
    (void)data;
    g_usleep(40 * 1000);
    if (g_get_monotonic_time() < slowUntil) return G_SOURCE_CONTINUE;
    slowing = FALSE;
    return G_SOURCE_REMOVE;
}
static gboolean onSlow(gpointer data) {
    (void)data;
    say("slow");
    slowUntil = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    if (!slowing) g_idle_add_full(G_PRIORITY_DEFAULT, onSlowTurn, NULL, NULL);
    slowing = TRUE;
    return G_SOURCE_CONTINUE;
}

/* Reported once the window is on the screen, so the test knows where to send. */
static gboolean onMapped(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)event;
    (void)data;
    GtkAllocation e, b, s = {0, 0, 0, 0};
    gtk_widget_get_allocation(entry, &e);
    gtk_widget_get_allocation(button, &b);
    char extra[64] = "";
    if (scrolled) {
        gtk_widget_get_allocation(scrolled, &s);
        snprintf(extra, sizeof extra, " scroll=%d,%d,%dx%d", s.x, s.y, s.width, s.height);
    }
    say("ready window=0x%lx pid=%d entry=%d,%d,%dx%d button=%d,%d,%dx%d%s",
        (unsigned long)GDK_WINDOW_XID(gtk_widget_get_window(window)), (int)getpid(), e.x, e.y,
        e.width, e.height, b.x, b.y, b.width, b.height, extra);
    return FALSE;
}

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, "window");
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "GtkTarget");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
    if (argc > 3) gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    entry = gtk_entry_new();
    gtk_widget_set_name(entry, "entry");
    button = gtk_button_new_with_label("Press");
    gtk_widget_set_name(button, "button");
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    const char* scroll = getenv("LARK_TARGET_SCROLL");
    if (scroll && strcmp(scroll, "1") == 0) {
        scrolled = gtk_scrolled_window_new(NULL, NULL);
        gtk_widget_set_name(scrolled, "scroll");
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 140);
        GtkWidget* content = gtk_drawing_area_new();
        gtk_widget_set_size_request(content, 1200, 2400);
        gtk_container_add(GTK_CONTAINER(scrolled), content);
        gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
        g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)),
                         "value-changed", G_CALLBACK(onScrolled), NULL);
        g_signal_connect(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled)),
                         "value-changed", G_CALLBACK(onScrolled), NULL);
    }
    gtk_box_pack_start(GTK_BOX(box), button, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_signal_connect(entry, "changed", G_CALLBACK(onChanged), NULL);
    g_signal_connect(button, "clicked", G_CALLBACK(onClicked), NULL);
    g_signal_connect(entry, "populate-popup", G_CALLBACK(onPopulatePopup), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(onMapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK);
    gdk_event_handler_set(onEvent, NULL, NULL);
    g_unix_signal_add(SIGUSR1, onBusy, GINT_TO_POINTER(150));
    g_unix_signal_add(SIGHUP, onBusy, GINT_TO_POINTER(1000));
    g_unix_signal_add(SIGUSR2, onBusy, GINT_TO_POINTER(2000));
    g_unix_signal_add(SIGWINCH, onSlow, NULL);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_main();
    return 0;
}
