#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "engine/AgentPrompt.h"
#include "engine/AgentPromptPanel.h"
#include "engine/AppResources.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using Answer = AgentGate::Answer;

namespace {

class AgentPromptPanelTest : public ::testing::Test {
protected:
    AgentPromptPanel& showQuestion(bool timeoutAllows = true) {
        prompt.show("Codex (node)", 15, timeoutAllows,
                    [this](const Answer& a) { answers.push_back(a); });
        EXPECT_NE(prompt.panel(), nullptr);
        return *prompt.panel();
    }
    template <class W> W* find(const char* name) {
        return prompt.panel()->findChild<W*>(QString::fromLatin1(name));
    }

    sim::SimDesktop desk;
    AgentPrompt prompt;
    std::vector<Answer> answers;
};

} // namespace

TEST_F(AgentPromptPanelTest, FloatsWithoutTakingFocus) {
    AgentPromptPanel& panel = showQuestion();
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.size(), QSize(440, 168));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_NE(QGuiApplication::focusWindow(), panel.windowHandle());
}

TEST_F(AgentPromptPanelTest, EachButtonDeliversItsAnswerOnceAndHides) {
    struct Case {
        const char* button;
        bool ticked;
        Answer expected;
    };
    const Case cases[] = {
        {"blockAlways", true, Answer::blockAlways()},
        {"block5", true, Answer::block(5)},
        {"allow", false, Answer::allow(false)},
        {"allow", true, Answer::allow(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        answers.clear();
        AgentPromptPanel& panel = showQuestion();
        if (c.ticked) {
            // On the box itself: the row is wider than the box and its label.
            auto* box = find<QCheckBox>("remember");
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        }
        EXPECT_EQ(prompt.model().remember, c.ticked);
        auto* button = find<QPushButton>(c.button);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(answers, (std::vector<Answer>{c.expected}));
        EXPECT_FALSE(panel.isVisible());
        prompt.finish(Answer::allow(false)); // a late hot key
        EXPECT_EQ(answers.size(), 1u);
    }
}

TEST_F(AgentPromptPanelTest, ButtonsInOrder) {
    showQuestion();
    QStringList labels;
    for (auto* b : prompt.panel()->findChildren<QPushButton*>())
        labels << b->text();
    EXPECT_EQ(labels, (QStringList{"항상 막기", "5분 막기", "허용"}));
}

TEST_F(AgentPromptPanelTest, ReturnAllowsWithTheCheckboxState) {
    for (bool ticked : {false, true}) {
        answers.clear();
        AgentPromptPanel& panel = showQuestion();
        if (ticked) find<QCheckBox>("remember")->click();
        QTest::keyClick(&panel, Qt::Key_Return);
        EXPECT_EQ(answers, (std::vector<Answer>{Answer::allow(ticked)}));
    }
}

TEST_F(AgentPromptPanelTest, ShowsTheQuestionAndCountsDown) {
    showQuestion();
    EXPECT_EQ(find<QLabel>("title")->text(), "「Codex (node)」이(가) 실제 커서를 쓰려고 해요");
    EXPECT_EQ(find<QLabel>("caption")->text(), "15초 뒤 허용 · ⌃⌥↩ 허용 · ⌃⌥esc 막기");
    desk.advance(2);
    EXPECT_EQ(find<QLabel>("caption")->text(), "13초 뒤 허용 · ⌃⌥↩ 허용 · ⌃⌥esc 막기");

    // A new question unticks the box; one that ends in a refusal says so.
    find<QCheckBox>("remember")->click();
    showQuestion(false);
    EXPECT_FALSE(find<QCheckBox>("remember")->isChecked());
    EXPECT_EQ(find<QLabel>("caption")->text(), "15초 뒤 막기 · ⌃⌥↩ 허용 · ⌃⌥esc 막기");
}

TEST_F(AgentPromptPanelTest, SpeaksEnglishFromTheShippedTable) {
    AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
    showQuestion();
    auto texts = [this] {
        QStringList out;
        for (auto* l : prompt.panel()->findChildren<QLabel*>())
            if (!l->text().isEmpty()) out << l->text();
        out << find<QCheckBox>("remember")->text();
        for (auto* b : prompt.panel()->findChildren<QPushButton*>())
            out << b->text();
        return out;
    };
    const QStringList korean = texts();
    desk.userDefaults().setValue("Larkspindle.uiLanguage", "en");
    showQuestion(false);
    const QStringList english = texts();
    showQuestion(true);
    const QString allowingCaption = find<QLabel>("caption")->text();
    AppResources::setBundleForTesting({});

    ASSERT_EQ(english.size(), korean.size());
    for (qsizetype i = 0; i < english.size(); ++i) {
        EXPECT_NE(english[i], korean[i]) << korean[i].toStdString();
        for (QChar ch : english[i])
            EXPECT_FALSE(ch.unicode() >= 0xAC00 && ch.unicode() <= 0xD7A3)
                << "Hangul left in " << english[i].toStdString();
    }
    EXPECT_TRUE(english.join('\n').contains("Codex (node)")) << "the name is not translated";
    EXPECT_TRUE(allowingCaption.contains("15")) << allowingCaption.toStdString();
}

TEST_F(AgentPromptPanelTest, OpensCentredAtTheTopOfTheScreenUnderTheMouse) {
    AgentPromptPanel& panel = showQuestion();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel.pos(), QPoint(area.x() + (area.width() - 440) / 2, area.y() + 12));
}

TEST(PromptOrigin, TwoDisplays) {
    // The main display with a 25-point bar on top; a taller one to its right, raised.
    const PromptScreen main{{0, 0, 1440, 900}, {0, 25, 1440, 875}};
    const PromptScreen side{{1440, -200, 1920, 1080}, {1440, -170, 1920, 1050}};
    const Size panel{440, 168};
    struct Case {
        const char* what;
        Point mouse;
        std::optional<Point> origin;
    };
    const Case cases[] = {
        {"mouse on the main display", {700, 400}, Point{500, 37}},
        {"mouse on the other display", {2000, -100}, Point{2180, -158}},
        {"right edge of main belongs to the other", {1440, 10}, Point{2180, -158}},
        {"mouse on no display: the main one", {-50, -50}, Point{500, 37}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(promptOrigin({main, side}, c.mouse, panel), c.origin) << c.what;
    EXPECT_EQ(promptOrigin({side, main}, {700, 400}, panel), (Point{500, 37}))
        << "the screen under the mouse wins whatever its place in the list";
    EXPECT_EQ(promptOrigin({}, {0, 0}, panel), std::nullopt);
}
