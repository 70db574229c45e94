/* A mouse of the test's own through uinput, for the test machine: once a go file exists it
 * sends the reports of a file, one line a report, each line's values in their order and then
 * the end of the report (SYN_REPORT), as the kernel's drivers frame a real mouse's reports.
 *
 * Usage: report_mouse NAME REPORTS GO
 * A line holds name=value pairs: left, right, middle (1 down, 0 up), wheel, hwheel (notches),
 * hires, hhires (the high-resolution copies, 120 a notch), x, y (counts); "pause=MS" waits;
 * "gate=FILE" prints "at FILE" and waits until that file exists.
 * Prints "ready" once the device exists and "sent N" after the last report; the device goes
 * two seconds later. */
#include <fcntl.h>
#include <linux/uinput.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static int emit(int fd, int type, int code, int value) {
    struct input_event e;
    memset(&e, 0, sizeof e);
    e.type = (unsigned short)type;
    e.code = (unsigned short)code;
    e.value = value;
    return write(fd, &e, sizeof e) == (ssize_t)sizeof e ? 0 : -1;
}

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static int wait_for(const char* file) {
    for (int waited = 0; access(file, F_OK) != 0; ++waited) {
        if (waited > 6000) {
            fprintf(stderr, "no %s in 300 s\n", file);
            return 0;
        }
        pause_ms(50);
    }
    return 1;
}

static const struct {
    const char* name;
    int type, code;
} kValues[] = {
    {"left", EV_KEY, BTN_LEFT},
    {"right", EV_KEY, BTN_RIGHT},
    {"middle", EV_KEY, BTN_MIDDLE},
    {"wheel", EV_REL, REL_WHEEL},
    {"hwheel", EV_REL, REL_HWHEEL},
    {"hires", EV_REL, REL_WHEEL_HI_RES},
    {"hhires", EV_REL, REL_HWHEEL_HI_RES},
    {"x", EV_REL, REL_X},
    {"y", EV_REL, REL_Y},
};

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: report_mouse NAME REPORTS GO\n");
        return 2;
    }
    const int fd = open("/dev/uinput", O_WRONLY);
    if (fd < 0) {
        perror("/dev/uinput");
        return 1;
    }
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ioctl(fd, UI_SET_EVBIT, EV_REL);
    for (size_t i = 0; i < sizeof kValues / sizeof kValues[0]; ++i)
        ioctl(fd, kValues[i].type == EV_KEY ? UI_SET_KEYBIT : UI_SET_RELBIT, kValues[i].code);
    struct uinput_setup setup;
    memset(&setup, 0, sizeof setup);
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1234;
    setup.id.product = 0x5678;
    snprintf(setup.name, sizeof setup.name, "%s", argv[1]);
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
        perror("uinput device");
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    if (!wait_for(argv[3])) return 1;
    FILE* reports = fopen(argv[2], "r");
    if (!reports) {
        perror(argv[2]);
        return 1;
    }
    char line[512];
    int sent = 0;
    while (fgets(line, sizeof line, reports)) {
        int values = 0;
        for (char* word = strtok(line, " \t\r\n"); word; word = strtok(NULL, " \t\r\n")) {
            char* eq = strchr(word, '=');
            if (!eq) continue;
            *eq = 0;
            if (strcmp(word, "gate") == 0) {
                printf("at %s\n", eq + 1);
                fflush(stdout);
                if (!wait_for(eq + 1)) return 1;
                continue;
            }
            const int value = atoi(eq + 1);
            if (strcmp(word, "pause") == 0) {
                pause_ms(value);
                continue;
            }
            for (size_t i = 0; i < sizeof kValues / sizeof kValues[0]; ++i)
                if (strcmp(word, kValues[i].name) == 0) {
                    if (emit(fd, kValues[i].type, kValues[i].code, value) < 0) return 1;
                    ++values;
                }
        }
        if (values == 0) continue;
        if (emit(fd, EV_SYN, SYN_REPORT, 0) < 0) return 1;
        ++sent;
    }
    fclose(reports);
    printf("sent %d\n", sent);
    fflush(stdout);
    pause_ms(2000);
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    return 0;
}
