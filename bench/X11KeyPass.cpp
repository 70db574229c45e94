// How much later a key the tap passes on reaches a window: Ctrl+Alt+J (the hold modifiers
// with a key that is no hot key), pressed by the user's own keyboard on a nested desktop
// (Xnest inside Xvfb: XTest on the outer server is a real device inside), timed from the
// press to its arrival at a focused window of this process. Two ways of typing it: held
// (Ctrl+Alt stay down over a stretch of J presses) and chords (Ctrl+Alt go down with each J, so
// J comes just as the hold begins). Measured in turns in one run: without the program (100
// held, 50 chords), then with it (200 held, 100 chords), three times, and once more without:
//   x11-key-pass-base-p50-us / -p99-us    held, without the program (its stretches together)
//   x11-key-pass-p50-us / -p99-us         held, with it
//   x11-key-pass-added-p50-us / -p99-us   the difference
//   x11-key-pass-chord-...                the same for chords
// LARK_BENCH_PROGRAM names another build, measured in the same turns (the two builds change
// places every round), its figures with the suffix "-other" (the base is the same).
// A press that never arrives counts as the wait it was given (2 s), so it weighs on the
// percentiles instead of leaving them. While a key is on its way Xnest is woken (see
// support/XnestWake.h): it would otherwise hold an event it read during a reply until the next
// one, which a real server never does.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "Bench.h"
#include "support/XnestWake.h"
#include "support/XServer.h"

using namespace lark;
using Clock = std::chrono::steady_clock;

namespace {

// Keycodes of the us layout, the same on both servers (Xnest takes the outer one's).
constexpr uint8_t kControl = 37, kAlt = 64, kJ = 44;

void sync(xcb_connection_t* c) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Presses that came without both hold modifiers: the key was not passed on as pressed.
int g_withoutModifiers = 0;

// The user's hand (the outer server) and the nested server's windows there, woken while a key
// is on its way.
xcb_connection_t* g_hand = nullptr;
xcb_window_t g_xnest[16];
int g_xnestCount = 0;

// The next event of `type` for the key, within `ms`; false when none came.
bool waitForKey(xcb_connection_t* c, uint8_t type, uint8_t code, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
            const bool hit = (e->response_type & 0x7f) == type && k->detail == code;
            constexpr uint16_t kHold = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
            if (hit && type == XCB_KEY_PRESS && (k->state & kHold) != kHold) ++g_withoutModifiers;
            std::free(e);
            if (hit) return true;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, 2);
        xnest_wake(g_hand, g_xnest, g_xnestCount);
    }
    return false;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::floor(q * double(v.size()))))];
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("LARK_BENCH_IN_NETNS")) {
        const QString netns = QStringLiteral(LARK_SOURCE_DIR "/tests/e2e/in_netns.sh");
        ::setenv("LARK_BENCH_IN_NETNS", "1", 1);
        const QByteArray script = QFile::encodeName(netns);
        ::execlp("bash", "bash", script.constData(), argv[0], static_cast<char*>(nullptr));
        return 0;
    }
    QCoreApplication app(argc, argv);
    test::XServer outer;
    if (!outer.running()) {
        std::fprintf(stderr, "key pass bench: no X server: %s\n", outer.error().c_str());
        return 0;
    }
    QTemporaryDir home;
    const QString numberFile = home.path() + "/nested";
    QProcess xnest, wm, program;
    xnest.setProcessEnvironment(outer.environment());
    xnest.start("bash", {"-c",
                         "exec Xnest -displayfd 3 -nolisten tcp -noreset -bw 0 -geometry "
                         "1200x760+0+0 3>\"$0\" >/dev/null 2>&1",
                         numberFile});
    QByteArray nested;
    for (int i = 0; i < 150 && nested.isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QFile f(numberFile);
        if (f.open(QIODevice::ReadOnly)) nested = f.readAll().trimmed();
    }
    auto stop = [](QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(2000);
        }
    };
    if (nested.isEmpty()) {
        std::fprintf(stderr, "key pass bench: Xnest did not start\n");
        stop(xnest);
        return 0;
    }
    nested.prepend(':');
    QProcessEnvironment env = outer.environment();
    env.insert("DISPLAY", QString::fromLatin1(nested));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("XDG_SESSION_TYPE");
    wm.setProcessEnvironment(env);
    wm.start("openbox", {"--sm-disable"});

    xcb_connection_t* hand = xcb_connect(outer.display().constData(), nullptr);
    xcb_connection_t* in = xcb_connect(nested.constData(), nullptr);
    if (xcb_connection_has_error(hand) || xcb_connection_has_error(in)) {
        std::fprintf(stderr, "key pass bench: no connection\n");
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // openbox settles
    const xcb_window_t outerRoot = xcb_setup_roots_iterator(xcb_get_setup(hand)).data->root;
    g_hand = hand;
    g_xnestCount = xnest_windows(hand, g_xnest, 16);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(in)).data;
    const xcb_window_t window = xcb_generate_id(in);
    const uint32_t mask[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(in, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 400, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
    xcb_map_window(in, window);
    sync(in);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The hand rests over the nested desktop, whose window takes the outer keyboard.
    xcb_test_fake_input(hand, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, outerRoot, 600, 380, 0);
    sync(hand);

    constexpr double kWaitUs = 2000000;
    // One side's presses: held (Ctrl+Alt down for the whole stretch) or chords (Ctrl+Alt go
    // down with each J and come up after it: J comes as the hold begins).
    struct Side {
        std::vector<double> held, chords;
        int late = 0, lost = 0;
    };
    auto stretch = [&](int presses, bool chords, Side& side) {
        std::vector<double>& into = chords ? side.chords : side.held;
        xcb_set_input_focus(in, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        sync(in);
        auto modifiers = [&](uint8_t type) {
            for (uint8_t m : {kControl, kAlt})
                xcb_test_fake_input(hand, type, m, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        };
        if (!chords) {
            modifiers(XCB_KEY_PRESS);
            sync(hand);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        int lost = 0;
        for (int i = 0; i < presses; ++i) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(in))
                std::free(e);
            if (chords) modifiers(XCB_KEY_PRESS);
            const auto t0 = Clock::now();
            xcb_test_fake_input(hand, XCB_KEY_PRESS, kJ, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(hand);
            const bool came = waitForKey(in, XCB_KEY_PRESS, kJ, int(kWaitUs / 1000));
            const auto t1 = Clock::now();
            xcb_test_fake_input(hand, XCB_KEY_RELEASE, kJ, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(hand);
            waitForKey(in, XCB_KEY_RELEASE, kJ, 2000);
            const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            into.push_back(came ? us : kWaitUs);
            if (!came) ++lost, ++side.lost;
            if (us > 50000) ++side.late;
            if (chords) {
                modifiers(XCB_KEY_RELEASE);
                xcb_flush(hand);
                // The hold has ended before the next chord begins it again.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
        if (!chords) modifiers(XCB_KEY_RELEASE);
        sync(hand);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (lost) std::fprintf(stderr, "key pass bench: %d presses never arrived\n", lost);
    };

    QProcessEnvironment penv = env;
    penv.insert("QT_QPA_PLATFORM", "xcb");
    penv.insert("XDG_DATA_HOME", home.path() + "/data");
    penv.insert("XDG_CONFIG_HOME", home.path() + "/config");
    penv.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(home.path() + "/config/Larkspindle");
    {
        QJsonObject defaults;
        defaults["Larkspindle.onboarding.seen"] = true;
        QFile f(home.path() + "/config/Larkspindle/defaults.json");
        if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(defaults).toJson());
    }
    program.setProcessEnvironment(penv);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    // LARK_BENCH_PROGRAM: another build of the program, measured in turns beside this one.
    std::vector<QString> programs{QStringLiteral(LARK_PROGRAM)};
    if (qEnvironmentVariableIsSet("LARK_BENCH_PROGRAM"))
        programs.push_back(qEnvironmentVariable("LARK_BENCH_PROGRAM"));
    // Whether a client holds the grab of Ctrl+Alt+J: the program's tap has taken the keys.
    auto grabHeld = [&] {
        xcb_generic_error_t* err = xcb_request_check(
            in, xcb_grab_key_checked(in, 0, screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, kJ,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (!err) {
            xcb_ungrab_key(in, kJ, screen->root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
            sync(in);
            return false;
        }
        std::free(err);
        return true;
    };
    // Stretches without and with the program (and the other build) take turns, so that all see
    // the same load; the builds change places every round.
    Side base;
    std::vector<Side> with(programs.size());
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        stretch(100, false, base);
        stretch(50, true, base);
        for (size_t k = 0; k < programs.size(); ++k) {
            const size_t which = (k + size_t(round)) % programs.size();
            program.start(programs[which], {});
            bool held = false;
            for (int i = 0; i < 300 && !held && program.state() != QProcess::NotRunning; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                held = grabHeld();
            }
            if (!held) {
                std::fprintf(stderr, "key pass bench: %s did not take its keys\n",
                             qPrintable(programs[which]));
                stop(program);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the rest of its start
            stretch(200, false, with[which]);
            stretch(100, true, with[which]);
            stop(program);
            if (std::getenv("LARK_BENCH_VERBOSE")) {
                QFile log(home.path() + "/data/Larkspindle/larkspindle.log");
                if (log.open(QIODevice::ReadOnly))
                    std::fprintf(stderr, "key pass bench: the program's log:\n%s\n",
                                 log.readAll().right(1500).constData());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    stretch(100, false, base);
    stretch(50, true, base);

    xcb_disconnect(hand);
    xcb_disconnect(in);
    stop(wm);
    stop(xnest);
    if (g_withoutModifiers)
        std::fprintf(stderr, "key pass bench: %d presses came without Ctrl+Alt\n",
                     g_withoutModifiers);
    for (size_t k = 0; k < with.size(); ++k)
        std::fprintf(stderr,
                     "key pass bench: presses over 50 ms: %d of %zu without the program, %d of "
                     "%zu with %s\n",
                     base.late, base.held.size() + base.chords.size(), with[k].late,
                     with[k].held.size() + with[k].chords.size(), qPrintable(programs[k]));
    if (std::getenv("LARK_BENCH_VERBOSE"))
        for (size_t k = 0; k < with.size(); ++k)
            for (const auto* presses : {&with[k].held, &with[k].chords})
                for (size_t i = 0; i < presses->size(); ++i)
                    if ((*presses)[i] > 50000)
                        std::fprintf(stderr, "key pass bench: %s %s press %zu took %.0f us\n",
                                     qPrintable(programs[k]),
                                     presses == &with[k].held ? "held" : "chord", i, (*presses)[i]);
    // Percentiles of mostly lost presses would compare the waits, not the keys.
    auto tooManyLost = [](const Side& s) {
        return s.lost * 10 > int(s.held.size() + s.chords.size());
    };
    for (const Side& s : with)
        if (tooManyLost(base) || tooManyLost(s)) {
            std::fprintf(stderr, "key pass bench: too many presses never arrived (%d, %d)\n",
                         base.lost, s.lost);
            return 0;
        }
    auto report = [&](const Side& s, const std::string& suffix, bool withBase) {
        auto line = [&](const char* name, double value) {
            bench::print((name + suffix).c_str(), value, "us");
        };
        struct Kind {
            const char* prefix;
            const std::vector<double>& b;
            const std::vector<double>& w;
        };
        for (const Kind& kind : {Kind{"x11-key-pass", base.held, s.held},
                                 Kind{"x11-key-pass-chord", base.chords, s.chords}}) {
            const std::string p = kind.prefix;
            const double b50 = percentile(kind.b, 0.5), b99 = percentile(kind.b, 0.99);
            const double w50 = percentile(kind.w, 0.5), w99 = percentile(kind.w, 0.99);
            if (withBase) {
                line((p + "-base-p50-us").c_str(), b50);
                line((p + "-base-p99-us").c_str(), b99);
            }
            line((p + "-p50-us").c_str(), w50);
            line((p + "-p99-us").c_str(), w99);
            line((p + "-added-p50-us").c_str(), w50 - b50);
            line((p + "-added-p99-us").c_str(), w99 - b99);
        }
    };
    report(with[0], "", true);
    if (with.size() > 1) report(with[1], "-other", false);
    return 0;
}
