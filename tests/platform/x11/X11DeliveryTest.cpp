// The delivery thread: what may wait for another program runs there, in the order posted, and
// whatever is posted behind it waits its turn without the poster waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "platform/host/x11/X11Delivery.h"

using lark::host::X11Delivery;

namespace {

// A job that waits until it is let go.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    X11Delivery::Job job(std::vector<int>& log, std::mutex& m, int id) {
        return [this, &log, &m, id] {
            opened.wait();
            std::lock_guard lock(m);
            log.push_back(id);
        };
    }
};

} // namespace

TEST(X11Delivery, WhatIsPostedBehindAWaitingJobGoesOutAfterItInOrderAndThePosterGoesOn) {
    std::vector<int> log;
    std::mutex m;
    auto record = [&](int id) {
        return [&log, &m, id] {
            std::lock_guard lock(m);
            log.push_back(id);
        };
    };
    X11Delivery delivery;
    // Nothing under way: sent at once, on the poster's own thread.
    std::thread::id ranOn;
    delivery.send([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    Gate gate;
    delivery.queue(gate.job(log, m, 1));
    // The thread can be told apart from the program's others (a name too long is refused).
    std::promise<std::string> name;
    delivery.queue([&] {
        char buf[16] = {};
        ::pthread_getname_np(::pthread_self(), buf, sizeof buf);
        name.set_value(buf);
    });
    delivery.send(record(2));
    delivery.queue(record(3));
    delivery.send(record(4));
    {
        std::lock_guard lock(m);
        EXPECT_TRUE(log.empty()) << "something went out before the job it was posted behind";
    }
    gate.open.set_value();
    delivery.drain();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(name.get_future().get(), "larkspindle.dlv");
    // Once all went out, a send is at once again.
    delivery.send(record(5));
    EXPECT_EQ(log.back(), 5);
}

TEST(X11Delivery, AWaiterIsToldWhenItsOwnJobHasRunNotBefore) {
    X11Delivery delivery;
    std::vector<int> log;
    std::mutex m;
    std::promise<void> told;
    auto post = [&](X11Delivery::Job job) { job(); };

    // Nothing queued yet: told at once, on the asking thread.
    bool atOnce = false;
    delivery.whenDone(
        delivery.lastMark(), [&] { atOnce = true; }, post);
    EXPECT_TRUE(atOnce);

    Gate gate;
    const uint64_t first = delivery.queue(gate.job(log, m, 1));
    const uint64_t second = delivery.queue([] {});
    EXPECT_GT(second, first);
    EXPECT_EQ(delivery.lastMark(), second);
    std::atomic<int> toldFor{0};
    delivery.whenDone(
        first, [&] { toldFor = 1; }, post);
    delivery.whenDone(
        second,
        [&] {
            toldFor = 2;
            told.set_value();
        },
        post);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(toldFor, 0) << "told before the job ran";
    gate.open.set_value();
    ASSERT_EQ(told.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(toldFor, 2);
}

TEST(X11Delivery, WhatWasBorrowedIsGivenBackOnceJobsPauseAndBeforeTheThreadEnds) {
    std::atomic<int> idles{0};
    {
        X11Delivery delivery;
        delivery.setIdle(30, [&] { ++idles; });
        delivery.queue([] {});
        delivery.drain();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (idles == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(idles, 1);
        // A job and at once the end: given back all the same, once.
        delivery.queue([] {});
    }
    EXPECT_EQ(idles, 2);
}

TEST(X11Delivery, AnIdleJobThatCouldNotGiveBackYetRunsAgainAfterAnotherPause) {
    std::atomic<int> idles{0};
    X11Delivery* running = nullptr;
    {
        X11Delivery delivery;
        running = &delivery;
        // Not yet twice (a window still behind), then given back.
        delivery.setIdle(30, [&] {
            if (++idles < 3) running->idleAgain();
        });
        delivery.queue([] {});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (idles < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(idles, 3);
        // Given back: no more runs without another job.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(idles, 3);
        // Another job pauses: it runs once more; at the end it does not run again.
        delivery.queue([] {});
    }
    EXPECT_EQ(idles, 4);
}
