// The kit's controls: what they show for a value, and that only the user's own changes are
// told (a fill step never writes back).
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTimer>

#include "support/TempDir.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/UiFixture.h"
#include "ui/WidgetTicker.h"

using namespace lark;
using namespace lark::ui;

namespace {

struct SliderCase {
    const char* name;
    double minimum, maximum, step;
    double shown;         // what the fill step sets
    int position;         // where the slider shows it
    double positionValue; // the value that position stands for
};

class StepSliderTest : public ::testing::TestWithParam<SliderCase> {};

TEST_P(StepSliderTest, ShowsTheNearestStepAndSaysNothingUntilTheUserMovesIt) {
    const SliderCase& c = GetParam();
    StepSlider slider(c.minimum, c.maximum, c.step);
    QSignalSpy picked(&slider, &StepSlider::picked);
    slider.setStepValue(c.shown);
    EXPECT_EQ(slider.value(), c.position);
    EXPECT_EQ(slider.stepValue(), c.positionValue) << "exact, not an accumulated sum";
    EXPECT_EQ(picked.count(), 0);

    slider.triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(
        picked[0][0].toDouble(),
        slider.valueAt(c.position + 1 > slider.maximum() ? slider.maximum() : c.position + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepSliderTest,
    ::testing::Values(SliderCase{"TenthsLandOnThree", 0.1, 1.0, 0.1, 0.3, 2, 0.3},
                      SliderCase{"SecondsBetweenStepsShowTheNearest", 1, 10, 1, 2.9, 2, 3},
                      SliderCase{"HalvesFromOne", 1, 5, 0.5, 2.5, 3, 2.5},
                      SliderCase{"BelowTheRangeShowsTheFirst", 0.1, 1.0, 0.1, -4, 0, 0.1},
                      SliderCase{"SeventyHundredthsStayExact", 0, 1, 0.05, 0.7, 14, 0.7}),
    [](const auto& info) { return std::string(info.param.name); });

class KitTest : public lark::test::UiTest {};

TEST_F(KitTest, APickerShowsNoSelectionForAValueItDoesNotOfferAndWritesOnlyWhatTheUserPicks) {
    Picker picker;
    QSignalSpy picked(&picker, &Picker::picked);
    picker.setChoices({{"일 초", "1"}, {"이 초", "2"}});
    picker.setCurrentValue("2.9");
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.currentValue(), "");
    picker.setCurrentValue("2");
    EXPECT_EQ(picker.currentIndex(), 1);
    // New labels for the same values (a language change) keep the choice.
    picker.setChoices({{"one second", "1"}, {"two seconds", "2"}});
    EXPECT_EQ(picker.currentValue(), "2");
    EXPECT_EQ(picker.itemText(1), "two seconds");
    EXPECT_EQ(picked.count(), 0) << "no fill step is told as a pick";

    emit picker.activated(0); // what the pop-up says when the user chooses
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toString(), "1");
}

// Where a wrapping label may break its line: never inside a path, still between words.
TEST(KeepPathsWhole, ALineBreaksBetweenWordsButNeverInsideAPath) {
    struct Row {
        const char* text;
        const char* path; // the path inside it, read without the joiners
    } rows[] = {
        {"/dev/input의 이벤트 장치를 읽을 수 있어야 해요.", "/dev/input"},
        {"The event devices in /dev/input must be readable.", "/dev/input"},
        {"이 줄을 /etc/udev/rules.d/70-larkspindle.rules 에 넣으세요:",
         "/etc/udev/rules.d/70-larkspindle.rules"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const QString shown = keepPathsWhole(QString::fromUtf8(r.text));
        EXPECT_EQ(QString(shown).remove(QChar(0x2060)), QString::fromUtf8(r.text))
            << "reads the same";
        const qsizetype from = shown.indexOf(QLatin1Char('/'));
        const qsizetype to = from + QString::fromUtf8(r.path).size() +
                             shown.mid(from).left(200).count(QChar(0x2060));
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
        int between = 0;
        for (qsizetype at = breaks.toNextBoundary(); at != -1; at = breaks.toNextBoundary()) {
            EXPECT_FALSE(at > from && at < to) << "a break at " << at << " in " << r.path;
            between += at < from || at > to;
        }
        EXPECT_GT(between, 1) << "the words around it still break";
    }
}

TEST_F(KitTest, SwitchesAndSegmentsTellOnlyTheUsersClicks) {
    Switch sw;
    QSignalSpy clicked(&sw, &Switch::clicked);
    sw.setChecked(true);
    EXPECT_EQ(clicked.count(), 0);
    sw.click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_FALSE(clicked[0][0].toBool());

    SegmentedControl seg;
    seg.setObjectName("seg");
    seg.setLabels({"A", "B", "C"});
    QSignalSpy activated(&seg, &SegmentedControl::activated);
    seg.setCurrentIndex(2);
    EXPECT_EQ(seg.currentIndex(), 2);
    seg.setCurrentIndex(-1);
    EXPECT_EQ(seg.currentIndex(), -1) << "a value none of the segments stands for";
    EXPECT_EQ(activated.count(), 0);
    seg.segment(1)->click();
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 1);
    EXPECT_EQ(seg.segment(1)->objectName(), "seg.segment1");
    seg.segment(1)->click(); // already chosen: nothing new to tell
    EXPECT_EQ(activated.count(), 1);
}

// Assistive technology toggles checkable buttons instead of clicking them; the change must
// still reach the screen as the user's own.
TEST_F(KitTest, SwitchesAndSegmentsToggledByAssistiveTechnologyTellTheChange) {
    auto toggle = [](QWidget* w) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->actionInterface(), nullptr);
        const QString action = QAccessibleActionInterface::toggleAction();
        ASSERT_TRUE(iface->actionInterface()->actionNames().contains(action));
        iface->actionInterface()->doAction(action);
    };
    Switch sw;
    QSignalSpy clicked(&sw, &Switch::clicked);
    toggle(&sw);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_TRUE(clicked[0][0].toBool());
    EXPECT_TRUE(sw.isChecked());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&sw)->state().checked);

    SegmentedControl seg;
    seg.setLabels({"32px", "48px", "64px"});
    seg.setCurrentIndex(1);
    QSignalSpy activated(&seg, &SegmentedControl::activated);
    toggle(seg.segment(2));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 2);
    EXPECT_EQ(seg.currentIndex(), 2);

    // A disabled switch offers nothing and stays as it is.
    sw.setEnabled(false);
    QAccessibleActionInterface* actions =
        QAccessible::queryAccessibleInterface(&sw)->actionInterface();
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(sw.isChecked());
}

TEST_F(KitTest, EveryNamedSymbolPaintsAndAnUnknownNamePaintsTheVisiblePlaceholder) {
    auto inked = [](const QPixmap& pm) {
        const QImage img = pm.toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    };
    const QStringList names = {"cursorarrow",
                               "cursorarrow.rays",
                               "eye",
                               "sparkle",
                               "bubble.left.and.bubble.right",
                               "square.grid.2x2",
                               "display.2",
                               "gearshape",
                               "questionmark.circle",
                               "checkmark.circle",
                               "checkmark",
                               "plus",
                               "play.fill",
                               "pause.fill",
                               "stop.fill",
                               "arrow.up",
                               "heart.fill",
                               "star.fill",
                               "moon.fill",
                               "cloud.fill",
                               "hand.raised",
                               "network",
                               "checkmark.circle.fill",
                               "circle",
                               "ellipsis.circle"};
    QSet<QByteArray> seen;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(hasSymbol(name));
        const QPixmap pm = symbolPixmap(name, 24, Qt::black);
        EXPECT_GT(inked(pm), 20);
        QByteArray bytes(reinterpret_cast<const char*>(pm.toImage().constBits()),
                         pm.toImage().sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << "two names draw the same picture";
        seen.insert(bytes);
    }
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    const QPixmap placeholder = symbolPixmap("no.such.symbol", 24, Qt::black);
    EXPECT_GT(inked(placeholder), 20) << "a missing symbol must not leave a blank";
}

TEST_F(KitTest, ASectionHeaderShowsWhenItHasTextByTheTimeTheSectionShows) {
    FormPage page;
    FormSection* named = page.addSection(QStringLiteral("보기"));
    FormSection* later = page.addSection();
    FormSection* none = page.addSection();
    later->headerLabel()->setText(QStringLiteral("시작")); // a tab filling its texts afterwards
    page.show();
    EXPECT_TRUE(named->headerLabel()->isVisible());
    EXPECT_TRUE(later->headerLabel()->isVisible());
    EXPECT_FALSE(none->headerLabel()->isVisible());
}

TEST_F(KitTest, TheToastIsCutToTwoLinesAndFollowsTheStore) {
    makeStore();
    ToastBar bar(*store);
    bar.resize(300, 60);
    EXPECT_TRUE(bar.isHidden());
    const QString longText = QString("아주 긴 안내 문장입니다 ").repeated(20).trimmed();
    store->notify(longText, false);
    EXPECT_FALSE(bar.isHidden());
    const QStringList lines = bar.shownLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_TRUE(longText.startsWith(lines[0]));

    store->notify("짧은 안내", false);
    EXPECT_EQ(bar.shownLines(), QStringList{"짧은 안내"});
}

TEST_F(KitTest, ASheetAnswersEscapeWithCancelAndReturnOnlyWithTheButtonMadeDefault) {
    QWidget owner;
    owner.show();
    auto* sheet = new SheetBase(&owner);
    auto* cancel = sheet->addButton("취소", "cancel");
    auto* plain = sheet->addButton("다른 것", "other");
    EXPECT_FALSE(cancel->isDefault() || cancel->autoDefault() || plain->autoDefault());
    QSignalSpy pressed(plain, &QPushButton::clicked);
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 0) << "no button was made the default";
    EXPECT_EQ(finished.count(), 0);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Rejected);
}

// A nested event loop would keep each way of opening from returning until the menu closed: the
// watchdog closes it after a while, so such a loop shows as a menu that is no longer open.
TEST_F(KitTest, AMenuButtonOpensItsMenuAndReturnsAtOnce) {
    struct Way {
        const char* name;
        std::function<void(MenuButton*)> open;
    };
    const std::vector<Way> ways = {
        {"a click", [](MenuButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"the space bar", [](MenuButton* b) { QTest::keyClick(b, Qt::Key_Space); }},
        {"the down key", [](MenuButton* b) { QTest::keyClick(b, Qt::Key_Down); }},
        {"assistive technology's press",
         [](MenuButton* b) {
             QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
             ASSERT_NE(a, nullptr);
             ASSERT_NE(a->actionInterface(), nullptr);
             a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QWidget owner;
        auto* button = new MenuButton(&owner);
        button->setText("커서에 적용");
        owner.show();
        QMenu* menu = button->dropMenu();
        int filled = 0;
        QObject::connect(menu, &QMenu::aboutToShow, menu, [&] {
            menu->clear();
            menu->addAction(QString("항목 %1").arg(++filled));
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, menu, &QMenu::close);
        watchdog.start(1500);
        button->setFocus();
        way.open(button);
        // Assistive technology's press clicks a moment later, as a click the user sees.
        (void)QTest::qWaitFor([&] { return menu->isVisible(); }, 1000);
        EXPECT_TRUE(menu->isVisible()) << "the menu was closed before the opening returned";
        EXPECT_TRUE(watchdog.isActive());
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), "항목 1") << "filled when it opens";
        EXPECT_FALSE(button->isDown()) << "the button does not stay pressed";
        watchdog.stop();
        menu->close();
        way.open(button);
        (void)QTest::qWaitFor([&] { return menu->isVisible(); }, 1000);
        EXPECT_EQ(filled, 2) << "filled afresh on each opening";
        menu->close();
    }
}

// A button that drops a menu says so with the style's arrow and makes room for it.
TEST_F(KitTest, AMenuButtonShowsItsArrowBesideTheWholeLabel) {
    MenuButton button;
    button.setText("열린 앱에서 고르기");
    QPushButton plain("열린 앱에서 고르기");
    EXPECT_GE(button.sizeHint().width(),
              plain.sizeHint().width() +
                  button.style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, &button));
    struct Probe : MenuButton {
        QStyleOptionButton option() const {
            QStyleOptionButton o;
            initStyleOption(&o);
            return o;
        }
    } probe;
    EXPECT_TRUE(probe.option().features & QStyleOptionButton::HasMenu);
}

// Where the first and last drawn pixels of a button's label (and arrow) lie, measured from
// its edges on the rendered button: the columns whose colour leaves the button's own fill.
struct LabelGaps {
    int left = -1, right = -1;
};
LabelGaps labelGaps(QWidget* button) {
    const QImage img = button->grab().toImage();
    const qreal ratio = img.devicePixelRatio();
    const int w = img.width();
    LabelGaps gaps;
    int first = w, last = -1;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y) {
        const QColor fill = img.pixelColor(static_cast<int>(4 * ratio), y);
        for (int x = static_cast<int>(4 * ratio); x < w - static_cast<int>(4 * ratio); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int diff = std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                             std::abs(c.blue() - fill.blue());
            if (diff < 90) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    if (last < 0) return gaps;
    gaps.left = static_cast<int>(first / ratio);
    gaps.right = static_cast<int>((w - 1 - last) / ratio);
    return gaps;
}

// The desktop's buttons keep their labels well clear of their borders; so do ours, at the
// size a layout gives them, in both looks, with long labels, a menu's arrow and the default.
TEST_F(KitTest, ButtonLabelsKeepClearOfTheirBorders) {
    constexpr int kClear = 12;
    struct Case {
        const char* label;
        bool menu;
        bool isDefault;
    };
    const Case cases[] = {
        {"30초 입어 보기", false, false},
        {"Check for Updates Now", false, false},
        {"커서에 적용", true, false},
        {"열린 앱에서 고르기", true, false},
        {"저장", false, true},
        {"업데이트 확인", false, true},
    };
    // The look is the application's: the tests after this one get theirs back.
    struct Restore {
        QPalette palette = QApplication::palette();
        QFont font = QApplication::font();
        ~Restore() {
            applyLook(std::nullopt);
            QApplication::setPalette(palette);
            QApplication::setFont(font);
        }
    } restore;
    for (auto scheme : {AppStore::ColorScheme::light, AppStore::ColorScheme::dark}) {
        applyLook(scheme);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            QWidget row;
            auto* h = new QHBoxLayout(&row);
            QPushButton* button = c.menu ? new MenuButton : new QPushButton;
            button->setText(QString::fromUtf8(c.label));
            button->setDefault(c.isDefault);
            h->addWidget(button);
            h->addStretch(1);
            row.resize(600, 60);
            row.show();
            QApplication::processEvents();
            EXPECT_EQ(button->width(), button->sizeHint().width());
            const LabelGaps gaps = labelGaps(button);
            ASSERT_GE(gaps.left, 0) << "nothing drawn";
            EXPECT_GE(gaps.left, kClear) << "on the left of " << button->width() << " px";
            EXPECT_GE(gaps.right, kClear) << "on the right of " << button->width() << " px";
        }
    }
}

// ---- skin art and its cache

class SkinArtTest : public lark::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        AppResources::setBundleForTesting(bundle.path());
        SkinImageCache::clear();
    }
    void TearDown() override {
        SkinImageCache::clear();
        UiTest::TearDown();
    }
    void writeImage(const QString& relative, const QImage& image) {
        const QString path = bundle.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(image.save(path));
    }
    static QImage checker() {
        QImage img(2, 2, QImage::Format_ARGB32);
        img.setPixel(0, 0, qRgb(255, 0, 0));
        img.setPixel(1, 0, qRgb(0, 0, 255));
        img.setPixel(0, 1, qRgb(0, 0, 255));
        img.setPixel(1, 1, qRgb(255, 0, 0));
        return img;
    }
    static QImage render(SkinArt& art, int size) {
        QImage out(size, size, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        QPainter p(&out);
        art.draw(p, QRectF(0, 0, size, size));
        return out;
    }
    QTemporaryDir bundle;
};

TEST_F(SkinArtTest, PathsFollowTheEnginesRuleForEveryState) {
    Skin withTable;
    withTable.asset = "skins/a/default.png";
    withTable.states = QMap<QString, Skin::StateAsset>{{"pointer", {"skins/a/hand.png", {}}}};
    Skin emptyTable;
    emptyTable.asset = "skins/b/default.png";
    emptyTable.states = QMap<QString, Skin::StateAsset>{};
    Skin noDefaultName;
    noDefaultName.asset = "skins/c/arrow.png";
    Skin nothing;
    const QString b = bundle.path() + "/";
    struct Row {
        const char* name;
        const Skin* skin;
        const char* state;
        std::optional<QString> path;
    } rows[] = {
        {"state table entry", &withTable, "pointer", b + "skins/a/hand.png"},
        {"state missing from table", &withTable, "wait", b + "skins/a/wait.png"},
        {"empty table", &emptyTable, "active", b + "skins/b/active.png"},
        {"no /default.png to replace", &noDefaultName, "wait", b + "skins/c/arrow.png"},
        {"no image at all", &nothing, "default", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(skinImagePath(*r.skin, r.state), r.path);
    }
}

TEST_F(SkinArtTest, AMissingFileShowsTheSymbolAndIsTriedAgainNextTime) {
    Skin skin;
    skin.name = "Heart";
    skin.asset = "skins/h/default.png";
    SkinArt art(skin, 48, "active");
    render(art, 48);
    EXPECT_FALSE(art.drewImage());
    EXPECT_EQ(SkinImageCache::reads(), 1);
    render(art, 48);
    EXPECT_EQ(SkinImageCache::reads(), 2) << "a failure is not remembered";

    writeImage("skins/h/active.png", checker());
    render(art, 48);
    EXPECT_TRUE(art.drewImage());
    render(art, 48);
    EXPECT_EQ(SkinImageCache::reads(), 3) << "the loaded image is served from the cache";
}

TEST_F(SkinArtTest, TheSymbolFallbackKeepsFifteenPercentClear) {
    Skin skin;
    skin.name = "Star";
    SkinArt art(skin, 48);
    const QImage img = render(art, 48);
    const int edge = 7; // 48 x 0.15 = 7.2
    for (int i = 0; i < 48; ++i)
        for (int j = 0; j < edge; ++j) {
            ASSERT_EQ(qAlpha(img.pixel(i, j)), 0) << i << "," << j;
            ASSERT_EQ(qAlpha(img.pixel(j, i)), 0) << j << "," << i;
            ASSERT_EQ(qAlpha(img.pixel(i, 47 - j)), 0);
            ASSERT_EQ(qAlpha(img.pixel(47 - j, i)), 0);
        }
    int inked = 0;
    for (int y = edge; y < 48 - edge; ++y)
        for (int x = edge; x < 48 - edge; ++x)
            inked += qAlpha(img.pixel(x, y)) > 0;
    EXPECT_GT(inked, 200);
}

TEST_F(SkinArtTest, PixelArtIsScaledWithoutSmoothingAndOtherArtWithIt) {
    writeImage("skins/p/default.png", checker());
    Skin skin;
    skin.asset = "skins/p/default.png";
    auto blended = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                n += !(c == qRgb(255, 0, 0) || c == qRgb(0, 0, 255));
            }
        return n;
    };
    skin.isPixel = true;
    SkinArt pixel(skin, 48);
    EXPECT_EQ(blended(render(pixel, 48)), 0);
    skin.isPixel.reset();
    SkinArt smooth(skin, 48);
    EXPECT_GT(blended(render(smooth, 48)), 0);
}

TEST_F(SkinArtTest, TheCacheHoldsThreeHundredSixtyImagesAndReadsAnEvictedOneAgain) {
    const int files = SkinImageCache::kMaxImages + 20;
    for (int i = 0; i < files; ++i)
        writeImage(QString("many/%1.png").arg(i), checker());
    for (int i = 0; i < files; ++i)
        ASSERT_FALSE(
            SkinImageCache::image(bundle.path() + QString("/many/%1.png").arg(i)).isNull());
    EXPECT_EQ(SkinImageCache::count(), SkinImageCache::kMaxImages);
    const int before = SkinImageCache::reads();
    SkinImageCache::image(bundle.path() + "/many/0.png");
    EXPECT_EQ(SkinImageCache::reads(), before + 1) << "the first image was evicted";
    SkinImageCache::image(bundle.path() + QString("/many/%1.png").arg(files - 1));
    EXPECT_EQ(SkinImageCache::reads(), before + 1) << "a recent one is still held";
}

TEST_F(SkinArtTest, TheAccessibleNameIsTheSkinsNameInTheInterfaceLanguage) {
    makeStore();
    Skin skin;
    skin.name = "Moon";
    skin.nameKo = "달";
    EXPECT_EQ(SkinArt(skin, 26).accessibleName(), "달");
    setLanguage("en");
    EXPECT_EQ(SkinArt(skin, 26).accessibleName(), "Moon") << "no English name: the plain name";
    skin.nameEn = "Luna";
    EXPECT_EQ(SkinArt(skin, 26).accessibleName(), "Luna");
}

TEST(TextsTest, HangulIsFoundInEveryKoreanBlockAndNowhereElse) {
    EXPECT_TRUE(containsHangul("Cursor 커서"));
    EXPECT_TRUE(containsHangul(QString(QChar(0x1100))));
    EXPECT_TRUE(containsHangul(QString(QChar(0x3131))));
    EXPECT_FALSE(containsHangul("Larkspindle · Preview Ctrl+Alt+N 日本"));
}

} // namespace

namespace {

class WidgetTickerTest : public lark::test::UiTest {};

TEST_F(WidgetTickerTest, TicksOnTheVirtualClockAndStopsWithItsWidget) {
    int ticks = 0;
    int onceRuns = 0;
    auto* page = new QWidget;
    auto* ticker = new WidgetTicker(page);
    auto* later = new WidgetTicker(page);
    ticker->start(0.5, [&] { ++ticks; });
    later->once(2.0, [&] { ++onceRuns; });
    desk.advance(1.6);
    EXPECT_EQ(ticks, 3);
    delete page; // the user left the page
    desk.advance(3.0);
    EXPECT_EQ(ticks, 3) << "no tick after the widget is gone";
    EXPECT_EQ(onceRuns, 0);
}

} // namespace
