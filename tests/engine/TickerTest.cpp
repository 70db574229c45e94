#include <gtest/gtest.h>

#include <cmath>

#include "engine/Ticker.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;

TEST(Ticker, RepeatsOnTheVirtualClockUntilStopped) {
    sim::SimDesktop desk;
    std::vector<double> at;
    {
        Ticker t;
        t.start(2.0, [&] { at.push_back(desk.uptime()); });
        desk.advance(1.9);
        EXPECT_TRUE(at.empty());
        desk.advance(4.2); // 6.1 s in all
        ASSERT_EQ(at.size(), 3u);
        EXPECT_DOUBLE_EQ(at[2] - at[0], 4.0);
        t.stop();
        desk.advance(10);
        EXPECT_EQ(at.size(), 3u);
        t.start(0.3, [&] { at.push_back(desk.uptime()); });
        desk.advance(0.31);
        EXPECT_EQ(at.size(), 4u);
    }
    desk.advance(5); // gone with its owner
    EXPECT_EQ(at.size(), 4u);
}

TEST(Ticker, RestartingReplacesTheOldScheduleAndATickMayStopItsTicker) {
    sim::SimDesktop desk;
    Ticker t;
    int a = 0, b = 0;
    t.start(1.0, [&] { ++a; });
    desk.advance(0.5);
    t.start(1.0, [&] {
        if (++b == 2) t.stop();
    });
    desk.advance(10);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    EXPECT_FALSE(t.active());

    // Intervals that cannot repeat stop it instead of spinning.
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        t.start(bad, [&] { ++a; });
        EXPECT_FALSE(t.active());
    }
    desk.advance(1);
    EXPECT_EQ(a, 0);
}

TEST(Ticker, OnceRunsOnceUnlessStoppedFirst) {
    sim::SimDesktop desk;
    Ticker t;
    int n = 0;
    t.once(1.5, [&] { ++n; });
    EXPECT_TRUE(t.active());
    desk.advance(1.4);
    EXPECT_EQ(n, 0);
    desk.advance(0.2);
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(t.active());
    desk.advance(5);
    EXPECT_EQ(n, 1);
    t.once(1.5, [&] { ++n; });
    t.stop();
    desk.advance(5);
    EXPECT_EQ(n, 1);
}
