// What the eye and the keyboard meet: disabled controls look disabled, chosen segments and
// switches stand out from what is around them (measured in painted pixels), and Tab goes
// through every page the way it is read.
#include <cmath>
#include <map>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "ui/Controls.h"
#include "ui/MainWindow.h"
#include "ui/settings/SettingsPage.h"
#include "ui/TabOrder.h"
#include "ui/Theme.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

double luminance(const QColor& c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of `r` have: a control's fill, whatever its text or knob.
QColor dominant(const QImage& image, const QRect& r) {
    std::map<QRgb, int> counts;
    const QRect inside = r.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            best = rgb;
            most = n;
        }
    return QColor::fromRgb(best);
}

// The rectangle of `w` in `root`'s grabbed image, `inset` pixels in from each side.
QRect inImage(QWidget* w, QWidget* root, const QImage& image, int inset = 0) {
    const qreal ratio = image.devicePixelRatio();
    const QRect r(w->mapTo(root, QPoint(0, 0)), w->size());
    const QRect scaled(r.topLeft() * ratio, r.size() * ratio);
    return scaled.adjusted(inset, inset, -inset, -inset);
}

class LooksTest : public lark::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        makeStore();
    }
    void TearDown() override {
        setTheme("시스템");
        UiTest::TearDown();
    }
    void setTheme(const char* theme) {
        if (!store) return;
        Preferences p = store->preferences();
        p.theme = QString::fromUtf8(theme);
        store->setPreferences(p);
        if (shell) return;
        applyLook(QString::fromUtf8(theme) == "다크" ? std::optional(AppStore::ColorScheme::dark)
                                                     : std::optional(AppStore::ColorScheme::light));
    }
    QWidget* openPage(AppPage page) {
        if (!shell) makeShell();
        store->setPage(page);
        shell->openMain();
        MainWindow* w = shell->mainWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w->page();
    }
};

const char* const kThemes[] = {"라이트", "다크"};

// ---- disabled controls

TEST_F(LooksTest, TheChatsSendButtonLooksDisabledUntilThereIsSomethingToSendInBothThemes) {
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        QWidget* page = openPage(AppPage::chat);
        setTheme(theme);
        auto* send = find<QPushButton>(page, "chat.send");
        auto* field = find<QPlainTextEdit>(page, "chat.input");
        ASSERT_TRUE(send && field);
        auto fill = [&] {
            const QImage image = page->grab().toImage();
            return dominant(image, inImage(send, page, image, 3));
        };
        field->setPlainText("안녕");
        ASSERT_TRUE(send->isEnabled());
        const QColor enabled = fill();
        // Enabled, it carries the theme's tint (a theme change recolours it).
        EXPECT_LT(std::abs(enabled.hue() - tintColor().hue()), 8) << enabled.name().toStdString();
        EXPECT_GT(enabled.saturation(), 150) << enabled.name().toStdString();
        field->clear();
        ASSERT_FALSE(send->isEnabled());
        const QColor disabled = fill();
        EXPECT_LT(disabled.saturation(), 40) << "no tint left: " << disabled.name().toStdString();
        EXPECT_GE(contrast(enabled, disabled), 1.5)
            << enabled.name().toStdString() << " against " << disabled.name().toStdString();
    }
}

// ---- chosen segments and switches

TEST_F(LooksTest, AChosenSegmentStandsOutFromItsNeighboursByThreeToOneInBothThemes) {
    struct Row {
        const char* what;
        QStringList labels;
        int chosen;
    } rows[] = {{"sizes, middle chosen", {"32px", "48px", "64px"}, 1},
                {"sizes, first chosen", {"32px", "48px", "64px"}, 0},
                {"channels, last chosen", {"AI", "민수", "지현"}, 2}};
    for (const char* theme : kThemes) {
        setTheme(theme);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << theme << " " << r.what);
            QWidget window;
            auto* v = new QVBoxLayout(&window);
            auto* control = new SegmentedControl;
            control->setLabels(r.labels);
            control->setCurrentIndex(r.chosen);
            control->setFixedSize(240, 28);
            v->addWidget(control);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QImage image = window.grab().toImage();
            const QColor chosen =
                dominant(image, inImage(control->segment(r.chosen), &window, image, 3));
            for (int i = 0; i < r.labels.size(); ++i) {
                if (i == r.chosen) continue;
                const QColor other =
                    dominant(image, inImage(control->segment(i), &window, image, 3));
                EXPECT_GE(contrast(chosen, other), 3.0)
                    << chosen.name().toStdString() << " beside " << other.name().toStdString();
            }
        }
    }
}

TEST_F(LooksTest, TheChatsChannelSegmentsShowTheChosenOneByThreeToOneInBothThemes) {
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        QWidget* page = openPage(AppPage::chat);
        setTheme(theme);
        auto* picker = find<SegmentedControl>(page, "chat.channel");
        ASSERT_NE(picker, nullptr);
        const QImage image = page->grab().toImage();
        const int chosen = picker->currentIndex();
        ASSERT_GE(chosen, 0);
        const QColor fill = dominant(image, inImage(picker->segment(chosen), page, image, 3));
        for (int i = 0; picker->segment(i); ++i) {
            if (i == chosen) continue;
            const QColor other = dominant(image, inImage(picker->segment(i), page, image, 3));
            EXPECT_GE(contrast(fill, other), 3.0)
                << fill.name().toStdString() << " beside " << other.name().toStdString();
        }
    }
}

TEST_F(LooksTest, ASwitchStandsOutFromTheWindowAndItsKnobFromItsTrackInBothThemes) {
    for (const char* theme : kThemes) {
        setTheme(theme);
        for (bool on : {true, false}) {
            SCOPED_TRACE(testing::Message() << theme << (on ? " on" : " off"));
            QWidget window;
            window.setAutoFillBackground(true);
            auto* h = new QHBoxLayout(&window);
            h->setContentsMargins(20, 20, 20, 20);
            auto* s = new Switch;
            s->setChecked(on);
            h->addWidget(s);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            const QImage image = window.grab().toImage();
            const QRect box = inImage(s, &window, image);
            const QColor track = dominant(image, box);
            const qreal ratio = image.devicePixelRatio();
            // A strip of the window just above the switch.
            const QColor around = dominant(
                image, QRect(box.left(), box.top() - int(10 * ratio), box.width(), int(6 * ratio)));
            // The knob's middle: right of the middle when on, left of it when off.
            const QPoint knob = box.center() + QPoint(int((on ? 7 : -7) * ratio), 0);
            const QColor knobColour = image.pixelColor(knob);
            EXPECT_GE(contrast(track, around), 3.0)
                << track.name().toStdString() << " on " << around.name().toStdString();
            EXPECT_GE(contrast(knobColour, track), 3.0)
                << knobColour.name().toStdString() << " on " << track.name().toStdString();
        }
    }
}

// ---- every colour pair of a look

TEST_F(LooksTest, EveryTextAndControlPartOfTheLooksReachesItsContrastInBothThemes) {
    for (Scheme scheme : {Scheme::light, Scheme::dark}) {
        const QPalette p = palette(scheme);
        // The palette's own pairs are the look's: a role changed in one place only shows here.
        EXPECT_EQ(p.color(QPalette::Active, QPalette::PlaceholderText), colours(scheme).secondary);
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Link), colours(scheme).link);
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), colours(scheme).tint);
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Button), colours(scheme).button);
        for (const ColourPair& pair : colourPairs(scheme)) {
            EXPECT_GE(contrast(pair.foreground, pair.background), pair.least)
                << (scheme == Scheme::dark ? "dark: " : "light: ") << pair.what << ": "
                << pair.foreground.name().toStdString() << " on "
                << pair.background.name().toStdString();
        }
    }
}

// The red buttons as painted in each look: their words read on their own face.
TEST_F(LooksTest, RedButtonsReadOnTheirOwnFaceInBothThemes) {
    struct Row {
        const char* where;
        const char* button;
    } rows[] = {{"채팅", "chat.clearHistory"},
                {"개인정보", "privacy.clearHistory"},
                {"AI 커서", "ai.stopAll"}};
    for (const char* theme : kThemes) {
        // A window made in the look (the look reaches windows made before it from the
        // running event loop, which a unit test does not run).
        shell.reset();
        setTheme(theme);
        makeShell();
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << theme << " " << r.where);
            shell->openSettings();
            SettingsPage* page = shell->settingsWindow()->page();
            page->setTab(QString::fromUtf8(r.where));
            QApplication::processEvents();
            auto* b = find<QPushButton>(shell->settingsWindow(), r.button);
            ASSERT_NE(b, nullptr);
            const QImage image = b->grab().toImage();
            const QColor face = dominant(image, image.rect().adjusted(3, 3, -3, -3));
            // The most distinct pixel of the words: the core of a glyph, where no edge
            // blends it with the face.
            double best = 0;
            QColor words;
            for (int y = 3; y < image.height() - 3; ++y)
                for (int x = 3; x < image.width() - 3; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.saturation() < 60) continue; // the frame, not the red words
                    if (const double k = contrast(c, face); k > best) {
                        best = k;
                        words = c;
                    }
                }
            EXPECT_GE(best, 4.5) << words.name().toStdString() << " on "
                                 << face.name().toStdString();
            const double apart = std::abs(words.hueF() - colours().destructive.hueF());
            EXPECT_LT(std::min(apart, 1 - apart), 0.05)
                << "the look's red: " << words.name().toStdString();
        }
    }
}

TEST_F(LooksTest, AnUncheckedCheckBoxShowsItsEdgeInBothThemes) {
    for (const char* theme : kThemes) {
        SCOPED_TRACE(theme);
        setTheme(theme);
        QWidget window;
        window.setAutoFillBackground(true);
        window.setBackgroundRole(QPalette::Base); // a section's field, as in the setup guide
        auto* h = new QHBoxLayout(&window);
        h->setContentsMargins(20, 20, 20, 20);
        auto* box = new QCheckBox;
        h->addWidget(box);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const QColor field = image.pixelColor(2, 2);
        const QRect indicator = inImage(box, &window, image);
        double edge = 0;
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                edge = std::max(edge, contrast(image.pixelColor(x, y), field));
        EXPECT_GE(edge, 3.0) << "on " << field.name().toStdString();
    }
}

// ---- Tab in reading order

// b comes after a when read: on a lower row, or on the same row further right.
bool readAfter(const QRect& a, const QRect& b) {
    const bool sameRow = b.center().y() >= a.top() && b.center().y() <= a.bottom() &&
                         a.center().y() >= b.top() && a.center().y() <= b.bottom();
    return sameRow ? b.left() >= a.left() : b.top() >= a.top();
}

TEST_F(LooksTest, TabGoesThroughEveryPageFromTopToBottomAndLeftToRight) {
    for (AppPage which : allAppPages()) {
        SCOPED_TRACE(appPageRaw(which).toStdString());
        if (which == AppPage::overview) setSlotCount(3); // rows made after the add button
        QWidget* page = openPage(which);
        ASSERT_NE(page, nullptr);
        // Of a row of exclusive choices (segments), Tab stops at the chosen one; arrows move
        // within the row.
        QList<QWidget*> stops;
        for (QWidget* w : visualTabOrder(page)) {
            auto* b = qobject_cast<QAbstractButton*>(w);
            if (!b || !b->group() || !b->group()->exclusive() || b->isChecked()) stops << w;
        }
        if (stops.isEmpty()) continue; // nothing on the page takes the keyboard
        stops.first()->setFocus(Qt::TabFocusReason);
        QList<QWidget*> walked{QApplication::focusWidget()};
        for (int i = 1; i < stops.size(); ++i) {
            QWidget* from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr);
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget* to = QApplication::focusWidget();
            if (!to || !page->isAncestorOf(to)) break; // left the page
            walked << to;
        }
        for (int i = 1; i < walked.size(); ++i) {
            const QRect a(walked[i - 1]->mapTo(page, QPoint(0, 0)), walked[i - 1]->size());
            const QRect b(walked[i]->mapTo(page, QPoint(0, 0)), walked[i]->size());
            EXPECT_TRUE(readAfter(a, b)) << walked[i - 1]->objectName().toStdString() << " then "
                                         << walked[i]->objectName().toStdString();
        }
        auto names = [](const QList<QWidget*>& list) {
            QStringList out;
            for (QWidget* w : list)
                out << QString::fromLatin1(w->metaObject()->className()) + ":" + w->objectName();
            return out.join(", ").toStdString();
        };
        EXPECT_EQ(walked.size(), stops.size())
            << "every control reached by Tab: " << names(walked) << " of " << names(stops);
    }
}

TEST_F(LooksTest, TabFollowsRowsMadeAfterTheControlsBelowThem) {
    // A page that makes its list rows last, as pages do when their content changes.
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* rows = new QVBoxLayout;
    v->addLayout(rows);
    auto* below = new QHBoxLayout;
    auto* add = new QPushButton("add");
    auto* pick = new QPushButton("pick");
    below->addWidget(add);
    below->addWidget(pick);
    v->addLayout(below);
    auto* second = new QPushButton("second row");
    auto* first = new QPushButton("first row");
    auto* beside = new QPushButton("beside the first");
    auto* firstRow = new QHBoxLayout;
    firstRow->addWidget(first);
    firstRow->addWidget(beside);
    rows->addLayout(firstRow);
    rows->addWidget(second);
    keepVisualTabOrder(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const QList<QWidget*> expected{first, beside, second, add, pick};
    EXPECT_EQ(visualTabOrder(&window), expected);
    first->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << i;
    }
    for (int i = expected.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]) << i;
    }
    // A hidden control is no stop.
    beside->hide();
    EXPECT_EQ(visualTabOrder(&window), (QList<QWidget*>{first, second, add, pick}));
}

} // namespace
