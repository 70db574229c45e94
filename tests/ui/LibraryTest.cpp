// The skin library page and the skin detail sheet on the real store and the real catalogue,
// opened through the main window as the user opens them.
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/Controls.h"
#include "ui/MainWindow.h"
#include "ui/pages/LibraryPage.h"
#include "ui/pages/SkinDetail.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

QList<int> tileIds(const SkinsPage& page) {
    QList<int> out;
    for (const SkinTile* t : page.grid()->tiles())
        out << t->skin().id;
    return out;
}

// Every text the widgets under `root` show and that the user can see.
QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        out << w->toolTip() << w->accessibleName();
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                out << c->itemText(i);
    }
    out.removeAll(QString());
    return out;
}

class LibraryTest : public lark::test::UiTest {
protected:
    SkinsPage& openLibrary() {
        makeShell();
        shell->openMain();
        window = shell->mainWindow();
        store->setPage(AppPage::library);
        auto* page = qobject_cast<SkinsPage*>(window->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    template <class T = QWidget> T* onPage(const char* name) {
        return find<T>(window->page(), QString::fromLatin1(name));
    }
    void pick(const char* picker, const QString& value) {
        auto* p = onPage<Picker>(picker);
        ASSERT_NE(p, nullptr) << picker;
        const int index = p->findData(value);
        ASSERT_GE(index, 0) << value.toStdString();
        p->setCurrentIndex(index);
        emit p->activated(index);
    }
    void search(const QString& text) {
        auto* field = onPage<QLineEdit>("library.search");
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    SkinTile* tile(SkinsPage& page, int skinId) {
        for (SkinTile* t : page.grid()->tiles())
            if (t->skin().id == skinId) return t;
        return nullptr;
    }
    MainWindow* window = nullptr;
};

TEST_F(LibraryTest, TheFiltersNarrowTheGridAndTheCountAlwaysMatchesTheTiles) {
    SkinsPage& page = openLibrary();
    struct Row {
        const char* name;
        QString search, collection, form;
        QList<int> expected;
    } rows[] = {
        {"the whole catalogue", "", "전체", "전체", {}},
        {"a collection", "", "icons", "전체", {11, 12, 13, 14}},
        {"a collection and a form", "", "basic", "아이콘형", {6}},
        {"a search in capitals", "MINT", "전체", "전체", {9}},
        {"a search that the collection hides", "mint", "ai", "전체", {}},
        {"a search of blanks is searched as typed", "  ", "전체", "전체", {}},
        {"arrows among AI cursors by a tag",
         "agent",
         "ai",
         "화살표형",
         {21, 22, 23, 24, 25, 26, 27, 28, 29}},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.expected.isEmpty() && r.search.isEmpty()) {
            for (const Skin& s : store->skins())
                r.expected << s.id;
        }
        search(r.search);
        pick("library.collection", r.collection);
        pick("library.form", r.form);
        EXPECT_EQ(tileIds(page), r.expected);
        EXPECT_EQ(page.countLabel()->text(), QString("보관함 · %1개").arg(r.expected.size()));
        auto* empty = onPage<QLabel>("library.empty");
        EXPECT_EQ(empty->isVisibleTo(&page), r.expected.isEmpty());
        EXPECT_EQ(page.grid()->isVisibleTo(&page), !r.expected.isEmpty());
        if (r.expected.isEmpty()) {
            EXPECT_EQ(empty->text(), "일치하는 스킨이 없습니다.");
        }
    }
}

TEST_F(LibraryTest, NameOrderUsesTheNamesOfTheInterfaceLanguage) {
    SkinsPage& page = openLibrary();
    const QList<int> catalogue = tileIds(page);
    setLanguage("en");
    pick("library.sort", "이름순");
    // AI Amber, AI Coral, AI Indigo, AI Lime, AI Rose, AI Sky, AI Slate, AI Teal, AI Violet,
    // Classic, Cloud, Grape, Heart, High contrast, Mint, Moon, Ocean, Outline, Pixel arrow,
    // Rounded, Slim, Soft hand, Star, Sunset.
    EXPECT_EQ(tileIds(page), (QList<int>{22, 21, 26, 23, 28, 25, 29, 24, 27, 1, 14, 10,
                                         12, 5,  9,  13, 7,  2,  15, 3,  4,  6, 11, 8}));
    EXPECT_EQ(onPage<Picker>("library.sort")->currentText(), "Name");

    // Back in Korean the same choice orders by the Korean names.
    setLanguage("ko");
    QStringList names;
    for (const SkinTile* t : page.grid()->tiles())
        names << t->skin().displayName();
    EXPECT_EQ(names.mid(0, 5), (QStringList{"고대비", "구름", "노을", "달", "둥근 화살표"}));
    EXPECT_EQ(names.last(), "AI 틸");

    pick("library.sort", "추천순");
    EXPECT_EQ(tileIds(page), catalogue);
}

TEST_F(LibraryTest, AHoveredTileStepsThroughTheStatesOnTheVirtualClock) {
    SkinsPage& page = openLibrary();
    SkinTile* t = tile(page, 1);
    ASSERT_NE(t, nullptr);
    auto enter = [&] {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(t, &e);
    };
    auto leave = [&] {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(t, &e);
    };
    double now = 0;
    auto at = [&](double seconds) {
        desk.advance(seconds - now);
        now = seconds;
        return t->shownState();
    };

    EXPECT_EQ(t->shownState(), "default");
    enter();
    struct Step {
        double seconds;
        const char* state;
    } steps[] = {{0.69, "default"}, {0.71, "pointer"}, {1.39, "pointer"},
                 {1.41, "active"},  {2.09, "active"},  {2.11, "wait"},
                 {2.79, "wait"},    {2.81, "default"}, {3.51, "pointer"}};
    for (const Step& s : steps)
        EXPECT_EQ(at(s.seconds), s.state) << s.seconds << " s";

    leave();
    EXPECT_EQ(t->shownState(), "default") << "leaving shows the resting state at once";
    EXPECT_EQ(at(6.0), "default") << "no step while the pointer is away";

    // Coming back counts afresh from the arrival.
    enter();
    EXPECT_EQ(at(6.69), "default");
    EXPECT_EQ(at(6.71), "pointer");
    leave();
}

TEST_F(LibraryTest, ATileClickOpensTheSkinsDetailSheet) {
    SkinsPage& page = openLibrary();
    SkinTile* t = tile(page, 7);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->toolTip(), "오션 상세 보기");
    EXPECT_EQ(t->accessibleName(), "오션, 컬러 팔레트");
    QTest::mouseClick(t, Qt::LeftButton);
    ASSERT_TRUE(store->selectedSkin());
    EXPECT_EQ(store->selectedSkin()->id, 7);
    auto* sheet = qobject_cast<SkinDetail*>(window->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->skin().id, 7);
    EXPECT_EQ(sheet->size(), QSize(600, 630));
    EXPECT_EQ(find<QLabel>(sheet, "detail.name")->text(), "오션");
    EXPECT_EQ(find<QLabel>(sheet, "detail.collection")->text(), "컬러 팔레트");
}

TEST_F(LibraryTest, TheGridFitsColumnsOf124To176PixelsAndCentresThem) {
    makeStore();
    // A grid of its own, shown, so each resize lays the tiles out at once.
    SkinGrid grid;
    QList<SkinTile*> made;
    for (int i = 0; i < 10; ++i)
        made << new SkinTile(*store, store->skins()[i]);
    grid.setTiles(made);
    grid.show();
    struct Row {
        int width, columns, tileWidth, left;
    } rows[] = {
        {124, 1, 124, 0},  // one narrow column
        {200, 1, 176, 12}, // a column never grows past 176, the rest is shared at both sides
        {272, 2, 130, 0},  // two fit from 124 * 2 + 12
        {560, 4, 131, 0},  // (560 - 3 * 12) / 4
        {1000, 7, 132, 2}, // (1000 - 6 * 12) / 7, the 4 pixels left over shared
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        grid.resize(r.width, grid.heightForWidth(r.width));
        const QList<SkinTile*>& tiles = grid.tiles();
        ASSERT_GE(tiles.size(), r.columns + 1);
        EXPECT_EQ(tiles[0]->geometry().left(), r.left);
        EXPECT_EQ(tiles[0]->width(), r.tileWidth);
        // The first tile of the second row sits under the first, 16 lower.
        EXPECT_EQ(tiles[r.columns]->geometry().left(), r.left);
        EXPECT_EQ(tiles[r.columns]->geometry().top(), tiles[0]->geometry().bottom() + 1 + 16);
        if (r.columns > 1) {
            EXPECT_EQ(tiles[1]->geometry().left(), r.left + r.tileWidth + 12);
        }
        const int rowsNeeded = (static_cast<int>(tiles.size()) + r.columns - 1) / r.columns;
        EXPECT_EQ(grid.heightForWidth(r.width),
                  8 + rowsNeeded * tiles[0]->height() + (rowsNeeded - 1) * 16 + 8);
    }
}

TEST_F(LibraryTest, ThePageFollowsTheLanguageAndShowsNoKoreanInEnglish) {
    SkinsPage& page = openLibrary();
    pick("library.collection", "palette");
    setLanguage("en");
    EXPECT_EQ(page.countLabel()->text(), "Library · 4");
    EXPECT_EQ(onPage<Picker>("library.collection")->currentText(), "Colour palette");
    EXPECT_EQ(tileIds(page), (QList<int>{7, 8, 9, 10})) << "the filters outlive the switch";
    EXPECT_EQ(tile(page, 7)->accessibleName(), "Ocean, Colour palette");
    const QStringList texts = shownTexts(&page);
    EXPECT_TRUE(texts.contains("Choose a skin, then pick the cursor to apply it to."));
    for (const QString& text : texts)
        EXPECT_FALSE(containsHangul(text)) << text.toStdString();
}

// ---- the detail sheet

class SkinDetailTest : public lark::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        makeShell();
        shell->openMain();
        window = shell->mainWindow();
    }
    SkinDetail* openDetail(int skinId) {
        store->setSelectedSkin(store->skin(skinId));
        auto* sheet = qobject_cast<SkinDetail*>(window->sheet());
        EXPECT_NE(sheet, nullptr);
        EXPECT_EQ(sheet ? sheet->skin().id : 0, skinId);
        return sheet;
    }
    // The state buttons' previews and then the three size previews.
    static QList<SkinHotspotPreview*> previews(SkinDetail* sheet) {
        QList<SkinHotspotPreview*> out;
        for (const auto& [state, label] : SkinDetail::stateNames())
            out << find<QWidget>(sheet, "detail.state." + state)->findChild<SkinHotspotPreview*>();
        for (SkinHotspotPreview* p : sheet->findChildren<SkinHotspotPreview*>())
            if (p->imageSize() != 88) out << p;
        return out;
    }
    // Where the marker widget is drawn, from the top-left corner of the image.
    static QPointF drawnMarker(SkinHotspotPreview* p) {
        return QRectF(p->marker()->geometry()).center() - QPointF(p->art()->pos());
    }
    MainWindow* window = nullptr;
};

TEST_F(SkinDetailTest, PickingAStateShowsItInTheHeaderAndAtEverySize) {
    SkinDetail* sheet = openDetail(1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(find<QLabel>(sheet, "detail.description")->text(),
              "흰 테두리를 두른 검은 기본 화살표입니다.");
    auto* header = find<SkinArt>(sheet, "detail.headerArt");
    auto check = [&](const QString& chosen) {
        SCOPED_TRACE(chosen.toStdString());
        EXPECT_EQ(sheet->selectedState(), chosen);
        EXPECT_EQ(header->state(), chosen);
        const QList<SkinHotspotPreview*> all = previews(sheet);
        ASSERT_EQ(all.size(), 7);
        for (int i = 0; i < 4; ++i) {
            const QString state = SkinDetail::stateNames()[i].first;
            EXPECT_EQ(all[i]->state(), state) << "each button keeps its own state";
            auto* button = find<QAbstractButton>(sheet, "detail.state." + state);
            EXPECT_EQ(button->isChecked(), state == chosen);
            EXPECT_EQ(find<QWidget>(button, "detail.state.check")->isVisibleTo(sheet),
                      state == chosen);
        }
        for (int i = 4; i < 7; ++i)
            EXPECT_EQ(all[i]->state(), chosen);
    };
    check("default");
    auto* click3 = find<QAbstractButton>(sheet, "detail.state.active");
    EXPECT_EQ(click3->accessibleName(), "클릭 상태 선택");
    QTest::mouseClick(click3, Qt::LeftButton);
    check("active");
    QTest::mouseClick(click3, Qt::LeftButton);
    check("active"); // pressing the chosen state again keeps it
    QTest::mouseClick(find<QAbstractButton>(sheet, "detail.state.wait"), Qt::LeftButton);
    check("wait");
    QList<int> sizes;
    for (int i = 4; i < 7; ++i)
        sizes << previews(sheet)[i]->imageSize();
    EXPECT_EQ(sizes, (QList<int>{32, 48, 64}));
    EXPECT_EQ(find<QLabel>(sheet, "detail.size.48")->text(), "48px");
}

TEST_F(SkinDetailTest, TheClickPointMarkerSitsOnTheStoredHotspotScaledToEachSize) {
    // Pixel arrow: default (24, 8), pointer (64, 8), active (24, 8), wait (64, 68) in 128.
    SkinDetail* sheet = openDetail(15);
    ASSERT_NE(sheet, nullptr);
    for (SkinHotspotPreview* p : previews(sheet)) {
        EXPECT_FALSE(p->marker()->isVisibleTo(sheet)) << "no marker until asked for";
        EXPECT_EQ(p->markerCenter(), std::nullopt);
    }
    auto* toggle = find<QCheckBox>(sheet, "detail.showHotspot");
    EXPECT_EQ(toggle->text(), "클릭 기준점");
    toggle->click();

    const QPointF onButtons[] = {{16.5, 5.5}, {44, 5.5}, {16.5, 5.5}, {44, 46.75}};
    QList<SkinHotspotPreview*> all = previews(sheet);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(all[i]->state().toStdString());
        ASSERT_TRUE(all[i]->marker()->isVisibleTo(sheet));
        EXPECT_EQ(all[i]->markerCenter(), onButtons[i]);
        // The widget is placed on whole pixels: within half a pixel of the point.
        EXPECT_NEAR(drawnMarker(all[i]).x(), onButtons[i].x(), 0.5);
        EXPECT_NEAR(drawnMarker(all[i]).y(), onButtons[i].y(), 0.5);
        EXPECT_EQ(all[i]->marker()->accessibleName(), "클릭 기준점");
    }

    QTest::mouseClick(find<QAbstractButton>(sheet, "detail.state.pointer"), Qt::LeftButton);
    const QPointF atSizes[] = {{16, 2}, {24, 3}, {32, 4}};
    for (int i = 0; i < 3; ++i) {
        SkinHotspotPreview* p = all[4 + i];
        SCOPED_TRACE(p->imageSize());
        EXPECT_EQ(p->markerCenter(), atSizes[i]);
        EXPECT_EQ(drawnMarker(p), atSizes[i]);
    }

    toggle->click();
    for (SkinHotspotPreview* p : previews(sheet))
        EXPECT_FALSE(p->marker()->isVisibleTo(sheet));
}

TEST_F(SkinDetailTest, AStateWithoutAStoredHotspotHasNoMarker) {
    struct Row {
        int skin;
        QList<bool> markers; // default, pointer, active, wait
    } rows[] = {
        {2, {false, false, false, false}}, // an empty map of states
        {10, {true, true, true, false}},   // no wait entry
        {13, {true, true, true, false}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.skin);
        SkinDetail* sheet = openDetail(r.skin);
        ASSERT_NE(sheet, nullptr);
        find<QCheckBox>(sheet, "detail.showHotspot")->click();
        const QList<SkinHotspotPreview*> all = previews(sheet);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(all[i]->marker()->isVisibleTo(sheet), r.markers[i]) << i;
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_EQ(window->sheet(), nullptr);
    }
}

TEST_F(SkinDetailTest, TheBackgroundChoicePaintsEveryPreviewTile) {
    SkinDetail* sheet = openDetail(1);
    ASSERT_NE(sheet, nullptr);
    auto* picker = find<Picker>(sheet, "detail.background");
    const QList<PreviewSurface*> surfaces = sheet->findChildren<PreviewSurface*>();
    ASSERT_EQ(surfaces.size(), 7);
    struct Row {
        QString choice;
        QColor color;
    } rows[] = {
        {"밝게", QColor(Qt::white)},
        {"어둡게", QColor::fromRgbF(0.16f, 0.16f, 0.16f)},
        {"시스템", sheet->palette().color(QPalette::Base)},
    };
    EXPECT_EQ(picker->currentValue(), "시스템");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.choice.toStdString());
        const int index = picker->findData(r.choice);
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        for (PreviewSurface* s : surfaces)
            EXPECT_EQ(s->color(), r.color);
    }
    // The header picture stands on the sheet itself.
    EXPECT_EQ(find<QWidget>(sheet, "detail.headerArt")->parentWidget(), sheet);

    // "시스템" follows a change of look while the sheet shows.
    for (const char* theme : {"다크", "라이트"}) {
        SCOPED_TRACE(theme);
        const QColor before = surfaces[0]->color();
        Preferences p = store->preferences();
        p.theme = QString::fromUtf8(theme);
        store->setPreferences(p);
        QCoreApplication::processEvents(); // the new palette reaches the widgets
        EXPECT_NE(surfaces[0]->color(), before);
        for (PreviewSurface* s : surfaces)
            EXPECT_EQ(s->color(), sheet->palette().color(QPalette::Base));
    }
}

TEST_F(SkinDetailTest, TheTryOnRowFollowsTheStoresCountdownForThisSkinOnly) {
    SkinDetail* sheet = openDetail(1);
    ASSERT_NE(sheet, nullptr);
    auto* row = find<QWidget>(sheet, "detail.tryOnRow");
    auto* text = find<QLabel>(sheet, "detail.tryOnText");
    auto* bar = find<QProgressBar>(sheet, "detail.tryOnProgress");
    EXPECT_FALSE(row->isVisibleTo(sheet));

    click(find<QPushButton>(sheet, "detail.tryOn"));
    EXPECT_EQ(window->sheet(), sheet) << "trying on keeps the sheet open";
    ASSERT_TRUE(store->previewSkin());
    EXPECT_EQ(store->previewSkin()->id, 1);
    EXPECT_TRUE(row->isVisibleTo(sheet));
    EXPECT_EQ(text->text(), "입어 보는 중 · 30초");
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(bar->maximum(), 30);
    desk.advance(1.0);
    EXPECT_EQ(text->text(), "입어 보는 중 · 29초");
    EXPECT_EQ(bar->value(), 29);

    // Another skin's try-on hides this row; this skin's own starts at 30 again.
    store->beginPreview(store->skin(2));
    EXPECT_FALSE(row->isVisibleTo(sheet));
    desk.advance(5.0);
    click(find<QPushButton>(sheet, "detail.tryOn"));
    EXPECT_TRUE(row->isVisibleTo(sheet));
    EXPECT_EQ(text->text(), "입어 보는 중 · 30초");

    desk.advance(30.0);
    EXPECT_FALSE(row->isVisibleTo(sheet)) << "the countdown's end hides the row";
    EXPECT_FALSE(store->previewSkin());

    click(find<QPushButton>(sheet, "detail.tryOn"));
    click(find<QPushButton>(sheet, "detail.tryOnStop"));
    EXPECT_FALSE(store->previewSkin());
    EXPECT_FALSE(row->isVisibleTo(sheet));
}

// The try-on row lies below the sheet's fold: starting a try-on scrolls it into view, and the
// countdown's ticks leave the user's own scrolling alone afterwards.
TEST_F(SkinDetailTest, StartingATryOnBringsItsRowIntoView) {
    SkinDetail* sheet = openDetail(15);
    ASSERT_NE(sheet, nullptr);
    auto* scroll = find<QScrollArea>(sheet, "detail.scroll");
    auto* row = find<QWidget>(sheet, "detail.tryOnRow");
    QScrollBar* bar = scroll->verticalScrollBar();
    const auto inView = [&] {
        const QRect r(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
        return row->isVisible() && scroll->viewport()->rect().contains(r);
    };
    for (int round = 0; round < 2; ++round) { // a second try-on, after the first ended
        SCOPED_TRACE(round);
        bar->setValue(0);
        click(find<QPushButton>(sheet, "detail.tryOn"));
        QApplication::processEvents();
        ASSERT_GT(bar->maximum(), 0) << "the row is below the fold of the sheet";
        EXPECT_GT(bar->value(), 0);
        EXPECT_TRUE(inView());

        bar->setValue(0); // the user scrolls back up to look at the states
        desk.advance(1.0);
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), 0) << "a tick does not scroll";
        EXPECT_FALSE(inView());
        store->stopPreview();
    }
}

TEST_F(SkinDetailTest, ARunningTryOnOfOneSkinShowsNoRowOnAnothersSheet) {
    SkinDetail* first = openDetail(1);
    ASSERT_NE(first, nullptr);
    click(find<QPushButton>(first, "detail.tryOn"));
    QTest::keyClick(first, Qt::Key_Escape);
    ASSERT_EQ(window->sheet(), nullptr);
    ASSERT_TRUE(store->previewSkin()) << "closing the sheet does not end the try-on";

    SkinDetail* second = openDetail(7);
    ASSERT_NE(second, nullptr);
    auto* row = find<QWidget>(second, "detail.tryOnRow");
    EXPECT_FALSE(row->isVisibleTo(second));
    desk.advance(3.0);
    click(find<QPushButton>(second, "detail.tryOn"));
    EXPECT_EQ(store->previewSkin()->id, 7);
    EXPECT_TRUE(row->isVisibleTo(second));
    EXPECT_EQ(find<QLabel>(second, "detail.tryOnText")->text(), "입어 보는 중 · 30초");
}

TEST_F(SkinDetailTest, ApplyingSetsTheChosenSlotsSkinToastsAndCloses) {
    setSlotCount(3);
    store->setActiveID(store->cursors()[0].id);
    for (int slot : {1, 0}) { // another slot, then the active one
        SCOPED_TRACE(slot);
        const QList<CursorSlot> before = store->cursors();
        SkinDetail* sheet = openDetail(12);
        ASSERT_NE(sheet, nullptr);
        click(find<QPushButton>(sheet, "detail.tryOn"));
        QMenu* menu = sheet->applyMenu();
        QStringList labels;
        for (QAction* a : menu->actions())
            labels << a->text();
        EXPECT_EQ(labels, (QStringList{"커서 1", "커서 2", "커서 3"}));

        menu->actions()[slot]->trigger();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(store->cursors()[i].skinID, i == slot ? 12 : before[i].skinID) << i;
        EXPECT_EQ(store->toastText(), QString("커서 %1에 하트을 적용했어요.").arg(slot + 1));
        EXPECT_FALSE(store->previewSkin()) << "applying ends the try-on";
        EXPECT_EQ(window->sheet(), nullptr);
        EXPECT_FALSE(store->selectedSkin());
        store->setCursors(before);
    }
}

// A menu hides an "&" as the mark of a shortcut key: a cursor named with one is listed under
// its own name, not as another ("Sett&ings" as "Settings").
TEST_F(SkinDetailTest, TheApplyMenuListsNamesWithAnAmpersandAsTheyAre) {
    // What a menu shows of an item's text: "&&" is an "&", a lone "&" marks the next letter.
    auto shown = [](const QString& text) {
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '&' && i + 1 < text.size())
                ++i;
            else if (text[i] == '&')
                continue;
            out += text[i];
        }
        return out;
    };
    const QStringList names = {"Sett&ings", "Tom & Jerry", "&&&", "끝&"};
    setSlotCount(static_cast<int>(names.size()));
    QList<CursorSlot> named = store->cursors();
    for (qsizetype i = 0; i < names.size(); ++i) {
        named[i].name = names[i];
        named[i].defaultNameKey.reset();
        named[i].defaultNameNumber.reset();
    }
    store->setCursors(named);
    SkinDetail* sheet = openDetail(12);
    ASSERT_NE(sheet, nullptr);
    click(find<QPushButton>(sheet, "detail.tryOn"));
    QStringList listed;
    for (QAction* a : sheet->applyMenu()->actions())
        listed << shown(a->text());
    EXPECT_EQ(listed, names);
    sheet->applyMenu()->actions()[0]->trigger();
    EXPECT_EQ(store->cursors()[0].skinID, 12) << "the item applies to the cursor it names";
}

TEST_F(SkinDetailTest, EscapeAndCloseChangeNothing) {
    setSlotCount(2);
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "닫기");
        SkinDetail* sheet = openDetail(3);
        ASSERT_NE(sheet, nullptr);
        click(find<QPushButton>(sheet, "detail.tryOn"));
        QTest::mouseClick(find<QAbstractButton>(sheet, "detail.state.wait"), Qt::LeftButton);
        find<QCheckBox>(sheet, "detail.showHotspot")->click();
        const QList<CursorSlot> cursors = store->cursors();
        const int pushesBefore = pushes;
        const auto toast = store->toast();
        if (escape)
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            click(find<QPushButton>(sheet, "detail.close"));
        EXPECT_EQ(window->sheet(), nullptr);
        EXPECT_EQ(store->cursors(), cursors);
        EXPECT_EQ(pushes, pushesBefore);
        EXPECT_EQ(store->toast(), toast);
        ASSERT_TRUE(store->previewSkin());
        EXPECT_EQ(store->previewSkin()->id, 3) << "the try-on goes on";
        store->stopPreview();
    }
}

TEST_F(SkinDetailTest, TheSheetFollowsTheLanguageAndShowsNoKoreanInEnglish) {
    setSlotCount(2);
    SkinDetail* sheet = openDetail(15);
    ASSERT_NE(sheet, nullptr);
    click(find<QPushButton>(sheet, "detail.tryOn"));
    find<QCheckBox>(sheet, "detail.showHotspot")->click();
    setLanguage("en");
    EXPECT_EQ(find<QLabel>(sheet, "detail.name")->text(), "Pixel arrow");
    EXPECT_EQ(find<QLabel>(sheet, "detail.tryOnText")->text(), "Trying on · 30s");
    EXPECT_EQ(find<QAbstractButton>(sheet, "detail.state.pointer")->accessibleName(),
              "Select the Hover state");
    QStringList texts = shownTexts(sheet);
    for (QAction* a : sheet->applyMenu()->actions())
        texts << a->text();
    EXPECT_TRUE(texts.contains("Cursor 2"));
    for (const QString& text : texts)
        EXPECT_FALSE(containsHangul(text)) << text.toStdString();

    sheet->applyMenu()->actions()[1]->trigger();
    EXPECT_EQ(store->toastText(), "Applied Pixel arrow to Cursor 2.");
}

} // namespace
