// The displays page on the real store: the map's scale and tiles for several arrangements,
// the badges of pinned cursors, the per-cursor pickers (by slot id, whatever a pull does to
// the list meanwhile), the one-cursor-per-display action with the real engine, and the page
// in both languages.
#include <QLabel>
#include <QPushButton>

#include "core/AppDelegateFixture.h"
#include "core/StoreSnapshot.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/pages/DisplaysPage.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

Screens::Display display(double x, double y, double w, double h, const char* name) {
    static uint32_t next = 1;
    Screens::Display d;
    d.id = next++;
    d.uuid = QStringLiteral("D") + QString::number(d.id);
    d.bounds = {x, y, w, h};
    d.name = QString::fromUtf8(name);
    return d;
}

void expectRect(const QRectF& got, const QRectF& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.x(), want.x(), 1e-3);
    EXPECT_NEAR(got.y(), want.y(), 1e-3);
    EXPECT_NEAR(got.width(), want.width(), 1e-3);
    EXPECT_NEAR(got.height(), want.height(), 1e-3);
}

// ---- the map's arithmetic

TEST(DisplayMapLayout, ScalesTheArrangementIntoTheMapWithItsMarginsAndInsetsEveryTile) {
    struct Tile {
        QRectF area;
        QRectF frame;
        QString label;
    };
    struct Row {
        const char* name;
        QSizeF size;
        std::vector<Screens::Display> displays;
        std::vector<EngineBridge::DisplayOption> options;
        double scale;
        std::vector<Tile> tiles;
    };
    const double wide = 380.0 / 2880; // two side by side: the width limits
    const double tall = 160.0 / 1800; // two stacked: the height limits
    const Row rows[] = {
        {"one 1440x900 in 400x190: the height limits, 5 above",
         {400, 190},
         {display(0, 0, 1440, 900, "Studio")},
         {{"Studio", "D"}},
         160.0 / 900,
         {{{72, 5, 256, 160}, {74, 7, 252, 156}, "Studio"}}},
        {"two side by side: 10 left and right, centred in the 170 above the labels",
         {400, 190},
         {display(0, 0, 1440, 900, "A"), display(1440, 0, 1440, 900, "B")},
         {{"A", "a"}, {"B", "b"}},
         wide,
         {{{10, (170 - 900 * wide) / 2, 190, 900 * wide},
           {12, (170 - 900 * wide) / 2 + 2, 186, 900 * wide - 4},
           "A"},
          {{200, (170 - 900 * wide) / 2, 190, 900 * wide},
           {202, (170 - 900 * wide) / 2 + 2, 186, 900 * wide - 4},
           "B"}}},
        {"stacked, the upper one left of the lower one's edge",
         {400, 190},
         {display(-200, -900, 1440, 900, "Top"), display(0, 0, 1440, 900, "Bottom")},
         {{"Top", "t"}, {"Bottom", "b"}},
         tall,
         {{{(400 - 1640 * tall) / 2, 5, 1440 * tall, 80},
           {(400 - 1640 * tall) / 2 + 2, 7, 1440 * tall - 4, 76},
           "Top"},
          {{(400 - 1640 * tall) / 2 + 200 * tall, 85, 1440 * tall, 80},
           {(400 - 1640 * tall) / 2 + 200 * tall + 2, 87, 1440 * tall - 4, 76},
           "Bottom"}}},
        {"a tiny display still gets a 10 x 10 tile; no option names it, so its own name does",
         {400, 190},
         {display(0, 0, 1440, 900, "Big"), display(1440, 0, 8, 8, "Tiny")},
         {{"Big", "b"}},
         160.0 / 900,
         {{{(400 - 1448 * 160.0 / 900) / 2, 5, 256, 160},
           {(400 - 1448 * 160.0 / 900) / 2 + 2, 7, 252, 156},
           "Big"},
          {{(400 - 1448 * 160.0 / 900) / 2 + 256, 5, 8 * 160.0 / 900, 8 * 160.0 / 900},
           {(400 - 1448 * 160.0 / 900) / 2 + 258, 7, 10, 10},
           "Tiny"}}},
        {"no display: nothing drawn", {400, 190}, {}, {}, 1.0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const MapLayout got = layoutDisplayMap(r.size, r.displays, r.options);
        EXPECT_NEAR(got.scale, r.scale, 1e-9);
        ASSERT_EQ(got.tiles.size(), r.tiles.size());
        for (size_t i = 0; i < r.tiles.size(); ++i) {
            expectRect(got.tiles[i].area, r.tiles[i].area, "area");
            expectRect(got.tiles[i].frame, r.tiles[i].frame, "frame");
            EXPECT_EQ(got.tiles[i].label, r.tiles[i].label);
        }
    }
    EXPECT_NEAR(layoutDisplayMap({400, 190}, rows[0].displays, {}).scale, 0.1778, 5e-5);
}

TEST(DisplayMapLayout, DegenerateArrangementsAndTinyMapsGiveFiniteTiles) {
    const std::vector<std::pair<QSizeF, std::vector<Screens::Display>>> rows = {
        {{400, 190}, {display(0, 0, 0, 0, "Zero")}},
        {{400, 190}, {display(0, 0, 1440, 0, "Flat")}},
        {{5, 5}, {display(0, 0, 1440, 900, "Map smaller than its margins")}},
    };
    for (const auto& [size, displays] : rows) {
        SCOPED_TRACE(displays[0].name.toStdString());
        const MapLayout got = layoutDisplayMap(size, displays, {});
        EXPECT_TRUE(std::isfinite(got.scale));
        EXPECT_GE(got.scale, 0);
        ASSERT_EQ(got.tiles.size(), 1u);
        const QRectF f = got.tiles[0].frame;
        EXPECT_TRUE(std::isfinite(f.x()) && std::isfinite(f.y()));
        EXPECT_GE(f.width(), 10);
        EXPECT_GE(f.height(), 10);
    }
}

// ---- the page on the real store

class DisplaysTest : public lark::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Screens::invalidateDisplays();
    }
    void TearDown() override {
        page.reset();
        UiTest::TearDown();
        Screens::invalidateDisplays();
    }
    // Displays as the engine sees them and the labels a pull copies into the store.
    void setDisplays(const std::vector<sim::DisplaySpec>& specs) {
        desk.setDisplays(specs);
        Screens::invalidateDisplays();
        QStringList labels;
        for (const auto& o : EngineBridge::displayOptions())
            labels << o.label;
        store->setDisplayLabels(labels);
    }
    void twoDisplays() {
        setDisplays(
            {{1, {0, 0, 1440, 900}, "U1", "Studio"}, {2, {1440, 0, 1920, 1080}, "U2", "DELL"}});
    }
    CursorSlot slot(const char* name, const char* display, qint64 color = 0, qint64 skin = 1) {
        CursorSlot s = AppStore::defaultSlot();
        s.name = QString::fromUtf8(name);
        s.defaultNameKey.reset();
        s.defaultNameNumber.reset();
        s.display = QString::fromUtf8(display);
        s.colorIndex = color;
        s.skinID = skin;
        return s;
    }
    DisplaysPage& open() {
        page = std::make_unique<DisplaysPage>(*store);
        page->resize(700, 640);
        page->show();
        return *page;
    }
    MapTileView* tile(const QString& label) {
        for (MapTileView* t : page->map()->tiles())
            if (t->label() == label) return t;
        return nullptr;
    }
    QList<QUuid> badgeIDs(const QString& label) {
        QList<QUuid> out;
        if (MapTileView* t = tile(label))
            for (MapBadge* b : t->badges())
                out << b->slotID();
        return out;
    }
    int allBadges() { return page->map()->findChildren<MapBadge*>().size(); }
    QString displayOf(const QUuid& id) {
        for (const CursorSlot& s : store->cursors())
            if (s.id == id) return s.display;
        return "<gone>";
    }
    static void pick(Picker* p, const QString& value) {
        ASSERT_NE(p, nullptr);
        const int i = p->findData(value);
        ASSERT_GE(i, 0) << value.toStdString();
        p->setCurrentIndex(i);
        emit p->activated(i);
    }
    std::unique_ptr<DisplaysPage> page;
};

TEST_F(DisplaysTest, TheMapOf400x190ShowsOne1440x900DisplayAsA252x156TileAt74x7) {
    makeStore();
    setDisplays({{1, {0, 0, 1440, 900}, "U1", "Studio"}});
    DisplayMap map(*store);
    map.resize(400, 190);
    map.show();
    ASSERT_EQ(map.tiles().size(), 1);
    EXPECT_EQ(map.tiles()[0]->geometry(), QRect(74, 7, 252, 156));
    EXPECT_EQ(map.tiles()[0]->label(), "Studio");
}

TEST_F(DisplaysTest, BadgesShowTheCursorsPinnedToEachTileInSlotOrderWithTheirColour) {
    makeStore();
    twoDisplays();
    const QList<CursorSlot> pinned = {
        slot("a", "DELL", -3),       // a negative colour shows the first
        slot("b", "고정 안 함", 1),  // not pinned: no badge
        slot("c", "Studio", 2, 3),   // another skin
        slot("d", "DELL", 7),        // 7 shows the third colour
        slot("e", "Old Monitor", 4), // a display no longer connected: no badge
    };
    store->setCursors(pinned);
    open();
    EXPECT_EQ(badgeIDs("DELL"), (QList<QUuid>{pinned[0].id, pinned[3].id}));
    EXPECT_EQ(badgeIDs("Studio"), (QList<QUuid>{pinned[2].id}));
    EXPECT_EQ(allBadges(), 3);
    const auto& palette = CursorSlot::palette();
    const QList<MapBadge*> dell = tile("DELL")->badges();
    EXPECT_EQ(dell[0]->dotColor(), palette[0]);
    EXPECT_EQ(dell[1]->dotColor(), palette[2]);
    EXPECT_EQ(tile("Studio")->badges()[0]->art()->skin().id, store->skin(3).id);
    // The badges sit inside their tile.
    for (MapBadge* b : tile("DELL")->badges())
        EXPECT_TRUE(QRect(QPoint(), tile("DELL")->size()).contains(b->geometry()));

    // The badges follow the slots while the page shows.
    QList<CursorSlot> moved = store->cursors();
    moved[0].display = "Studio";
    store->setCursors(moved);
    EXPECT_EQ(badgeIDs("Studio"), (QList<QUuid>{pinned[0].id, pinned[2].id}));
    EXPECT_EQ(badgeIDs("DELL"), (QList<QUuid>{pinned[3].id}));
}

TEST_F(DisplaysTest, OnePerDisplayIsOfferedOnlyWithTwoOrMoreDisplays) {
    makeStore();
    const std::vector<std::vector<sim::DisplaySpec>> rows = {
        {},
        {{1, {0, 0, 1440, 900}, "U1", "Studio"}},
        {{1, {0, 0, 1440, 900}, "U1", "Studio"}, {2, {1440, 0, 1440, 900}, "U2", "Studio"}},
        {{1, {0, 0, 800, 600}, "U1", "A"},
         {2, {800, 0, 800, 600}, "U2", "B"},
         {3, {1600, 0, 800, 600}, "U3", "C"}},
    };
    open();
    auto* button = find<QPushButton>(page.get(), "displays.onePerDisplay");
    ASSERT_NE(button, nullptr);
    for (const auto& specs : rows) {
        SCOPED_TRACE(specs.size());
        setDisplays(specs);
        EXPECT_EQ(button->isVisible(), specs.size() >= 2);
        EXPECT_EQ(page->map()->tiles().size(), static_cast<int>(specs.size()));
    }
    // Two displays of one name are told apart by number, on the map and in the pickers.
    setDisplays(rows[2]);
    EXPECT_EQ(store->displayLabels(), (QStringList{"Studio 1", "Studio 2"}));
    EXPECT_NE(tile("Studio 2"), nullptr);
}

TEST_F(DisplaysTest, APickWritesTheSlotsDisplayAndNotPinnedIsStoredInKoreanInEveryLanguage) {
    makeStore();
    twoDisplays();
    store->setCursors({slot("a", "Studio"), slot("b", "DELL")});
    setLanguage("en");
    open();
    pushes = 0;
    const QList<Picker*> pickers = page->pickers();
    ASSERT_EQ(pickers.size(), 2);
    EXPECT_EQ(pickers[0]->objectName(), "displays.pin.1");
    EXPECT_EQ(pickers[0]->currentValue(), "Studio");
    EXPECT_EQ(pickers[0]->itemText(pickers[0]->count() - 1), "Not Pinned");
    EXPECT_EQ(pickers[0]->width(), 190);

    const QUuid a = store->cursors()[0].id, b = store->cursors()[1].id;
    pick(page->pickers()[0], "고정 안 함");
    EXPECT_EQ(displayOf(a), "고정 안 함");
    EXPECT_EQ(displayOf(b), "DELL");
    EXPECT_EQ(pushes, 1);
    EXPECT_TRUE(badgeIDs("Studio").isEmpty());
    const StoreSnapshot stored = *StoreSnapshot::fromJson(
        desk.userDefaults().value(StoreSnapshot::kDefaultsKey)->toString().toUtf8());
    EXPECT_EQ(stored.cursors[0].display, "고정 안 함") << "persisted as the Korean literal";

    pick(page->pickers()[1], "Studio");
    EXPECT_EQ(displayOf(b), "Studio");
    EXPECT_EQ(badgeIDs("Studio"), QList<QUuid>{b});
    pick(page->pickers()[1], "Studio"); // the same again writes nothing
    EXPECT_EQ(pushes, 2);
}

TEST_F(DisplaysTest, RowsWriteTheirOwnSlotByIdAfterAPullReplacedTheList) {
    makeStore();
    twoDisplays();
    const CursorSlot a = slot("a", "Studio"), b = slot("b", "Studio"), c = slot("c", "Studio");
    store->setCursors({a, b});
    open();
    QPointer<Picker> rowOfA = page->pickers()[0];
    QPointer<Picker> rowOfB = page->pickers()[1];

    // A pull puts a new slot first and drops none: the rows keep their slots.
    store->setCursors({c, a, b});
    ASSERT_EQ(page->pickers().size(), 3);
    EXPECT_EQ(page->pickers()[1], rowOfA.data()) << "the row moved with its slot";
    pick(rowOfB, "DELL");
    EXPECT_EQ(displayOf(b.id), "DELL");
    EXPECT_EQ(displayOf(a.id), "Studio");
    EXPECT_EQ(displayOf(c.id), "Studio");
    EXPECT_EQ(page->pickers()[2]->objectName(), "displays.pin.3");

    // A pull removes a's slot while its row is still there: its pick writes nothing.
    store->setCursors({c, b});
    pushes = 0;
    ASSERT_TRUE(rowOfA) << "the row goes only once the event loop runs";
    emit rowOfA->activated(rowOfA->findData("DELL"));
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(store->cursors().size(), 2);
    EXPECT_EQ(displayOf(c.id), "Studio");
    EXPECT_EQ(page->pickers().size(), 2);
}

TEST_F(DisplaysTest, AStoredLabelNoDisplayHasShowsNoChoiceAndOpeningWritesNothing) {
    makeStore();
    twoDisplays();
    store->setCursors({slot("a", "Old Monitor"), slot("b", "DELL")});
    const auto stored = desk.userDefaults().value(StoreSnapshot::kDefaultsKey);
    pushes = 0;
    open();
    EXPECT_EQ(page->pickers()[0]->currentIndex(), -1);
    EXPECT_EQ(page->pickers()[0]->currentValue(), "");
    EXPECT_EQ(page->pickers()[1]->currentValue(), "DELL");
    // A language switch refills the page; still nothing is written for the slots.
    setLanguage("en");
    setLanguage("ko");
    EXPECT_EQ(pushes, 0);
    EXPECT_EQ(store->cursors()[0].display, "Old Monitor");
}

TEST_F(DisplaysTest, ThePageFollowsALanguageSwitchAndShowsNoHangulInEnglish) {
    makeStore();
    twoDisplays();
    store->setCursors({slot("민수", "Studio")});
    QList<CursorSlot> named = store->cursors();
    named << AppStore::defaultSlot(); // "기본 커서" by its key
    store->setCursors(named);
    open();
    EXPECT_EQ(find<QLabel>(page.get(), "displays.footer")->text().left(10), "실제 모니터 배치예");
    setLanguage("en");
    QStringList texts;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
    }
    EXPECT_TRUE(texts.contains("Display Arrangement"));
    EXPECT_TRUE(texts.contains("Display per Cursor"));
    EXPECT_TRUE(texts.contains("One Cursor per Display"));
    EXPECT_TRUE(texts.contains("Not Pinned"));
    EXPECT_TRUE(texts.contains(AppText::localized("기본 커서")));
    for (const QString& t : texts)
        if (t != "민수") {
            EXPECT_FALSE(containsHangul(t)) << t.toStdString();
        }
}

TEST_F(DisplaysTest, TheMapFollowsTheDisplaysWhileItShows) {
    makeStore();
    setDisplays({{1, {0, 0, 1440, 900}, "U1", "Studio"}});
    open();
    ASSERT_EQ(page->map()->tiles().size(), 1);
    twoDisplays();
    ASSERT_EQ(page->map()->tiles().size(), 2);
    EXPECT_EQ(page->map()->tiles()[1]->label(), "DELL");
    // Each tile's place is the layout's for the map's own size.
    const MapLayout layout =
        layoutDisplayMap(page->map()->size(), Screens::displays(), EngineBridge::displayOptions());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(page->map()->tiles()[i]->geometry(), layout.tiles[i].frame.toRect());
    EXPECT_EQ(page->map()->height(), 190);
}

TEST_F(DisplaysTest, AMapThatIsDrawnAfterTheDisplaysMovedShowsTheNewArrangement) {
    makeStore();
    twoDisplays();
    open();
    const QRect before = page->map()->tiles()[1]->geometry();
    // The same labels, so the store sees no change: only the next paint can notice.
    desk.setDisplays(
        {{1, {0, 0, 1440, 900}, "U1", "Studio"}, {2, {0, 900, 1920, 1080}, "U2", "DELL"}});
    Screens::invalidateDisplays();
    page->map()->grab();
    QApplication::processEvents();
    const MapLayout layout =
        layoutDisplayMap(page->map()->size(), Screens::displays(), EngineBridge::displayOptions());
    ASSERT_EQ(page->map()->tiles().size(), 2);
    EXPECT_NE(page->map()->tiles()[1]->geometry(), before);
    EXPECT_EQ(page->map()->tiles()[1]->geometry(), layout.tiles[1].frame.toRect());
}

// ---- one cursor per display, with the engine running

class DisplaysEngineTest : public lark::test::DelegateFixture {
protected:
    void SetUp() override {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        desk.addDisplay({2, {1440, 0, 1920, 1080}, "D2", "DELL"});
        Screens::invalidateDisplays();
    }
    void TearDown() override {
        page.reset();
        bridge.detach();
        delegate.reset();
        store.reset();
        AppResources::setBundleForTesting({});
        Screens::invalidateDisplays();
    }
    std::unique_ptr<AppStore> store;
    std::unique_ptr<DisplaysPage> page;
};

TEST_F(DisplaysEngineTest, OnePerDisplayGivesTheDisplayWithoutACursorANewOnePinnedToIt) {
    launch();
    store = std::make_unique<AppStore>(QStringList{});
    bridge.setStore(store.get());
    desk.drain();
    ASSERT_TRUE(bridge.ready());
    ASSERT_EQ(store->displayLabels(), (QStringList{"Studio", "DELL"}));
    // The first cursor is pinned to the first display.
    QList<CursorSlot> first = store->cursors();
    ASSERT_EQ(first.size(), 1);
    first[0].display = "Studio";
    store->setCursors(first);
    desk.drain();

    page = std::make_unique<DisplaysPage>(*store);
    page->resize(700, 640);
    page->show();
    auto* button = page->findChild<QPushButton*>("displays.onePerDisplay");
    ASSERT_TRUE(button && button->isVisible());
    button->click();
    desk.drain();

    ASSERT_EQ(store->cursors().size(), 2);
    EXPECT_EQ(store->cursors()[0].display, "Studio");
    EXPECT_EQ(store->cursors()[1].display, "DELL");
    EXPECT_EQ(delegate->hub().locals().size(), 2u);
    ASSERT_EQ(page->pickers().size(), 2);
    EXPECT_EQ(page->pickers()[1]->currentValue(), "DELL");
    int badges = 0;
    for (MapTileView* t : page->map()->tiles()) {
        ASSERT_EQ(t->badges().size(), 1) << t->label().toStdString();
        ++badges;
    }
    EXPECT_EQ(badges, 2);

    button->click(); // every display has its cursor now
    desk.drain();
    EXPECT_EQ(store->cursors().size(), 2);
}

} // namespace
