#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/host/HostMainQueue.h"

using namespace lark;
using namespace lark::host;

namespace {

double monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The real monotonic clock, shifted back by `lag` seconds: Qt's timers, which run on the
// real clock, fire that much before this clock reaches the deadline.
class LaggingClock final : public platform::Clock {
public:
    explicit LaggingClock(double lag) : lag_(lag) {}
    double uptime() const override { return monotonicSeconds() - lag_; }
    double now() const override { return uptime(); }

private:
    double lag_;
};

// Runs the event loop until `done` or the limit has passed.
void runUntil(const bool& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

TEST(HostMainQueue, TimersAreArmedInWholeMillisecondsRoundedUpAndChainedWhenLong) {
    constexpr double kDay = 24 * 3600;
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double left; // seconds until the deadline
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"due", 0, std::nullopt},
        {"past", -3, std::nullopt},
        {"not a number", NAN, std::nullopt},
        {"a fraction of a millisecond", 0.0004, 1},
        {"just over two seconds", 2.0001, 2001},
        {"two seconds", 2.0, 2000},
        {"an hour", 3600, 3600000},
        {"just under a link", kDay - 0.5, kLongestTimerMs - 500},
        {"a link", kDay, kLongestTimerMs},
        {"past what an int of milliseconds holds", 30 * kDay, kLongestTimerMs},
        {"the far future", 1e300, kLongestTimerMs},
        {"never", inf, kLongestTimerMs},
    };
    const double now = 1000.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timerSpanMs(now + c.left, now), c.ms);
    }
}

TEST(HostMainQueue, WorkNeverRunsBeforeItsTimeOnTheQueuesClock) {
    struct Case {
        const char* name;
        double lag;   // how far the queue's clock runs behind Qt's timers
        double delay; // asked for
    };
    const Case cases[] = {
        {"in step", 0, 0.03},
        {"a clock behind the timers", 0.04, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaggingClock clock(c.lag);
        HostMainQueue queue(clock);
        bool ran = false;
        double ranAt = 0;
        const double start = clock.uptime();
        queue.postAfter(c.delay, [&] {
            ran = true;
            ranAt = clock.uptime();
        });
        runUntil(ran, 3000);
        ASSERT_TRUE(ran);
        EXPECT_GE(ranAt - start, c.delay);
    }
}

TEST(HostMainQueue, ADelayOfTwoSecondsIsNotCutShort) {
    // A coarse timer may fire up to 5% early (0.1 s here).
    LaggingClock clock(0);
    HostMainQueue queue(clock);
    bool ran = false;
    double ranAt = 0;
    const double start = clock.uptime();
    queue.postAfter(2.0, [&] {
        ran = true;
        ranAt = clock.uptime();
    });
    runUntil(ran, 5000);
    ASSERT_TRUE(ran);
    EXPECT_GE(ranAt - start, 2.0);
}

TEST(HostMainQueue, ALongDelayWaitsAndDiesWithTheQueue) {
    LaggingClock clock(0);
    bool ran = false;
    {
        HostMainQueue queue(clock);
        queue.postAfter(30.0 * 24 * 3600, [&] { ran = true; });
        bool shortRan = false;
        queue.postAfter(0.05, [&] { shortRan = true; });
        runUntil(shortRan, 3000);
        EXPECT_TRUE(shortRan);
    }
    bool never = false;
    runUntil(never, 50);
    EXPECT_FALSE(ran) << "thirty days are not up";
}
