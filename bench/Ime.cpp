// How soon typing mode's composer follows a switch of the input method between Hangul and
// Latin: from the Hangul key (an XTest key to the window the input method serves) to
// Composer::koreanActive() answering the new mode, through the real watch of the session's
// input method. Run by bench/Ime.sh, which starts the display, the bus and the daemon; alone
// it prints nothing.
#include <chrono>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>

#include "Bench.h"
#include "engine/typing/Composer.h"
#include "platform/host/session/InputMethodWatch.h"
#include "platform/host/x11/X11Desktop.h"
#include "platform/host/x11/X11Keyboard.h"
#include "platform/Installed.h"

using namespace lark;
using clock_type = std::chrono::steady_clock;

namespace {

// Runs the event loop's due work until `done` or `seconds` pass; the time taken in ms, or -1.
template <class F> double until(F done, double seconds) {
    const auto start = clock_type::now();
    for (;;) {
        QCoreApplication::processEvents();
        if (done())
            return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
        if (clock_type::now() - start > std::chrono::duration<double>(seconds)) return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray figure = qgetenv("LARK_BENCH_IME_FIGURE");
    if (figure.isEmpty()) return 0;
    QCoreApplication app(argc, argv);
    auto keyboard = host::X11Keyboard::open();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!keyboard || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "bench: no X display\n");
        return 1;
    }
    host::InputMethodWatch watch;
    keyboard->setInputMethods(&watch);
    platform::Installed<platform::Keyboard>::set(keyboard.get());
    Composer composer;
    const uint8_t hangulKey = host::X11Desktop::keycodeFor(platform::Keyboard::kHangulKeyCode);
    auto press = [&] {
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
            xcb_test_fake_input(c, type, hangulKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    };
    // The input method is seen, with a client focused.
    if (until([&] { return watch.current() && watch.current()->name.contains(u' '); }, 10) < 0) {
        std::fprintf(stderr, "bench: no input method seen\n");
        return 1;
    }
    std::vector<double> samples;
    int lost = 0;
    for (int i = 0; i < 30; ++i) {
        const bool want = !composer.koreanActive();
        press();
        keyboard->hangulKeyPassed(); // as the event tap tells it when the key passes
        const double ms = until([&] { return composer.koreanActive() == want; }, 2);
        if (ms < 0)
            ++lost;
        else
            samples.push_back(ms);
        until([] { return false; }, 0.05);
    }
    std::fprintf(stderr, "bench: %s, %zu switches followed, %d not within 2 s\n",
                 qPrintable(keyboard->inputSource().name), samples.size(), lost);
    if (samples.empty()) return 1;
    bench::print(figure.constData(), bench::median(samples), "ms");
    platform::Installed<platform::Keyboard>::set(nullptr);
    xcb_disconnect(c);
    return 0;
}
