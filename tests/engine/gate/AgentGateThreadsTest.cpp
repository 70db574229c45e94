// The gate between the event-tap thread, which asks about every event, and the main thread,
// which answers and changes the policy. Built under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/gate/AgentGate.h"
#include "engine/gate/AgentPrompt.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using Answer = AgentGate::Answer;

namespace {

constexpr int32_t kAgent = 500;
constexpr int32_t kOther = 600;
// Bounds the busy waits, so that a fault fails the test instead of hanging it.
constexpr long kPatience = 50'000'000;

template <class Pred> bool spinUntil(Pred done, sim::SimDesktop& desk) {
    for (long i = 0; i < kPatience; ++i) {
        desk.drain();
        if (done()) return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

TEST(AgentGateThreads, TapThreadAsksWhileTheMainThreadAnswers) {
    sim::SimDesktop desk;
    desk.addProcess(kAgent, "agent");
    desk.addProcess(kOther, "other");
    AgentGate gate;
    std::vector<int32_t> asked; // main thread only
    gate.onAsk = [&](int32_t pid) { asked.push_back(pid); };

    std::atomic<bool> agentPassed{false};
    std::atomic<long> otherBlocked{0};
    std::thread tap([&] {
        for (long i = 0; i < kPatience && !agentPassed.load(); ++i) {
            if (!gate.shouldBlock(kAgent)) agentPassed = true;
            if (gate.shouldBlock(kOther)) ++otherBlocked;
        }
    });

    const bool wasAsked = spinUntil([&] { return !asked.empty(); }, desk);
    if (wasAsked) {
        // A few configure calls while events keep coming in, then the answer.
        for (int i = 0; i < 100; ++i)
            gate.configure(AgentGate::Policy::ask, 15);
        gate.answer(Answer::allow(), kAgent);
    }
    tap.join();
    desk.drain();

    ASSERT_TRUE(wasAsked);
    EXPECT_TRUE(agentPassed);
    EXPECT_GT(otherBlocked.load(), 0);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), kAgent);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), kAgent), 1) << "asked once";
}

TEST(AgentGateThreads, ExpiryOnTheTapThreadIsDecidedOnTheMainQueueThenReplaced) {
    sim::SimDesktop desk;
    desk.addProcess(kAgent, "agent");
    AgentGate gate;
    int asks = 0;
    std::vector<std::pair<int32_t, bool>> decided; // main thread only
    gate.onAsk = [&](int32_t) { ++asks; };
    gate.onDecided = [&](int32_t pid, bool allowed) { decided.emplace_back(pid, allowed); };

    std::atomic<bool> stop{false};
    std::atomic<int> lastBlocked{-1};
    std::vector<bool> seen; // what the tap saw, repeats folded; the tap thread's own
    std::thread tap([&] {
        for (long i = 0; i < kPatience && !stop.load(); ++i) {
            const bool blocked = gate.shouldBlock(kAgent);
            if (seen.empty() || seen.back() != blocked) seen.push_back(blocked);
            lastBlocked = blocked ? 1 : 0;
        }
    });

    bool ok = spinUntil([&] { return asks == 1; }, desk);
    if (ok) {
        desk.advance(18.5); // nobody answers: the tap's next event settles the request
        ok = spinUntil([&] { return !decided.empty(); }, desk);
    }
    if (ok) {
        ok = spinUntil([&] { return lastBlocked.load() == 0; }, desk);
        gate.answer(Answer::blockAlways(), kAgent);
        ok = ok && spinUntil([&] { return lastBlocked.load() == 1; }, desk);
    }
    stop = true;
    tap.join();
    desk.drain();
    AgentPrompt::shared().close();

    ASSERT_TRUE(ok);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, true}, {kAgent, false}}));
}

TEST(AgentGateThreads, UserAnswerRacingTheExpiryOnTheTapThreadIsReportedOnceAndHolds) {
    // The user blocks the agent just as the tap thread finds the request expired; whichever
    // comes first, the block holds and it is the only report.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        sim::SimDesktop desk;
        desk.addProcess(kAgent, "agent");
        AgentGate gate;
        std::vector<std::pair<int32_t, bool>> decided; // main thread only
        gate.onRequest = [&](const AgentGate::Request& r) { gate.askUser(r, 100); };
        gate.onDecided = [&](int32_t pid, bool allowed) { decided.emplace_back(pid, allowed); };

        std::atomic<bool> stop{false};
        std::atomic<long> calls{0};
        std::thread tap([&] {
            for (long i = 0; i < kPatience && !stop.load(); ++i) {
                gate.shouldBlock(kAgent);
                ++calls;
            }
        });
        // The tap's own progress paces the race, not a count of yields: on a loaded machine
        // every yield can give away a whole time slice.
        const auto tapCalls = [&](long more) {
            const long from = calls.load();
            for (long i = 0; i < kPatience; ++i) {
                if (calls.load() >= from + more) return true;
                std::this_thread::yield();
            }
            return false;
        };
        bool ok = spinUntil([&] { return AgentPrompt::shared().isOpen(); }, desk);
        if (ok) {
            desk.advance(18.5);
            // Nothing runs on the main queue meanwhile: whatever the tap found about the
            // expiry is still on its way when the user answers.
            ok = tapCalls(round * 5);
            AgentPrompt::shared().finish(Answer::blockAlways());
        }
        // The tap goes on past the answer, and whatever it found goes through the main queue.
        ok = ok && tapCalls(200);
        desk.drain();
        stop = true;
        tap.join();
        desk.drain();
        AgentPrompt::shared().close();

        ASSERT_TRUE(ok);
        EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, false}}));
        desk.advance(AgentGate::kIdentityCheckSeconds);
        EXPECT_TRUE(gate.shouldBlock(kAgent));
    }
}
