// The tap thread deciding while the main thread summons, switches modes, reads the state and
// runs the queued effects. Built under ThreadSanitizer as well.
#include <atomic>
#include <thread>

#include "engine/tap/InputTapFixture.h"

using namespace lark;
using namespace lark::test;

namespace {

using ET = EventType;

// The user's (and an agent's) input in a fixed mix; every press has its release.
void feedMixedInput(sim::SimTap& tap, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        const uint64_t hold = (i % 5 == 0) ? kHold : 0;
        tap.feed(modifiers(hold));
        tap.feed(move(1, (i % 3) - 1.0, hold));
        tap.feed(mouse(ET::leftMouseDown, 0, 0, 0, hold));
        tap.feed(mouse(ET::leftMouseDragged, 0, 2, 1, hold));
        tap.feed(modifiers(0)); // let go in the middle of the press
        tap.feed(mouse(ET::leftMouseUp));
        tap.feed(mouse(ET::rightMouseDown, 1));
        tap.feed(mouse(ET::rightMouseUp, 1));
        tap.feed(scroll(1, 0));
        tap.feed(scroll(2, 0));
        tap.feed(scroll(4, 0));
        tap.feed(scroll(0, 1));
        tap.feed(scroll(0, 3));
        // Hot keys: summon, keyboard mode, typing mode, the second cursor, the next one.
        const uint16_t hot[] = {code::m, code::k, code::t, code::two, code::tab};
        const uint16_t c = hot[i % 5];
        tap.feed(key(c, true, kHold));
        tap.feed(key(c, false));
        tap.feed(key(code::right, true));
        tap.feed(key(code::right, true, 0, true));
        tap.feed(key(code::right, false));
        tap.feed(key(code::a, true));
        tap.feed(key(code::a, false));
        tap.feedFrom(kAgent, move(1, 1));
        tap.feedFrom(kAgent, mouse(ET::leftMouseDown));
        tap.feedFrom(kAgent, mouse(ET::leftMouseUp));
        tap.feedFrom(kAgent, key(code::a, true));
    }
}

using InputTapThreads = TapFixture;

TEST_F(InputTapThreads, MixedInputOnTheTapThreadWhileTheMainThreadChangesModes) {
    hub.addLocal({300, 300});
    start();
    std::atomic<bool> done{false};
    std::thread user([&] {
        feedMixedInput(desk.tap(), 150);
        done = true;
    });

    size_t reads = 0;
    for (long i = 0; !done && i < 2'000'000; ++i) {
        switch (i % 6) {
        case 0:
            tap->setSummoned(i % 12 == 0);
            break;
        case 1:
            tap->setKeyboardMode(i % 4 == 1);
            break;
        case 2:
            tap->setTypingMode(i % 4 == 2);
            break;
        case 3:
            tap->setAutoSummon(i % 8 == 3);
            tap->setTrackpadSpeed(1.0 + (i % 3));
            break;
        case 4:
            hub.select(static_cast<int>(i / 6) % 2);
            reads += tap->agentEvents().size();
            (void)tap->humanUse();
            (void)tap->state();
            break;
        case 5:
            desk.advance(0.01);
            break;
        }
    }
    user.join();
    desk.advance(2);

    auto st = tap->state();
    EXPECT_TRUE(st.ownedButtons.empty());
    EXPECT_TRUE(st.passedButtons.empty());
    EXPECT_TRUE(st.swallowedKeys.empty());
    EXPECT_FALSE(st.holding);
    EXPECT_FALSE(tap->agentEvents().empty());

    tap->resetAll("종료");
    desk.drain();
    st = tap->state();
    EXPECT_FALSE(st.summoned || st.keyboardMode || st.typingMode || st.dissociated);
    EXPECT_TRUE(desk.tap().pointerAttached());
    EXPECT_FALSE(cursor->pressedButton());
}

} // namespace
