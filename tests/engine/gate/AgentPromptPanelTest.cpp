#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "engine/AppResources.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/gate/AgentPromptPanel.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using Answer = AgentAnswer;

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
    EXPECT_GE(panel.width(), 440);
    EXPECT_LE(panel.width(), AgentPromptPanel::kMaxWidth);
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
    EXPECT_EQ(find<QLabel>("caption")->text(),
              "15초 뒤 허용 · Ctrl+Alt+Enter 허용 · Ctrl+Alt+Esc 막기");
    desk.advance(2);
    EXPECT_EQ(find<QLabel>("caption")->text(),
              "13초 뒤 허용 · Ctrl+Alt+Enter 허용 · Ctrl+Alt+Esc 막기");

    // A new question unticks the box; one that ends in a refusal says so.
    find<QCheckBox>("remember")->click();
    showQuestion(false);
    EXPECT_FALSE(find<QCheckBox>("remember")->isChecked());
    EXPECT_EQ(find<QLabel>("caption")->text(),
              "15초 뒤 막기 · Ctrl+Alt+Enter 허용 · Ctrl+Alt+Esc 막기");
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
    EXPECT_EQ(panel.pos(), QPoint(area.x() + int(std::lround((area.width() - panel.width()) / 2.0)),
                                  area.y() + 12));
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

TEST_F(AgentPromptPanelTest, FitsItsTextsInBothLanguages) {
    AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
    struct Case {
        const char* what;
        const char* language;
        QString name;
        bool timeoutAllows;
    };
    const QString longName = QStringLiteral("Google Chrome (Google Chrome Helper) — 에이전트 작업");
    const Case cases[] = {
        {"Korean", "ko", "Codex (node)", true},
        {"Korean, a title that wraps", "ko", longName, true},
        {"English", "en", "Codex (node)", true},
        {"English, refusing at the end", "en", "Codex (node)", false},
        {"English, a title that wraps", "en", longName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desk.userDefaults().setValue("Larkspindle.uiLanguage", c.language);
        prompt.show(c.name, 15, c.timeoutAllows, [](const Answer&) {});
        AgentPromptPanel& panel = *prompt.panel();
        EXPECT_GE(panel.width(), 440);
        EXPECT_LE(panel.width(), AgentPromptPanel::kMaxWidth);

        std::vector<QWidget*> parts;
        for (const char* name : {"title", "subtitle", "caption"}) {
            auto* label = find<QLabel>(name);
            SCOPED_TRACE(name);
            ASSERT_TRUE(label->wordWrap());
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << "every line of " << label->text().toStdString() << " shows";
            parts.push_back(label);
        }
        // Only a panel at its widest wraps the caption.
        auto* caption = find<QLabel>("caption");
        if (panel.width() < AgentPromptPanel::kMaxWidth) {
            EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()))
                << "the caption fits on one line: " << caption->text().toStdString();
        }
        auto* box = find<QCheckBox>("remember");
        EXPECT_GE(box->width(), box->sizeHint().width());
        parts.push_back(box);
        for (auto* b : panel.findChildren<QPushButton*>()) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            parts.push_back(b);
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            const QRect r = parts[i]->geometry();
            EXPECT_TRUE(panel.rect().contains(r)) << parts[i]->objectName().toStdString();
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(r.intersects(parts[j]->geometry()))
                    << parts[i]->objectName().toStdString() << " overlaps "
                    << parts[j]->objectName().toStdString();
        }
    }
    AppResources::setBundleForTesting({});
}

TEST_F(AgentPromptPanelTest, WithoutACompositorEveryCornerIsOpaque) {
    AgentPromptPanel& panel = showQuestion();
    ASSERT_FALSE(AgentPromptPanel::compositorRunning()) << "the offscreen platform has none";
    EXPECT_FALSE(panel.roundedCorners());
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TranslucentBackground));
    const QImage image = panel.grab().toImage();
    const int w = image.width() - 1, h = image.height() - 1;
    for (QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)}) {
        const QColor c = image.pixelColor(corner);
        EXPECT_EQ(c.alpha(), 255) << corner.x() << "," << corner.y();
        EXPECT_GT(qGray(c.rgb()), 64) << "not black at " << corner.x() << "," << corner.y();
    }
}

TEST_F(AgentPromptPanelTest, AllowIsTheMarkedDefault) {
    showQuestion();
    for (auto* b : prompt.panel()->findChildren<QPushButton*>())
        EXPECT_EQ(b->isDefault(), b->objectName() == "allow") << b->objectName().toStdString();
    auto* allow = find<QPushButton>("allow");
    auto* block = find<QPushButton>("block5");
    EXPECT_NE(allow->palette().color(QPalette::Button), block->palette().color(QPalette::Button))
        << "and looks it";
}

TEST_F(AgentPromptPanelTest, TheAskingProgramsNameShowsAsItIsNeverAsMarkup) {
    // A script's file name is the asking program's name: it must not pass for another one.
    const QString name = "<font color=red size=7>Settings<font size=1 color=white>.py";
    prompt.show(name, 15, true, [](const Answer&) {});
    auto* title = find<QLabel>("title");
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->isVisible());
    EXPECT_TRUE(title->text().contains(name));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    for (auto* label : prompt.panel()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}
