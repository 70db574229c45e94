#include <gtest/gtest.h>

#include "engine/gate/AgentPrompt.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using Answer = AgentAnswer;

namespace {

// A prompt of its own on a simulated desktop, with every asker's answers recorded.
class AgentPromptTest : public ::testing::Test {
protected:
    AgentPrompt::AnswerFn asker(const std::string& who) {
        return [this, who](const Answer& a) { answers.emplace_back(who, a); };
    }
    std::vector<Answer> answersOf(const std::string& who) const {
        std::vector<Answer> out;
        for (const auto& [w, a] : answers)
            if (w == who) out.push_back(a);
        return out;
    }

    sim::SimDesktop desk;
    AgentPrompt prompt;
    std::vector<std::pair<std::string, Answer>> answers;
};

} // namespace

TEST_F(AgentPromptTest, CountdownEndsInOneAnswer) {
    struct Case {
        const char* what;
        int seconds;
        bool timeoutAllows;
        bool ticked;
        double answeredAfter;
        Answer expected;
    };
    const Case cases[] = {
        {"allows, box ticked", 3, true, true, 3, Answer::allow(true)},
        {"allows, box clear", 3, true, false, 3, Answer::allow(false)},
        {"refuses", 3, false, true, 3, Answer::refused()},
        {"0 seconds answers at the first tick", 0, true, false, 1, Answer::allow(false)},
        {"negative seconds too", -4, false, false, 1, Answer::refused()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answers.clear();
        prompt.show("agent", c.seconds, c.timeoutAllows, asker("a"));
        prompt.setRemember(c.ticked);
        desk.advance(c.answeredAfter - 0.001);
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(prompt.isOpen());
        desk.advance(0.001);
        EXPECT_EQ(answersOf("a"), (std::vector<Answer>{c.expected}));
        EXPECT_FALSE(prompt.isOpen());
        desk.advance(30);
        EXPECT_EQ(answers.size(), 1u) << "no tick runs after the answer";
    }
}

TEST_F(AgentPromptTest, CountdownCountsTheModelDownOncePerSecond) {
    prompt.show("agent", 15, true, asker("a"));
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        desk.advance(1);
        seen.push_back(prompt.model().seconds);
    }
    EXPECT_EQ(seen, (std::vector<int>{14, 13, 12}));
}

TEST_F(AgentPromptTest, QuestionIsAnsweredOnce) {
    prompt.show("agent", 15, true, asker("a"));
    prompt.finish(Answer::block(5));
    prompt.finish(Answer::allow(false)); // the hot key, too late
    prompt.close();
    desk.advance(30);
    EXPECT_EQ(answersOf("a"), (std::vector<Answer>{Answer::block(5)}));
}

TEST_F(AgentPromptTest, AllowCarriesTheCheckboxWhateverTheCallerPassed) {
    const std::tuple<bool, bool, Answer> cases[] = {
        {true, false, Answer::allow(true)},
        {false, true, Answer::allow(false)},
        {true, true, Answer::allow(true)},
    };
    for (const auto& [ticked, passed, expected] : cases) {
        answers.clear();
        prompt.show("agent", 15, true, asker("a"));
        prompt.setRemember(ticked);
        prompt.finish(Answer::allow(passed));
        EXPECT_EQ(answersOf("a"), (std::vector<Answer>{expected}));
    }
    answers.clear();
    prompt.show("agent", 15, true, asker("a"));
    prompt.setRemember(true);
    prompt.finish(Answer::blockAlways());
    EXPECT_EQ(answersOf("a"), (std::vector<Answer>{Answer::blockAlways()}));
}

TEST_F(AgentPromptTest, NewQuestionAnswersTheReplacedAskerAndStartsAfresh) {
    prompt.show("robot → Mail", 15, false, asker("desk"));
    prompt.setRemember(true);
    desk.advance(5);
    prompt.show("agent", 10, true, asker("gate"));
    EXPECT_EQ(answersOf("desk"), (std::vector<Answer>{Answer::refused()}));
    EXPECT_EQ(prompt.model().name, "agent");
    EXPECT_EQ(prompt.model().seconds, 10);
    EXPECT_FALSE(prompt.model().remember);
    EXPECT_TRUE(prompt.model().timeoutAllows);

    desk.advance(9.999);
    EXPECT_TRUE(answersOf("gate").empty()) << "the countdown restarted from the new seconds";
    desk.advance(0.001);
    EXPECT_EQ(answersOf("gate"), (std::vector<Answer>{Answer::allow(false)}));
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(AgentPromptTest, ReplacedAskerThatAsksAgainStillLeavesEveryoneOneAnswer) {
    prompt.show("first", 15, true, [this](const Answer& a) {
        answers.emplace_back("first", a);
        prompt.show("third", 15, true, asker("third"));
    });
    prompt.show("second", 15, true, asker("second"));
    EXPECT_EQ(answersOf("first"), (std::vector<Answer>{Answer::refused()}));
    EXPECT_EQ(answersOf("second"), (std::vector<Answer>{Answer::refused()}));
    EXPECT_EQ(prompt.model().name, "third");
    prompt.finish(Answer::block(5));
    EXPECT_EQ(answersOf("third"), (std::vector<Answer>{Answer::block(5)}));
}

TEST_F(AgentPromptTest, CloseAnswersTheAskerAsRefused) {
    prompt.show("agent", 15, true, asker("a"));
    prompt.close();
    EXPECT_FALSE(prompt.isOpen());
    EXPECT_EQ(answersOf("a"), (std::vector<Answer>{Answer::refused()}));
    desk.advance(30);
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(AgentPromptTest, ClosingAQuestionByItsIdentityLeavesEveryOtherQuestion) {
    const uint64_t first = prompt.show("first", 15, true, asker("first"));
    const uint64_t second = prompt.show("second", 15, true, asker("second"));
    EXPECT_NE(first, second);
    EXPECT_EQ(prompt.openQuestion(), second);

    EXPECT_FALSE(prompt.close(first)) << "replaced already";
    EXPECT_TRUE(prompt.isOpen());
    EXPECT_TRUE(answersOf("second").empty());

    EXPECT_TRUE(prompt.close(second));
    EXPECT_EQ(answersOf("second"), (std::vector<Answer>{Answer::refused()}));
    EXPECT_FALSE(prompt.openQuestion());

    const uint64_t third = prompt.show("third", 15, true, asker("third"));
    prompt.finish(Answer::block(5));
    EXPECT_FALSE(prompt.close(third)) << "answered already";
    EXPECT_FALSE(prompt.close(second));
    EXPECT_EQ(answersOf("third"), (std::vector<Answer>{Answer::block(5)}));
    EXPECT_EQ(answers.size(), 3u);
}
