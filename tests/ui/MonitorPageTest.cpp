// The monitor page on the virtual clock, the map's layout and the desktop-picture cache.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "engine/Screens.h"
#include "ui/Kit.h"
#include "ui/MainWindow.h"
#include "ui/pages/MonitorMap.h"
#include "ui/pages/MonitorPage.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

using Snap = MonitorSnapshot;

Snap twoDisplays() {
    Snap s;
    s.displays = {{"UUID-1", "Left", {0, 0, 1440, 900}, true, "2880×1800"},
                  {"UUID-2", "Right", {1440, 0, 1920, 1080}, false, "1920×1080"}};
    s.owner = "AI";
    s.gate = "물어보고 허락";
    return s;
}

class MonitorPageTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        desk.addDisplay({1, {0, 0, 1440, 900}, "UUID-1", "Left"});
        desk.addDisplay({2, {1440, 0, 1920, 1080}, "UUID-2", "Right"});
        Screens::invalidateDisplays();
        Wallpapers::clear();
        makeStore();
    }
    void TearDown() override {
        page.reset();
        Wallpapers::clear();
        UiTest::TearDown();
    }
    // A page over scripted snapshots, shown at a readable size.
    MonitorPage& open() {
        page = std::make_unique<MonitorPage>(*store, [this] {
            ++taken;
            return next;
        });
        page->resize(700, 900);
        page->show();
        return *page;
    }
    QString text(const QString& name) const {
        auto* l = page->findChild<QLabel*>(name);
        return l ? l->text() : QStringLiteral("<missing %1>").arg(name);
    }
    // On the page as the user sees it (a section or row may be there but hidden).
    bool shown(const QString& name) const {
        auto* w = page->findChild<QWidget*>(name);
        return w && w->isVisibleTo(page.get());
    }
    QString header(const QString& section) const {
        auto* s = page->findChild<FormSection*>(section);
        return s ? s->headerLabel()->text() : QStringLiteral("<missing %1>").arg(section);
    }
    void clickTile(const QString& id) {
        MonitorMap* map = page->map();
        for (const auto& d : map->snapshot().displays)
            if (d.id == id)
                QTest::mouseClick(map, Qt::LeftButton, {}, map->tileRect(d).center().toPoint());
    }

    Snap next = twoDisplays();
    int taken = 0;
    std::unique_ptr<MonitorPage> page;
};

TEST_F(MonitorPageTest, ASnapshotOnAppearingThenEveryHalfSecondOnlyWhileShown) {
    open();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(page->refreshes(), 1);
    desk.advance(0.49);
    EXPECT_EQ(taken, 1);
    desk.advance(0.01);
    EXPECT_EQ(taken, 2);
    next.owner = "사람";
    desk.advance(1.0);
    EXPECT_EQ(taken, 4);
    EXPECT_EQ(text("monitor.owner"), "사람");

    page->hide();
    desk.advance(5.0);
    EXPECT_EQ(taken, 4) << "a hidden page takes no snapshots";
    page->show();
    EXPECT_EQ(taken, 5) << "showing again takes one at once";
    desk.advance(0.5);
    EXPECT_EQ(taken, 6);

    page.reset();
    desk.advance(2.0); // a page that is gone never ticks
}

TEST_F(MonitorPageTest, TheMainWindowsMonitorPageStopsWhileTheWindowIsHidden) {
    makeShell();
    shell->openMain();
    store->setPage(AppPage::monitor);
    QApplication::processEvents(); // a page put into a shown window shows on the next turn
    auto* shown = qobject_cast<MonitorPage*>(shell->mainWindow()->page());
    ASSERT_NE(shown, nullptr);
    const int first = shown->refreshes();
    EXPECT_GE(first, 1);
    desk.advance(1.0);
    EXPECT_EQ(shown->refreshes(), first + 2);
    // Without the engine the page shows the empty snapshot.
    EXPECT_EQ(shown->snapshot(), Snap{});
    shell->mainWindow()->hide();
    desk.advance(3.0);
    EXPECT_EQ(shown->refreshes(), first + 2);
    shell->mainWindow()->show();
    desk.advance(0.5);
    EXPECT_EQ(shown->refreshes(), first + 4);
}

TEST_F(MonitorPageTest, TheChosenDisplayIsTheClickedOneElseTheMainOne) {
    next.agentWindow = Snap::Win{"Mail", "Inbox", {1500, 100, 600, 400}, "Right"};
    next.mine = {{"local-1", "하나", Qt::red, {100, 100}, 1, true, {}},
                 {"local-2", "둘", Qt::blue, {2000, 500}, 1, false, {}},
                 {"local-3", "밖", Qt::green, {-500, -500}, 1, false, {}}};
    open();
    EXPECT_EQ(header("monitor.display"), "모니터 · Left");
    EXPECT_EQ(text("monitor.display.pixels"), "2880×1800");
    EXPECT_EQ(text("monitor.display.agent"), "이 모니터에선 작업 안 함");
    EXPECT_EQ(text("monitor.display.mine"), "하나");

    clickTile("UUID-2");
    EXPECT_EQ(page->selected(), "UUID-2");
    EXPECT_EQ(header("monitor.display"), "모니터 · Right");
    EXPECT_EQ(text("monitor.display.agent"), "Mail · Inbox · Right");
    EXPECT_EQ(text("monitor.display.mine"), "둘");

    // A click beside every tile keeps the choice.
    QTest::mouseClick(page->map(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(page->selected(), "UUID-2");

    // Unplugged: the choice stays, but the section falls back to the main display.
    next.displays.pop_back();
    desk.advance(0.5);
    EXPECT_EQ(page->selected(), "UUID-2");
    EXPECT_EQ(header("monitor.display"), "모니터 · Left");

    // No main display either: no section.
    next.displays[0].main = false;
    desk.advance(0.5);
    EXPECT_FALSE(shown("monitor.display"));
}

TEST_F(MonitorPageTest, RelativeTimesOfTheLastAction) {
    struct Row {
        std::optional<double> age;
        const char* ko;
        const char* en;
    };
    const Row rows[] = {
        {std::nullopt, "", ""},       {-5, "방금", "just now"},      {0.5, "방금", "just now"},
        {1.0, "방금", "just now"},    {1.9, "방금", "just now"},     {2.0, "2초 전", "2 s ago"},
        {45, "45초 전", "45 s ago"},  {59.9, "59초 전", "59 s ago"}, {60, "1분 전", "1 min ago"},
        {119, "1분 전", "1 min ago"}, {190, "3분 전", "3 min ago"},
    };
    const double now = 1775815200;
    for (const char* language : {"ko", "en"}) {
        setLanguage(language);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(language) + " " + (r.age ? std::to_string(*r.age) : "none"));
            const auto at = r.age ? std::optional<double>(now - *r.age) : std::nullopt;
            EXPECT_EQ(MonitorPage::ago(at, now),
                      QString::fromUtf8(QString(language) == "en" ? r.en : r.ko));
        }
    }
    setLanguage("ko");
    next.agentLast = "클릭 · 막힘";
    next.agentAt = desk.now() - 45;
    next.agentName = "Claude";
    open();
    EXPECT_EQ(text("monitor.agentLast"), "클릭 · 막힘 · 45초 전");
    EXPECT_EQ(text("monitor.agentName"), "Claude");
    next.agentLast.reset();
    next.agentName.reset();
    desk.advance(0.5);
    EXPECT_EQ(text("monitor.agentLast"), "없음");
    EXPECT_EQ(text("monitor.agentName"), "없음");
}

TEST_F(MonitorPageTest, SectionsRowsAndNotesFollowTheSnapshot) {
    next.realCursor = {700.9, 300.2};
    next.agentWindow = Snap::Win{"Mail", "", {100, 100, 600, 400}, "Left"};
    next.titlesHidden = true;
    next.log = {{0, desk.now() - 2, "검토 · 클릭 거절 · 사람이 쓰는 중", true},
                {1, desk.now() - 5, "Claude 이동 — Left", false}};
    open();
    EXPECT_EQ(text("monitor.owner"), "AI");
    EXPECT_EQ(text("monitor.position"), "700, 300 · Left");
    EXPECT_EQ(text("monitor.agentWindow"), "Mail · Left"); // an empty title leaves no gap
    EXPECT_EQ(text("monitor.display.agent"), "Mail · Left");
    EXPECT_EQ(text("monitor.gate"), "물어보고 허락");
    EXPECT_EQ(text("monitor.titlesNote"), "창 제목까지 보려면 화면 기록 권한이 필요해요.");
    // No automation cursors: no section; the user's section is there with no cursors.
    EXPECT_FALSE(shown("monitor.autos"));
    EXPECT_EQ(header("monitor.mine"), "내 커서");
    EXPECT_NE(page->findChild<CapsuleLabel*>("monitor.log.0.blocked"), nullptr);
    EXPECT_EQ(page->findChild<CapsuleLabel*>("monitor.log.1.blocked"), nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("monitor.log.empty"), nullptr);

    next.titlesHidden = false;
    next.log.clear();
    next.summoned = true;
    next.autoPaused = true;
    next.autos = {{"auto-1",
                   "검토",
                   Qt::green,
                   {10, 10},
                   2,
                   false,
                   Snap::Win{"Notes", "Todo", {0, 0, 300, 300}, "Left"}},
                  {"auto-2", "정리", Qt::gray, {20, 20}, 3, false, {}}};
    next.autoRanks = {{"auto-1", "주"}};
    next.mine = {{"local-1",
                  "하나",
                  Qt::red,
                  {100, 100},
                  1,
                  true,
                  Snap::Win{"Mail", "Inbox", {100, 100, 600, 400}, "Left"}},
                 {"local-2", "둘", Qt::blue, {120, 100}, 1, false, {}}};
    desk.advance(0.5);
    EXPECT_FALSE(shown("monitor.titlesNote"));
    EXPECT_EQ(text("monitor.log.empty"), "아직 기록이 없어요.");
    EXPECT_EQ(header("monitor.autos"), "자동화 커서 · 전체 정지");
    EXPECT_EQ(text("monitor.auto.0.rank"), "주");
    EXPECT_EQ(text("monitor.auto.1.rank"), "");
    EXPECT_EQ(header("monitor.mine"), "내 커서 · 부른 중");
    EXPECT_EQ(text("monitor.mine.0.name"), "하나");
    EXPECT_EQ(page->findChild<QLabel*>("monitor.mine.0.name")->font().weight(), QFont::DemiBold);
    EXPECT_EQ(page->findChild<QLabel*>("monitor.mine.1.name")->font().weight(), QFont::Normal);
    EXPECT_EQ(text("monitor.display.mine"), "하나, 둘");
    EXPECT_EQ(text("monitor.auto.0.window"), "Notes · Todo · Left");
    // A very long title is cut, never widening the page past its window.
    next.agentWindow->title = QString(400, QChar('x'));
    desk.advance(0.5);
    QApplication::processEvents();
    auto* form = page->findChild<FormPage*>("monitor.form");
    ASSERT_NE(form, nullptr);
    EXPECT_LE(form->widget()->width(), form->viewport()->width());
    EXPECT_TRUE(text("monitor.agentWindow").endsWith("…"));
    EXPECT_EQ(text("monitor.auto.1.window"), "대기 중");
    EXPECT_EQ(text("monitor.mine.1.window"), "누른 창 없음");
}

// Every half second the rows below the map are updated where they stand: a tooltip the user
// reads or a row under the pointer stays. Only the rows of cursors and lines that came or went
// are made or deleted, and every row keeps the name of its place.
TEST_F(MonitorPageTest, ARefreshUpdatesTheRowsWhereTheyStand) {
    const auto cursor = [](const char* id, const char* name, bool active) {
        return Snap::Mine{id, name, Qt::red, {100, 100}, 1, active, {}};
    };
    next.mine = {cursor("local-1", "하나", true), cursor("local-2", "둘", false)};
    next.autos = {cursor("auto-1", "검토", false)};
    next.log = {{0, desk.now() - 5, "Claude 이동 — Left", false}};
    open();
    const auto at = [this](const char* name) { return QPointer(page->findChild<QWidget*>(name)); };
    const QPointer<QWidget> owner = at("monitor.owner"), first = at("monitor.mine.0"),
                            second = at("monitor.mine.1"), automation = at("monitor.auto.0"),
                            line = at("monitor.log.0"), note = at("monitor.titlesNote");
    for (QWidget* w : {owner.data(), first.data(), second.data(), automation.data(), line.data()})
        ASSERT_NE(w, nullptr);
    first->setToolTip("하나의 창");

    SCOPED_TRACE("the same snapshot again");
    desk.advance(0.5);
    EXPECT_EQ(at("monitor.owner"), owner);
    EXPECT_EQ(at("monitor.mine.0"), first);
    EXPECT_EQ(at("monitor.auto.0"), automation);
    EXPECT_EQ(at("monitor.log.0"), line);
    EXPECT_EQ(first->toolTip(), "하나의 창");

    SCOPED_TRACE("new values in the same rows");
    next.owner = "사람";
    next.titlesHidden = true;
    next.mine[0].name = "하나 · 새 이름";
    next.mine[0].active = false;
    next.mine[0].target = Snap::Win{"Mail", "Inbox", {100, 100, 600, 400}, "Left"};
    next.mine[1].active = true;
    desk.advance(0.5);
    EXPECT_EQ(at("monitor.owner"), owner);
    EXPECT_EQ(text("monitor.owner"), "사람");
    EXPECT_EQ(at("monitor.mine.0"), first);
    EXPECT_EQ(text("monitor.mine.0.name"), "하나 · 새 이름");
    EXPECT_EQ(text("monitor.mine.0.window"), "Mail · Inbox · Left");
    EXPECT_EQ(page->findChild<QLabel*>("monitor.mine.0.name")->font().weight(), QFont::Normal);
    EXPECT_EQ(page->findChild<QLabel*>("monitor.mine.1.name")->font().weight(), QFont::DemiBold);
    EXPECT_EQ(at("monitor.titlesNote"), note);
    EXPECT_TRUE(shown("monitor.titlesNote"));

    SCOPED_TRACE("a cursor added, then the first one gone");
    next.mine.push_back(cursor("local-3", "셋", false));
    desk.advance(0.5);
    EXPECT_EQ(at("monitor.mine.0"), first);
    EXPECT_EQ(at("monitor.mine.1"), second);
    EXPECT_EQ(text("monitor.mine.2.name"), "셋");
    next.mine.erase(next.mine.begin());
    desk.advance(0.5);
    EXPECT_TRUE(first.isNull()) << "the row of a cursor that went is deleted";
    EXPECT_EQ(at("monitor.mine.0"), second);
    EXPECT_EQ(text("monitor.mine.0.name"), "둘");
    EXPECT_EQ(text("monitor.mine.1.name"), "셋");
    EXPECT_EQ(page->findChild<QWidget*>("monitor.mine.2"), nullptr);

    SCOPED_TRACE("a newer line on top of the log");
    next.log.insert(next.log.begin(), {0, desk.now() - 1, "검토 · 클릭 거절", true});
    next.log[1].id = 1;
    desk.advance(0.5);
    EXPECT_EQ(at("monitor.log.1"), line) << "the older line's row moves down";
    EXPECT_EQ(text("monitor.log.1.text"), "Claude 이동 — Left");
    EXPECT_EQ(text("monitor.log.0.text"), "검토 · 클릭 거절");
    EXPECT_NE(page->findChild<CapsuleLabel*>("monitor.log.0.blocked"), nullptr);
    EXPECT_EQ(page->findChild<CapsuleLabel*>("monitor.log.1.blocked"), nullptr);

    SCOPED_TRACE("the automation gone, then the log emptied");
    next.autos.clear();
    next.log.clear();
    desk.advance(0.5);
    EXPECT_TRUE(automation.isNull());
    EXPECT_FALSE(shown("monitor.autos"));
    EXPECT_TRUE(line.isNull());
    EXPECT_EQ(text("monitor.log.empty"), "아직 기록이 없어요.");
    EXPECT_EQ(at("monitor.owner"), owner);
}

TEST_F(MonitorPageTest, ALanguageSwitchShowsAtOnceAndLeavesNoKoreanInEnglish) {
    next.owner = "사람";
    next.gate = "묻는 중";
    next.agentName = "Claude";
    next.agentLast = "click";
    next.agentAt = desk.now() - 1;
    next.titlesHidden = true;
    next.summoned = true;
    next.autos = {{"auto-1", "Review", Qt::green, {10, 10}, 2, false, {}}};
    next.autoRanks = {{"auto-1", "보조"}};
    next.mine = {{"local-1", "One", Qt::red, {100, 100}, 1, true, {}}};
    next.log = {{0, desk.now() - 2, "Claude click — Left", true}};
    open();
    EXPECT_EQ(text("monitor.owner"), "사람");
    setLanguage("en"); // no new snapshot needed
    EXPECT_EQ(text("monitor.owner"), "Person");
    EXPECT_EQ(text("monitor.gate"), "Asking");
    EXPECT_EQ(text("monitor.agentLast"), "click · just now");
    for (QLabel* l : page->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(page.get())) continue;
        EXPECT_FALSE(containsHangul(l->text()))
            << l->objectName().toStdString() << ": " << l->text().toStdString();
    }
    EXPECT_FALSE(containsHangul(page->findChild<CapsuleLabel*>("monitor.log.0.blocked")->text()));
}

TEST(MonitorMapGeometry, TheDisplaysFitWithTheirMarginsCentred) {
    struct Row {
        const char* name;
        std::vector<Rect> displays;
        double scale, ox, oy;
        std::vector<QRectF> mapped;
    };
    const double side = 460.0 / 3360, stacked = 220.0 / 1980, one = 220.0 / 900;
    const Row rows[] = {
        {"one display",
         {{0, 0, 1440, 900}},
         one,
         (500 - 1440 * one) / 2,
         8,
         {{(500 - 1440 * one) / 2, 8, 1440 * one, 220}}},
        {"two side by side",
         {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}},
         side,
         20,
         (236 - 1080 * side) / 2,
         {{20, (236 - 1080 * side) / 2, 1440 * side, 900 * side},
          {20 + 1440 * side, (236 - 1080 * side) / 2, 1920 * side, 1080 * side}}},
        {"stacked, the second above",
         {{0, 0, 1440, 900}, {0, -1080, 1920, 1080}},
         stacked,
         (500 - 1920 * stacked) / 2,
         8,
         {{(500 - 1920 * stacked) / 2, 8 + 1080 * stacked, 1440 * stacked, 900 * stacked},
          {(500 - 1920 * stacked) / 2, 8, 1920 * stacked, 1080 * stacked}}},
        {"none", {}, 1, 250, 118, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Snap::Display> displays;
        for (const Rect& d : r.displays)
            displays.push_back({QString::number(displays.size()), "d", d, false, ""});
        const MapGeometry g = mapGeometry(displays, 500, 260);
        EXPECT_NEAR(g.scale, r.scale, 1e-9);
        EXPECT_NEAR(g.ox, r.ox, 1e-9);
        EXPECT_NEAR(g.oy, r.oy, 1e-9);
        for (size_t i = 0; i < r.mapped.size(); ++i) {
            const QRectF m = g.map(r.displays[i]);
            EXPECT_NEAR(m.x(), r.mapped[i].x(), 1e-9);
            EXPECT_NEAR(m.y(), r.mapped[i].y(), 1e-9);
            EXPECT_NEAR(m.width(), r.mapped[i].width(), 1e-9);
            EXPECT_NEAR(m.height(), r.mapped[i].height(), 1e-9);
        }
    }
}

TEST(MonitorMapGeometry, TheHighlightedTileAndWhereLabelsFit) {
    Snap s = twoDisplays();
    EXPECT_EQ(highlightedDisplay(s, std::nullopt), "UUID-1");
    EXPECT_EQ(highlightedDisplay(s, QString("UUID-2")), "UUID-2");
    EXPECT_EQ(highlightedDisplay(s, QString("UUID-9")), std::nullopt) << "gone: none, not main";
    s.displays[0].main = false;
    EXPECT_EQ(highlightedDisplay(s, std::nullopt), std::nullopt);
    EXPECT_EQ(highlightedDisplay(Snap{}, std::nullopt), std::nullopt);

    EXPECT_FALSE(windowLabelFits({0, 0, 46, 100}));
    EXPECT_FALSE(windowLabelFits({0, 0, 100, 18}));
    EXPECT_TRUE(windowLabelFits({0, 0, 46.5, 18.5}));
}

class WallpaperTest : public MonitorPageTest {
protected:
    QString picture(const QString& file, Qt::GlobalColor color) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(color);
        const QString path = dir.filePath(file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(img.save(path));
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(WallpaperTest, APictureIsLookedUpAgainOnlyAfterThirtySeconds) {
    const QString path = picture("red.png", Qt::red);
    desk.screenDetails().setPicture(1, path);
    EXPECT_EQ(Wallpapers::image("UUID-1").pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(desk.screenDetails().pictureLookups(), 1);

    picture("red.png", Qt::blue); // the file changes behind the cache's back
    desk.advance(29.9);
    EXPECT_EQ(Wallpapers::image("UUID-1").pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(desk.screenDetails().pictureLookups(), 1);
    desk.advance(0.1);
    EXPECT_EQ(Wallpapers::image("UUID-1").pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(desk.screenDetails().pictureLookups(), 2);

    // No picture is remembered for as long.
    EXPECT_TRUE(Wallpapers::image("UUID-2").isNull());
    desk.screenDetails().setPicture(2, path);
    desk.advance(29.9);
    EXPECT_TRUE(Wallpapers::image("UUID-2").isNull());
    desk.advance(0.1);
    EXPECT_FALSE(Wallpapers::image("UUID-2").isNull());
    // A display not connected has none.
    EXPECT_TRUE(Wallpapers::image("UUID-9").isNull());
}

TEST_F(WallpaperTest, AFolderOfPicturesShowsItsThumbnail) {
    picture("rotating/thumbnail.png", Qt::green);
    QDir().mkpath(dir.filePath("bare"));
    desk.screenDetails().setPicture(1, dir.filePath("rotating"));
    desk.screenDetails().setPicture(2, dir.filePath("bare"));
    EXPECT_EQ(Wallpapers::image("UUID-1").pixelColor(0, 0), QColor(Qt::green));
    EXPECT_TRUE(Wallpapers::image("UUID-2").isNull());
}

} // namespace
