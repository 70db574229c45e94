// The gate on the event tap's path: what it costs the process table, and what a look at the
// table that tells nothing does to a decision.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/gate/AgentGate.h"
#include "engine/gate/AgentPrompt.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using Answer = AgentGate::Answer;
using Policy = AgentGate::Policy;

namespace {

// The simulated process table, counted, and able to fail every read.
class CountingProcesses final : public platform::Processes {
public:
    explicit CountingProcesses(platform::Processes& inner) : inner_(inner) {}
    std::optional<platform::ProcessInfo> info(int32_t pid) const override {
        ++reads;
        if (failing) return std::nullopt;
        return inner_.info(pid);
    }
    std::optional<uint64_t> startTime(int32_t pid) const override {
        ++reads;
        if (failing) return std::nullopt;
        return inner_.startTime(pid);
    }
    mutable std::atomic<int> reads{0};
    std::atomic<bool> failing{false};

private:
    platform::Processes& inner_;
};

class AgentGateHotPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        desk.addProcess(kAgent, "agent");
        previous = platform::Installed<platform::Processes>::set(&table);
    }
    void TearDown() override {
        platform::Installed<platform::Processes>::set(previous);
        AgentPrompt::shared().close();
    }
    static constexpr int32_t kAgent = 500;
    sim::SimDesktop desk;
    CountingProcesses table{platform::processes()};
    platform::Processes* previous = nullptr;
};

} // namespace

TEST_F(AgentGateHotPathTest, StandingPolicyAndDecisionsSpareTheProcessTable) {
    struct Case {
        const char* what;
        Policy policy;
        std::optional<Answer> decision;
        bool blocked;
        int maxReads; // over 10 s of events
    };
    // A decided process is looked at again at most every kIdentityCheckSeconds: 40 looks in
    // 10 s, against 600 events.
    const int looks = int(10 / AgentGate::kIdentityCheckSeconds) + 1;
    const Case cases[] = {
        {"policy allow", Policy::allow, std::nullopt, false, 0},
        {"policy block", Policy::block, std::nullopt, true, 0},
        {"policy allow over a block", Policy::allow, Answer::blockAlways(), false, 0},
        {"ask, allowed", Policy::ask, Answer::allow(), false, looks},
        {"ask, blocked always", Policy::ask, Answer::blockAlways(), true, looks},
        {"ask, blocked 5 minutes", Policy::ask, Answer::block(5), true, looks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentGate gate;
        if (c.decision) gate.answer(*c.decision, kAgent);
        gate.configure(c.policy, 15);
        table.reads = 0;
        int blocked = 0;
        for (int i = 0; i < 100; ++i)
            if (gate.shouldBlock(kAgent)) ++blocked;
        EXPECT_EQ(table.reads, 0) << "a burst of events reads nothing";
        for (int i = 0; i < 600; ++i) {
            if (gate.shouldBlock(kAgent)) ++blocked;
            desk.advance(1.0 / 60);
        }
        EXPECT_EQ(blocked, c.blocked ? 700 : 0);
        EXPECT_LE(table.reads, c.maxReads);
        desk.drain();
    }
}

TEST_F(AgentGateHotPathTest, FailedReadsKeepTheDecisionAndAGoneProcessLosesIt) {
    for (Answer decision : {Answer::allow(), Answer::blockAlways()}) {
        SCOPED_TRACE(::testing::PrintToString(decision));
        AgentGate gate;
        int asks = 0;
        gate.onAsk = [&](int32_t) { ++asks; };
        gate.answer(decision, kAgent);
        const bool blocked = !decision.isAllow();

        table.failing = true;
        for (int i = 0; i < 600; ++i) {
            ASSERT_EQ(gate.shouldBlock(kAgent), blocked) << "event " << i;
            desk.advance(1.0 / 60);
        }
        table.failing = false;
        EXPECT_EQ(gate.shouldBlock(kAgent), blocked) << "the same process, readable again";

        desk.removeProcess(kAgent);
        desk.addProcess(kAgent, "newcomer");
        desk.advance(AgentGate::kIdentityCheckSeconds);
        EXPECT_TRUE(gate.shouldBlock(kAgent)) << "the newcomer is held back";
        desk.drain();
        EXPECT_EQ(asks, 1) << "and asked about";
        gate.configure(Policy::block, 15);
        desk.drain();
    }
}
