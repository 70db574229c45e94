// The event tap's callback: a summoned mouse move routed to the user's cursor, and one of the
// program's own (tagged) events let through. Called as the tap thread calls it, on the
// simulated desktop; the main-queue work the moves leave is run between samples, untimed.
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>

#include "Bench.h"
#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using platform::Event;
using platform::EventType;

namespace {

template <class F> double sampleMedianNs(F&& call, lark::sim::SimDesktop& desk, int rounds) {
    using clock = std::chrono::steady_clock;
    std::vector<double> samples;
    samples.reserve(rounds);
    for (int r = 0; r < rounds + rounds / 10; ++r) {
        const auto start = clock::now();
        call();
        const auto end = clock::now();
        if (r >= rounds / 10)
            samples.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        if (r % 128 == 127) desk.drain();
    }
    desk.drain();
    return bench::median(samples);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    sim::SimDesktop desk;
    desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
    Screens::invalidateDisplays();
    desk.addProcess(412, "Mail");
    desk.addWindow(412, {77, 0, {100, 100, 800, 600}, "Inbox"});

    CursorHub hub;
    TypeQueue typing;
    hub.active()->fresh = false;
    InputTap tap(hub, Config{}, typing);
    tap.setSummoned(true);
    desk.drain();

    Event move;
    move.type = EventType::mouseMoved;
    move.source = platform::SourceState::hidSystem;
    move.location = {500, 300};
    int step = 0;
    int unexpected = 0;
    const double route = sampleMedianNs(
        [&] {
            // Back and forth, so the cursor stays inside the display.
            const double dx = (step++ % 2) ? 1.0 : -1.0;
            move.setDoubleField(platform::field::mouseDeltaX, dx);
            move.setDoubleField(platform::field::mouseDeltaY, -dx);
            if (tap.handle(EventType::mouseMoved, move) != platform::TapVerdict::swallow)
                ++unexpected;
        },
        desk, 20000);

    Event own = move;
    own.setField(platform::field::sourceUserData, Injector::kEventTag);
    const double pass = sampleMedianNs(
        [&] {
            if (tap.handle(EventType::mouseMoved, own) != platform::TapVerdict::pass) ++unexpected;
        },
        desk, 20000);
    // Every routed move was swallowed and every tagged one passed, or the figures mean nothing.
    if (unexpected) std::fprintf(stderr, "bench: %d events got the wrong verdict\n", unexpected);

    bench::print("tap-route-median-ns", route, "ns");
    bench::print("tap-pass-median-ns", pass, "ns");
    return 0;
}
