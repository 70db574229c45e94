#include "engine/Config.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QJsonObject>

#include "engine/gate/AgentGate.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;
using Answer = AgentGate::Answer;
using Policy = AgentGate::Policy;

namespace {

// A desktop with one agent process and a gate whose callbacks are counted.
class AgentGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        desk.addProcess(kAgent, "agent");
        desk.addProcess(kOther, "other");
        gate.onAsk = [this](int32_t pid) { asked.push_back(pid); };
        gate.onDecided = [this](int32_t pid, bool allowed) { decided.emplace_back(pid, allowed); };
    }
    void TearDown() override {
        // The shared prompt outlives the test: leave no question of ours in it.
        AgentPrompt::shared().close();
    }

    // The first event of `pid` opens a request; the main queue hands it to onAsk.
    void askAbout(int32_t pid) {
        ASSERT_TRUE(gate.shouldBlock(pid));
        desk.drain();
        ASSERT_EQ(gate.pendingPid(), pid);
    }

    // What the application's delegate does with the open request: a remembered rule, else
    // the shared prompt, whose answer goes back to that request.
    void showPromptFor(int32_t pid, int seconds = 100) {
        const auto request = gate.pendingRequest();
        ASSERT_TRUE(request && request->pid == pid);
        gate.askUser(*request, seconds);
    }

    QJsonObject rules() {
        auto v = desk.userDefaults().value(AgentGate::kRulesKey);
        return v && v->isObject() ? v->toObject() : QJsonObject{};
    }

    static constexpr int32_t kAgent = 500;
    static constexpr int32_t kOther = 600;
    sim::SimDesktop desk;
    AgentGate gate;
    std::vector<int32_t> asked;
    std::vector<std::pair<int32_t, bool>> decided;
};

} // namespace

TEST_F(AgentGateTest, FirstEventOfAnUndecidedProcessIsDroppedAndAskedAboutOnce) {
    EXPECT_TRUE(gate.shouldBlock(kAgent));
    EXPECT_TRUE(asked.empty()) << "onAsk goes through the main queue, never inline";
    EXPECT_TRUE(gate.shouldBlock(kAgent));
    EXPECT_TRUE(gate.shouldBlock(kOther)) << "every process waits while a question is open";
    desk.advance(5);
    EXPECT_TRUE(gate.shouldBlock(kOther));
    desk.drain();
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent}));
    EXPECT_EQ(gate.pendingPid(), kAgent);

    gate.answer(Answer::allow(), kAgent);
    EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, true}}))
        << "answer reports its decision on the calling thread";
    EXPECT_FALSE(gate.pendingPid());
    EXPECT_FALSE(gate.shouldBlock(kAgent));

    // The other process now gets a question of its own.
    EXPECT_TRUE(gate.shouldBlock(kOther));
    desk.drain();
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent, kOther}));
}

TEST_F(AgentGateTest, AnswerForAnotherPidLeavesTheOpenRequest) {
    askAbout(kAgent);
    gate.answer(Answer::block(5), kOther);
    EXPECT_EQ(gate.pendingPid(), kAgent);
    EXPECT_TRUE(gate.shouldBlock(kOther));
}

TEST_F(AgentGateTest, UnansweredRequestExpiresAfterTimeoutPlusGrace) {
    struct Case {
        const char* what;
        double timeout;
        double stillOpenAt; // seconds after the request opened
        double expiredAt;
    };
    const Case cases[] = {
        {"15 s", 15, 18.0, 18.01},
        {"1 s counts as the 3 s floor", 1, 6.0, 6.01},
        {"not a number counts as the floor", std::nan(""), 6.0, 6.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentGate gate;
        std::vector<std::pair<int32_t, bool>> decided;
        gate.onDecided = [&](int32_t pid, bool allowed) { decided.emplace_back(pid, allowed); };
        gate.configure(Policy::ask, c.timeout);

        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.advance(c.stillOpenAt);
        EXPECT_TRUE(gate.shouldBlock(kAgent));
        EXPECT_EQ(gate.pendingPid(), kAgent);
        desk.advance(c.expiredAt - c.stillOpenAt);
        EXPECT_FALSE(gate.shouldBlock(kAgent)) << "the asker passes once the request expired";
        EXPECT_FALSE(gate.pendingPid());
        EXPECT_TRUE(decided.empty()) << "the expiry's decision is posted to the main queue";
        desk.drain();
        EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, true}}));
        desk.advance(1e6);
        EXPECT_FALSE(gate.shouldBlock(kAgent)) << "without end";
    }
}

TEST_F(AgentGateTest, ExpiryNoticedByAnotherProcessBlocksItAndLetsItAskNext) {
    askAbout(kAgent);
    desk.advance(18.5);
    EXPECT_TRUE(gate.shouldBlock(kOther));
    EXPECT_FALSE(gate.shouldBlock(kAgent));
    EXPECT_TRUE(gate.shouldBlock(kOther));
    desk.drain();
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent, kOther}));
}

TEST_F(AgentGateTest, ExpiryClosesThePromptAndItsRefusalDoesNotUndoTheAllow) {
    askAbout(kAgent);
    showPromptFor(kAgent);
    desk.advance(18.5);
    EXPECT_FALSE(gate.shouldBlock(kAgent));
    desk.drain();
    EXPECT_FALSE(AgentPrompt::shared().isOpen());
    EXPECT_FALSE(gate.shouldBlock(kAgent)) << "the expiry's allow still holds";
    EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, true}}))
        << "the refusal of the closed question reports no block";
    logFlush();
    EXPECT_FALSE(
        test::readAll(Config::dir() + "/larkspindle.log").contains(QStringLiteral("막음").toUtf8()))
        << "nor logs one";
}

TEST_F(AgentGateTest, DeadlinesOfAnswers) {
    struct Case {
        const char* what;
        Answer answer;
        double later;    // seconds after the answer
        bool blocked;    // the next event then
        bool askedAgain; // and whether it opens a new request
    };
    const Case cases[] = {
        {"5 minutes, just before", Answer::block(5), 299.9, true, false},
        {"5 minutes = 300 s", Answer::block(5), 300.0, true, true},
        {"0 minutes blocks nothing", Answer::block(0), 0.0, true, true},
        {"negative minutes block nothing", Answer::block(-3), 0.0, true, true},
        {"always", Answer::blockAlways(), 1e7, true, false},
        {"allow", Answer::allow(), 1e7, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentGate gate;
        int asks = 0;
        gate.onAsk = [&](int32_t) { ++asks; };
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        gate.answer(c.answer, kAgent);
        desk.advance(c.later);
        EXPECT_EQ(gate.shouldBlock(kAgent), c.blocked);
        desk.drain();
        EXPECT_EQ(asks, c.askedAgain ? 2 : 1);
    }
}

TEST_F(AgentGateTest, TimeoutIsFlooredAtThreeSeconds) {
    const std::pair<double, double> cases[] = {
        {15, 15},
        {3, 3},
        {2.99, 3},
        {1, 3},
        {0, 3},
        {-5, 3},
        {std::nan(""), 3},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
    };
    for (auto [given, stored] : cases) {
        gate.configure(Policy::ask, given);
        EXPECT_EQ(gate.timeout(), stored) << given;
    }
}

TEST_F(AgentGateTest, PoliciesShortCircuitAndKeepTheDecisions) {
    askAbout(kAgent);
    gate.answer(Answer::allow(), kAgent);
    askAbout(kOther);
    gate.answer(Answer::blockAlways(), kOther);
    const int32_t newcomer = 700;

    gate.configure(Policy::allow, 15);
    for (int32_t pid : {kAgent, kOther, newcomer})
        EXPECT_FALSE(gate.shouldBlock(pid)) << pid;
    gate.configure(Policy::block, 15);
    for (int32_t pid : {kAgent, kOther, newcomer})
        EXPECT_TRUE(gate.shouldBlock(pid)) << pid;
    desk.drain();
    EXPECT_EQ(asked.size(), 2u) << "no question under allow or block";

    gate.configure(Policy::ask, 15);
    EXPECT_FALSE(gate.shouldBlock(kAgent)) << "back to ask: the recorded decisions count again";
    EXPECT_TRUE(gate.shouldBlock(kOther));
    desk.drain();
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(AgentGateTest, LeavingAskDropsTheRequestAndAnswersThePromptsAsker) {
    askAbout(kAgent);
    showPromptFor(kAgent);
    gate.configure(Policy::block, 15);
    EXPECT_FALSE(gate.pendingPid());
    EXPECT_TRUE(AgentPrompt::shared().isOpen()) << "closed on the main queue, not inline";
    desk.drain();
    EXPECT_FALSE(AgentPrompt::shared().isOpen());
    EXPECT_TRUE(decided.empty()) << "the closed question's refusal decides nothing";

    // Back to ask, the process is undecided and asked anew.
    gate.configure(Policy::ask, 15);
    EXPECT_TRUE(gate.shouldBlock(kAgent));
    desk.drain();
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent, kAgent}));
}

TEST_F(AgentGateTest, PreferenceChangeWithoutOpenRequestLeavesAnotherAskersQuestion) {
    int deskAnswers = 0;
    AgentPrompt::shared().show("robot → Mail", 30, false, [&](const Answer&) { ++deskAnswers; });
    gate.configure(Policy::allow, 15);
    desk.drain();
    EXPECT_TRUE(AgentPrompt::shared().isOpen());
    EXPECT_EQ(deskAnswers, 0);
    AgentPrompt::shared().close();
    EXPECT_EQ(deskAnswers, 1);
}

TEST_F(AgentGateTest, LaterAnswerReplacesTheEarlierDecision) {
    struct Case {
        const char* what;
        Answer first, second;
        bool blocked;
    };
    const Case cases[] = {
        {"allow, then block 5 minutes", Answer::allow(), Answer::block(5), true},
        {"allow, then block always", Answer::allow(), Answer::blockAlways(), true},
        {"block always, then allow", Answer::blockAlways(), Answer::allow(), false},
        {"block 5 minutes, then allow", Answer::block(5), Answer::allow(), false},
        {"allow, then a refusal without duration", Answer::allow(), Answer::refused(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentGate gate;
        gate.answer(c.first, kAgent);
        gate.answer(c.second, kAgent);
        EXPECT_EQ(gate.shouldBlock(kAgent), c.blocked);
    }
}

TEST_F(AgentGateTest, DecisionDoesNotPassToALaterProcessWithTheSamePid) {
    for (Answer a : {Answer::allow(), Answer::blockAlways()}) {
        SCOPED_TRACE(::testing::PrintToString(a));
        AgentGate gate;
        int asks = 0;
        gate.onAsk = [&](int32_t) { ++asks; };
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        gate.answer(a, kAgent);
        EXPECT_EQ(gate.shouldBlock(kAgent), !a.isAllow());

        desk.removeProcess(kAgent);
        desk.addProcess(kAgent, "impostor");
        // The decided process is looked at again after a short while, not at every event.
        desk.advance(AgentGate::kIdentityCheckSeconds);
        EXPECT_TRUE(gate.shouldBlock(kAgent)) << "the newcomer is held back";
        desk.drain();
        EXPECT_EQ(asks, 2) << "and asked about";
    }
}

TEST_F(AgentGateTest, AnswerIsForTheProcessThatWasAsked) {
    askAbout(kAgent);
    desk.removeProcess(kAgent);
    desk.addProcess(kAgent, "impostor");
    gate.answer(Answer::allow(), kAgent);
    EXPECT_TRUE(gate.shouldBlock(kAgent)) << "the allow went to the process that is gone";
}

TEST_F(AgentGateTest, ExpiryAllowsOnlyTheProcessThatAsked) {
    askAbout(kAgent);
    desk.removeProcess(kAgent);
    desk.addProcess(kAgent, "impostor");
    desk.advance(18.5);
    EXPECT_TRUE(gate.shouldBlock(kAgent));
    EXPECT_TRUE(gate.shouldBlock(kAgent));
    desk.drain();
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent, kAgent}));
}

// Process trees: an application, helpers under it, and processes with no application.
class AgentGateOwnerTest : public AgentGateTest {
protected:
    void SetUp() override {
        AgentGateTest::SetUp();
        desk.addProcess(kChrome, "Google Chrome", "com.google.Chrome");
        for (int32_t helper : {kHelperA, kHelperB}) {
            desk.addProcess(helper, "Google Chrome Helper");
            desk.setProcessParent(helper, kChrome);
        }
        desk.addProcess(kCodex, "Codex", "com.openai.codex");
        desk.setProcessCommand(kCodex, "codex");
        desk.addProcess(kNode, "node");
        desk.setProcessParent(kNode, kCodex);
        desk.addProcess(kPython, "python3");
        desk.addProcess(kLoop, "loop");
        desk.setProcessParent(kLoop, kLoop);
    }
    // An application with a chain of `depth` plain processes below it; returns the lowest.
    int32_t chainBelowApp(int depth) {
        int32_t parent = 2000;
        desk.addProcess(parent, "Terminal", "com.apple.Terminal");
        for (int i = 1; i <= depth; ++i) {
            desk.addProcess(parent + 1, QStringLiteral("sh%1").arg(i));
            desk.setProcessParent(parent + 1, parent);
            ++parent;
        }
        return parent;
    }
    static constexpr int32_t kChrome = 300, kHelperA = 301, kHelperB = 302, kCodex = 400,
                             kNode = 401, kPython = 450, kLoop = 460, kGone = 999;
};

TEST_F(AgentGateOwnerTest, RuleKeysAndDisplayNames) {
    struct Case {
        int32_t pid;
        std::optional<QString> key;
        QString name;
    };
    const Case cases[] = {
        {kChrome, "com.google.Chrome|Google Chrome", "Google Chrome"},
        {kHelperA, "com.google.Chrome|Google Chrome Helper",
         "Google Chrome (Google Chrome Helper)"},
        {kCodex, "com.openai.codex|codex", "Codex"}, // same name in another case
        {kNode, "com.openai.codex|node", "Codex (node)"},
        {kPython, "-|python3", "python3"},
        {kLoop, "-|loop", "loop"},
        {kGone, std::nullopt, "다른 프로그램"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AgentGate::bundleID(c.pid), c.key) << c.pid;
        EXPECT_EQ(AgentGate::displayName(c.pid), c.name) << c.pid;
    }
}

TEST_F(AgentGateOwnerTest, OwnerWalkExaminesAtMostTenProcesses) {
    // The lowest process and 9 ancestors are examined: the application may be the 10th.
    EXPECT_EQ(AgentGate::bundleID(chainBelowApp(9)), "com.apple.Terminal|sh9");
}

TEST_F(AgentGateOwnerTest, OwnerWalkStopsBeforeAnEleventhProcess) {
    EXPECT_EQ(AgentGate::bundleID(chainBelowApp(10)), "-|sh10");
}

TEST_F(AgentGateOwnerTest, ProcessesOfOneApplicationShareRememberedRules) {
    gate.answer(Answer::allow(true), kHelperA);
    EXPECT_EQ(rules(), (QJsonObject{{"com.google.Chrome|Google Chrome Helper", "allow"}}));

    askAbout(kHelperB);
    EXPECT_TRUE(gate.applyRule(kHelperB));
    EXPECT_FALSE(gate.pendingPid());
    EXPECT_FALSE(gate.shouldBlock(kHelperB));
    EXPECT_EQ(decided.back(), std::make_pair(kHelperB, true));

    EXPECT_FALSE(gate.applyRule(kChrome)) << "another process name is another rule";
    EXPECT_FALSE(gate.applyRule(kGone)) << "no name, no rule";
}

TEST_F(AgentGateOwnerTest, RuleWritesAndReads) {
    gate.answer(Answer::allow(false), kPython);
    EXPECT_TRUE(rules().isEmpty()) << "an allow without remember stores nothing";
    gate.answer(Answer::block(5), kPython);
    EXPECT_TRUE(rules().isEmpty());
    gate.answer(Answer::blockAlways(), kPython);
    EXPECT_EQ(rules(), (QJsonObject{{"-|python3", "deny"}}));

    // Any value other than "allow" blocks always, and is written back as "deny".
    desk.userDefaults().setValue(AgentGate::kRulesKey,
                                 QJsonObject{{"-|python3", "deny"}, {"-|node", "maybe"}});
    desk.setProcessParent(kNode, 1); // no application above it now
    EXPECT_TRUE(gate.applyRule(kNode));
    EXPECT_TRUE(gate.shouldBlock(kNode));
    EXPECT_EQ(rules(), (QJsonObject{{"-|python3", "deny"}, {"-|node", "deny"}}));
}

TEST_F(AgentGateOwnerTest, MistypedRulesCountAsNoneAndAreOverwritten) {
    const QJsonValue stored[] = {QJsonValue("allow"), QJsonValue(3),
                                 QJsonObject{{"-|python3", "allow"}, {"x", 1}}};
    for (const auto& value : stored) {
        desk.userDefaults().setValue(AgentGate::kRulesKey, value);
        EXPECT_FALSE(gate.applyRule(kPython));
    }
    gate.answer(Answer::blockAlways(), kCodex);
    EXPECT_EQ(rules(), (QJsonObject{{"com.openai.codex|codex", "deny"}}));
}

TEST_F(AgentGateOwnerTest, AnswersAreLoggedWithTheirRuleKey) {
    gate.answer(Answer::allow(), kHelperA);
    gate.answer(Answer::block(5), kGone);
    logFlush();
    const QByteArray text =
        test::readAll(desk.dataHome() + QStringLiteral("/Larkspindle/larkspindle.log"));
    EXPECT_TRUE(text.contains("AI 커서 점유 허용 pid=301 com.google.Chrome|Google Chrome Helper\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("AI 커서 점유 막음 pid=999 ?\n")) << text.toStdString();
}

// Requests handled as the application does: a rule, else the shared prompt with its own
// countdown, answering that request alone.
class AgentGateRequestTest : public AgentGateTest {
protected:
    void SetUp() override {
        AgentGateTest::SetUp();
        gate.onRequest = [this](const AgentGate::Request& r) {
            requests.push_back(r);
            gate.askUser(r, kPromptSeconds);
        };
    }
    static constexpr int kPromptSeconds = 15;
    std::vector<AgentGate::Request> requests;
};

TEST_F(AgentGateRequestTest, PolicyFlipWhileAskingLeavesOneQuestionThatEnds) {
    // An agent sends 60 events a second for 20 s; the policy is flipped away from ask and
    // back while its first question is open. The old question's close must not settle the
    // new request, or every later event asks again and the next question refuses it.
    struct Case {
        const char* what;
        Policy flip;
        bool byPid; // the handler knows only the pid and answers the gate by pid
    };
    const Case cases[] = {
        {"to block and back", Policy::block, false},
        {"to allow and back", Policy::allow, false},
        {"to block and back, answered by pid", Policy::block, true},
        {"to allow and back, answered by pid", Policy::allow, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AgentGate gate;
        int asks = 0;
        if (c.byPid) {
            gate.onAsk = [&](int32_t pid) {
                ++asks;
                AgentPrompt::shared().show(AgentGate::displayName(pid), kPromptSeconds, true,
                                           [&gate, pid](const Answer& a) { gate.answer(a, pid); });
            };
        } else {
            gate.onRequest = [&](const AgentGate::Request& r) {
                ++asks;
                gate.askUser(r, kPromptSeconds);
            };
        }
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        ASSERT_TRUE(AgentPrompt::shared().isOpen());
        gate.configure(c.flip, 15);
        gate.configure(Policy::ask, 15);

        std::vector<bool> seen; // blocked or not, repeats folded
        for (int event = 0; event < 20 * 60; ++event) {
            const bool blocked = gate.shouldBlock(kAgent);
            if (seen.empty() || seen.back() != blocked) seen.push_back(blocked);
            desk.advance(1.0 / 60);
        }
        EXPECT_EQ(asks, 2) << "the first question and the one after the flip";
        EXPECT_EQ(seen, (std::vector<bool>{true, false})) << "held until the countdown allows";
        EXPECT_FALSE(AgentPrompt::shared().isOpen());
        EXPECT_FALSE(gate.pendingRequest());
    }
}

TEST_F(AgentGateRequestTest, AnswerOrCloseOfAnotherRequestChangesNothing) {
    ASSERT_TRUE(gate.shouldBlock(kAgent));
    desk.drain();
    const AgentGate::Request first = requests.at(0);
    const auto firstQuestion = AgentPrompt::shared().openQuestion();
    ASSERT_TRUE(firstQuestion);
    gate.configure(Policy::block, 15);
    gate.configure(Policy::ask, 15);
    ASSERT_TRUE(gate.shouldBlock(kAgent));
    desk.drain();
    ASSERT_EQ(requests.size(), 2u);
    const AgentGate::Request second = requests[1];
    EXPECT_NE(second.id, first.id);
    const auto secondQuestion = AgentPrompt::shared().openQuestion();
    ASSERT_TRUE(secondQuestion);
    EXPECT_NE(*secondQuestion, *firstQuestion);

    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the refusal of the closed first question",
         [&] { gate.answer(Answer::refused(), first); }},
        {"a close of the first question", [&] { AgentPrompt::shared().close(*firstQuestion); }},
        {"an allow naming the open request with another pid",
         [&] {
             gate.answer(Answer::allow(), AgentGate::Request{second.id, kOther});
         }},
        {"an allow for a request never opened",
         [&] {
             gate.answer(Answer::allow(), AgentGate::Request{second.id + 100, kAgent});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        desk.drain();
        EXPECT_EQ(gate.pendingRequest(), second);
        EXPECT_EQ(AgentPrompt::shared().openQuestion(), secondQuestion);
        EXPECT_TRUE(decided.empty());
        EXPECT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        EXPECT_EQ(requests.size(), 2u) << "no new question";
    }
    AgentPrompt::shared().finish(Answer::allow());
    EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, true}}));
    EXPECT_FALSE(gate.shouldBlock(kAgent));
}

TEST_F(AgentGateRequestTest, ChoiceOnAnEarlierQuestionAlsoSettlesTheNewerOneAboutTheSameProcess) {
    // The first question is still on screen when the policy flips away and back and the
    // agent's next event opens a second request; the user then answers the first question.
    for (Answer choice : {Answer::allow(), Answer::blockAlways()}) {
        SCOPED_TRACE(::testing::PrintToString(choice));
        desk.userDefaults().remove(AgentGate::kRulesKey);
        AgentGate gate;
        std::vector<AgentGate::Request> requests;
        gate.onRequest = [&](const AgentGate::Request& r) { requests.push_back(r); };
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        ASSERT_EQ(requests.size(), 1u);
        gate.configure(Policy::block, 15);
        gate.configure(Policy::ask, 15);
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        ASSERT_EQ(requests.size(), 2u);

        gate.answer(choice, requests[0]);
        EXPECT_FALSE(gate.pendingRequest()) << "nothing left to ask about this process";
        EXPECT_EQ(gate.shouldBlock(kAgent), !choice.isAllow());
        EXPECT_TRUE(gate.shouldBlock(kOther)) << "another process gets a question of its own";
        desk.drain();
        EXPECT_EQ(requests.size(), 3u);
    }
}

TEST_F(AgentGateRequestTest, UserAnswerRacingTheExpiryIsTheLastWord) {
    // The question stays up longer than the gate waits, the expiry lets the agent through on
    // the tap thread, and the user answers before the expiry's report reaches the main queue.
    for (Answer choice : {Answer::blockAlways(), Answer::block(5), Answer::allow()}) {
        SCOPED_TRACE(::testing::PrintToString(choice));
        desk.userDefaults().remove(AgentGate::kRulesKey);
        AgentGate gate;
        std::vector<std::pair<int32_t, bool>> decided;
        gate.onRequest = [&](const AgentGate::Request& r) { gate.askUser(r, 100); };
        gate.onDecided = [&](int32_t pid, bool allowed) { decided.emplace_back(pid, allowed); };
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        desk.advance(18.5);
        ASSERT_FALSE(gate.shouldBlock(kAgent)) << "expired";
        ASSERT_TRUE(AgentPrompt::shared().isOpen()) << "its close is still on the main queue";
        AgentPrompt::shared().finish(choice);
        desk.drain();
        EXPECT_EQ(decided, (std::vector<std::pair<int32_t, bool>>{{kAgent, choice.isAllow()}}))
            << "one report, matching the state";
        EXPECT_EQ(gate.shouldBlock(kAgent), !choice.isAllow());
    }
}

TEST_F(AgentGateRequestTest, RememberedRuleIsForTheProcessThatAsked) {
    struct Case {
        const char* what;
        Answer answer;
        bool pidTakenOver; // the asker exited and another program now holds its pid
        QJsonObject stored;
    };
    const Case cases[] = {
        {"allow and remember", Answer::allow(true), false, {{"-|agent", "allow"}}},
        {"block always", Answer::blockAlways(), false, {{"-|agent", "deny"}}},
        {"allow and remember, pid taken over", Answer::allow(true), true, {}},
        {"block always, pid taken over", Answer::blockAlways(), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk.userDefaults().remove(AgentGate::kRulesKey);
        desk.removeProcess(kAgent);
        desk.addProcess(kAgent, "agent");
        AgentGate gate;
        gate.onRequest = [&](const AgentGate::Request& r) { gate.askUser(r, 100); };
        ASSERT_TRUE(gate.shouldBlock(kAgent));
        desk.drain();
        // The key is the one taken when the request was handed over, whatever the process
        // calls itself by the time the user answers.
        desk.setProcessCommand(kAgent, "renamed");
        if (c.pidTakenOver) {
            desk.removeProcess(kAgent);
            desk.addProcess(kAgent, "newcomer");
        }
        ASSERT_TRUE(AgentPrompt::shared().isOpen());
        AgentPrompt::shared().setRemember(c.answer.remember);
        AgentPrompt::shared().finish(c.answer);
        EXPECT_EQ(rules(), c.stored);
        if (c.pidTakenOver) {
            // Neither now nor after a restart does the newcomer pass unasked.
            EXPECT_TRUE(gate.shouldBlock(kAgent));
            AgentGate restarted;
            EXPECT_TRUE(restarted.shouldBlock(kAgent));
            desk.drain();
            EXPECT_FALSE(restarted.applyRule(kAgent));
        }
        AgentPrompt::shared().close();
    }
}

TEST_F(AgentGateTest, ForgettingDropsDecisionsWithoutEndAndKeepsTimedBlocks) {
    constexpr int32_t kThird = 700;
    desk.addProcess(kThird, "third");
    gate.answer(Answer::allow(), kAgent);
    gate.answer(Answer::block(5), kOther);
    gate.answer(Answer::blockAlways(), kThird);
    ASSERT_FALSE(gate.shouldBlock(kAgent));

    gate.forgetLasting();

    // The five-minute block still holds, without a question.
    EXPECT_TRUE(gate.shouldBlock(kOther));
    desk.drain();
    EXPECT_FALSE(gate.pendingPid());
    EXPECT_TRUE(asked.empty());

    // The process allowed without end is asked again, and so is the one blocked always.
    for (int32_t pid : {kAgent, kThird}) {
        SCOPED_TRACE(pid);
        EXPECT_TRUE(gate.shouldBlock(pid));
        desk.drain();
        EXPECT_EQ(gate.pendingPid(), pid);
        gate.answer(Answer::block(1), pid);
    }
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent, kThird}));

    desk.advance(5 * 60);
    EXPECT_TRUE(gate.shouldBlock(kOther)) << "its block has ended: it is asked now";
    desk.drain();
    EXPECT_EQ(gate.pendingPid(), kOther);
}

TEST_F(AgentGateTest, AskerThatEndsWhileAskedEndsItsRequestAtOnce) {
    askAbout(kAgent);
    showPromptFor(kAgent);
    ASSERT_TRUE(AgentPrompt::shared().isOpen());
    // It ends; another process soon holds its pid (the desktop tells the two apart by their
    // start times, as the host does).
    desk.removeProcess(kAgent);
    desk.addProcess(kAgent, "newcomer");
    desk.advance(AgentGate::kAskerWatchSeconds);
    EXPECT_FALSE(gate.pendingPid()) << "nobody is left to answer for";
    EXPECT_FALSE(AgentPrompt::shared().isOpen());
    EXPECT_TRUE(decided.empty()) << "neither allowed nor blocked";

    // Another program is asked about at once, not after the dead one's countdown.
    EXPECT_TRUE(gate.shouldBlock(kOther));
    desk.drain();
    EXPECT_EQ(asked, (std::vector<int32_t>{kAgent, kOther}));
    EXPECT_EQ(gate.pendingPid(), kOther);

    // Long after the first question would have expired, the newcomer under the old pid is
    // asked about: nothing was let through on the ended program's behalf.
    gate.answer(Answer::allow(), kOther);
    desk.advance(30);
    EXPECT_TRUE(gate.shouldBlock(kAgent));
    desk.drain();
    EXPECT_EQ(gate.pendingPid(), kAgent);
}

TEST_F(AgentGateTest, AskerStillRunningKeepsItsQuestionUntilItExpires) {
    askAbout(kAgent);
    showPromptFor(kAgent);
    desk.advance(10);
    EXPECT_EQ(gate.pendingPid(), kAgent) << "the watch leaves a live asker's question alone";
    EXPECT_TRUE(AgentPrompt::shared().isOpen());
    EXPECT_TRUE(gate.shouldBlock(kOther));
}
