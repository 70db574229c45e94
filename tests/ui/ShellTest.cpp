// The windows on the real store: what opens at start, the popover, the main window's pages,
// toast and sheets, the menu commands and the general settings.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include "core/LoginItem.h"
#include "core/StoreSnapshot.h"
#include "core/Updater.h"
#include "ui/Commands.h"
#include "ui/Controls.h"
#include "ui/EngineAccess.h"
#include "ui/Kit.h"
#include "ui/MainWindow.h"
#include "ui/onboarding/OnboardingSheet.h"
#include "ui/pages/Pages.h"
#include "ui/Popover.h"
#include "ui/settings/SettingsPage.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Tray.h"
#include "ui/UiFixture.h"
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

using namespace lark;
using namespace lark::ui;

namespace {

class ShellTest : public lark::test::UiTest {
protected:
    MainWindow& openMain() {
        if (!shell) makeShell();
        shell->openMain();
        return *shell->mainWindow();
    }
    Popover& popover() {
        if (!shell) makeShell();
        return shell->popover();
    }
    template <class T = QWidget> T* inPopover(const char* name) {
        return find<T>(&popover(), QString::fromLatin1(name));
    }
    GeneralTab* general(SettingsPage* page) { return page->findChild<GeneralTab*>(); }
};

// ---- start

TEST_F(ShellTest, TheMainWindowOpensAtStartUntilOnboardingIsDoneOrWhenThereIsNoTray) {
    struct Row {
        bool seen, tray, mainShown;
    } rows[] = {
        {false, true, true}, {true, true, false}, {false, false, true}, {true, false, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "seen " << r.seen << " tray " << r.tray);
        shell.reset();
        store.reset();
        makeShell(r.tray, r.seen);
        MainWindow* w = shell->mainWindow();
        EXPECT_EQ(w && w->isVisible(), r.mainShown);
        EXPECT_EQ(shell->tray() != nullptr, r.tray);
        if (r.mainShown) {
            // 900 x 700 at least 760 x 560, as far as the screen's available area allows.
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            EXPECT_EQ(w->size(), QSize(900, 700).boundedTo(area.size()));
            EXPECT_EQ(w->minimumSize(), QSize(760, 560).boundedTo(area.size()));
            // Placed again once the frame is known.
            EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(w->frameGeometry()); }))
                << area.width() << "x" << area.height();
            EXPECT_EQ(w->windowTitle(), "라크스핀들");
        }
    }
}

TEST(WindowFitTest, AWindowLiesWhollyInsideTheAvailableAreaWithItsFrameShrunkWhereNeeded) {
    const QMargins frame(4, 24, 4, 4);
    struct Row {
        const char* what;
        QSize size, minimum;
        QRect area;
        QRect geometry; // the window's own rectangle, inside the frame
        QSize leastSize;
    } rows[] = {
        {"room to spare: in the middle",
         {900, 700},
         {760, 560},
         {0, 0, 1920, 1040},
         {510, 180, 900, 700},
         {760, 560}},
        // 1366 x 768 less a 30 px panel: 700 + 28 of frame fit in 738 with 5 px above and below.
        {"a panel below",
         {900, 700},
         {760, 560},
         {0, 0, 1366, 738},
         {233, 29, 900, 700},
         {760, 560}},
        {"a panel above",
         {900, 700},
         {760, 560},
         {0, 40, 1366, 728},
         {233, 64, 900, 700},
         {760, 560}},
        // Scale 2 on 1920 x 1080 with a panel: 960 x 525 to share.
        {"too tall: shrunk, the least size with it",
         {900, 700},
         {760, 560},
         {0, 0, 960, 525},
         {30, 24, 900, 497},
         {760, 497}},
        {"too wide and too tall",
         {760, 600},
         {760, 600},
         {0, 0, 683, 369},
         {4, 24, 675, 341},
         {675, 341}},
        {"a second screen to the left",
         {400, 300},
         {200, 100},
         {-1280, 0, 1280, 800},
         {-839, 260, 400, 300},
         {200, 100}},
    };
    for (const Row& r : rows) {
        const WindowFit f = fitWindow(r.size, r.minimum, frame, r.area);
        EXPECT_EQ(f.geometry, r.geometry) << r.what;
        EXPECT_EQ(f.minimum, r.leastSize) << r.what;
        EXPECT_TRUE(r.area.contains(f.geometry.marginsAdded(frame))) << r.what;
    }
}

TEST_F(ShellTest, ClosingTheMainWindowHidesItAndOpeningBringsBackTheSameOne) {
    MainWindow& w = openMain();
    store->setPage(AppPage::chat);
    w.close();
    EXPECT_FALSE(w.isVisible());
    shell->openMain();
    EXPECT_EQ(shell->mainWindow(), &w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.shownPage(), AppPage::chat) << "the page lives in the store";
}

// ---- popover

TEST_F(ShellTest, ThePopoverListGrowsWithTheCursorsUpTo190Pixels) {
    makeStore();
    struct Row {
        int count, height;
    } rows[] = {{0, 12}, {1, 48}, {4, 156}, {5, 190}, {9, 190}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.count);
        setSlotCount(r.count);
        auto* list = inPopover<QScrollArea>("popover.list");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->height(), r.height);
        EXPECT_EQ(list->maximumHeight(), r.height);
        EXPECT_EQ(list->widget()->findChildren<QPushButton*>().size(), r.count);
    }
    EXPECT_EQ(popover().width(), 360);
}

TEST_F(ShellTest, AddingIsOfferedUpToTheNinthCursorAndChoosingARowMakesItActive) {
    makeStore();
    setSlotCount(8);
    auto* add = inPopover<QPushButton>("popover.add");
    EXPECT_TRUE(add->isEnabled());
    click(add);
    EXPECT_EQ(store->cursors().size(), 9);
    EXPECT_FALSE(add->isEnabled());

    const QUuid third = store->cursors()[2].id;
    click(inPopover<QPushButton>("popover.slot.2"));
    EXPECT_EQ(store->activeID(), third);
    auto* row = inPopover<QPushButton>("popover.slot.2");
    EXPECT_NE(row->findChild<QLabel*>("popover.slotActive"), nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("popover.slotName")->text(), "커서 3");
    EXPECT_EQ(inPopover<QPushButton>("popover.slot.0")->findChild<QLabel*>("popover.slotActive"),
              nullptr);
}

TEST_F(ShellTest, SendingNeedsMoreThanBlanksAndAlwaysClearsTheField) {
    makeStore();
    auto* field = inPopover<QLineEdit>("popover.message");
    auto* send = inPopover<QToolButton>("popover.send");
    struct Row {
        const char* typed;
        bool sendEnabled;
        int messagesAdded; // after Return
    } rows[] = {{"", false, 0}, {"   ", false, 0}, {" \t ", false, 0}, {"  열어 줘 ", true, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        const auto before = store->messages().size();
        field->setFocus();
        field->insert(QString::fromUtf8(r.typed)); // as typed: Korean needs an input method

        EXPECT_EQ(send->isEnabled(), r.sendEnabled);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(store->messages().size() - before, r.messagesAdded);
        EXPECT_EQ(field->text(), "");
        EXPECT_FALSE(send->isEnabled());
    }
    EXPECT_EQ(store->messages()[0].text, "열어 줘");
    EXPECT_EQ(store->messages()[0].channel, "AI");
}

TEST_F(ShellTest, TheAiRowOffersPlayWhileStoppedAndPauseOtherwise) {
    makeStore();
    auto* toggle = inPopover<QToolButton>("popover.aiToggle");
    EXPECT_EQ(toggle->property("symbol").toString(), "pause.fill");
    click(inPopover<QToolButton>("popover.aiStop"));
    EXPECT_EQ(store->agentStatus(), "전체 정지");
    EXPECT_EQ(toggle->property("symbol").toString(), "play.fill");
    EXPECT_EQ(inPopover<QLabel>("popover.aiStatus")->text(), "전체 정지 중")
        << "a state, not the name of the stop action";
    setLanguage("en");
    EXPECT_EQ(inPopover<QLabel>("popover.aiStatus")->text(), "All stopped");
}

TEST_F(ShellTest, TheFooterAndGearJumpIntoTheMainWindow) {
    makeShell();
    struct Row {
        const char* button;
        AppPage page;
    } rows[] = {{"popover.monitor", AppPage::monitor},
                {"popover.library", AppPage::library},
                {"popover.settings", AppPage::overview}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.button);
        if (shell->mainWindow()) shell->mainWindow()->hide();
        click(find<QAbstractButton>(&popover(), r.button));
        ASSERT_NE(shell->mainWindow(), nullptr);
        EXPECT_TRUE(shell->mainWindow()->isVisible());
        EXPECT_EQ(shell->mainWindow()->shownPage(), r.page);
    }
    click(inPopover<QPushButton>("popover.quit"));
    EXPECT_EQ(engine.quits, 1);
}

TEST_F(ShellTest, TheTrayTooltipNamesTheActiveCursorWhileSummoned) {
    makeStore();
    setSlotCount(3);
    store->setActiveID(store->cursors()[1].id);
    EXPECT_EQ(Tray::tooltipFor(*store), "라크스핀들");
    store->setSummoned(true);
    EXPECT_EQ(Tray::tooltipFor(*store), "라크스핀들 · 커서 2");
    setLanguage("en");
    EXPECT_EQ(Tray::tooltipFor(*store), "Larkspindle · Cursor 2");
    store->setCursors({});
    EXPECT_EQ(Tray::tooltipFor(*store), "Larkspindle") << "no cursor: the name alone";
}

// ---- main window

TEST_F(ShellTest, EachPageHasItsWidgetAndItsTitleInBothLanguages) {
    struct Row {
        AppPage page;
        const char* objectName;
        const char* ko;
        const char* en;
    } rows[] = {
        {AppPage::overview, "page.overview", "내 커서", "My Cursors"},
        {AppPage::monitor, "page.monitor", "관제", "Monitor"},
        {AppPage::agents, "page.agents", "AI 커서", "AI Cursors"},
        {AppPage::chat, "page.chat", "대화", "Chat"},
        {AppPage::library, "page.library", "보관함", "Library"},
        {AppPage::displays, "page.displays", "모니터", "Displays"},
        {AppPage::settings, "page.settings", "설정", "Settings"},
    };
    MainWindow& w = openMain();
    auto* list = find<QListWidget>(&w, "sidebar.list");
    for (const char* language : {"ko", "en"}) {
        setLanguage(language);
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << language << " " << r.objectName);
            store->setPage(r.page);
            ASSERT_NE(w.page(), nullptr);
            EXPECT_EQ(w.page()->objectName(), r.objectName);
            const QString title = QString::fromUtf8(language == QString("ko") ? r.ko : r.en);
            EXPECT_EQ(w.detailTitle(), title);
            ASSERT_NE(list->currentItem(), nullptr);
            EXPECT_EQ(list->currentItem()->text(), title);
        }
    }
    store->setPage(std::nullopt);
    EXPECT_EQ(w.page()->objectName(), "page.overview");
    EXPECT_EQ(w.detailTitle(), "My Cursors");
    EXPECT_EQ(list->currentItem(), nullptr) << "no row is highlighted without a page";
}

TEST_F(ShellTest, ChoosingASidebarRowSetsThePageAndHeadersCannotBeChosen) {
    MainWindow& w = openMain();
    auto* list = find<QListWidget>(&w, "sidebar.list");
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (!(item->flags() & Qt::ItemIsSelectable)) continue;
        list->setCurrentItem(item);
        EXPECT_EQ(w.detailTitle(), item->text());
    }
    EXPECT_EQ(store->page(), AppPage::settings);
    EXPECT_EQ(list->item(0)->text(), "커서");
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable);

    // Assistive technology only selects a row (it does not make it current): that chooses too.
    QListWidgetItem* overview = list->findItems("내 커서", Qt::MatchExactly).value(0);
    ASSERT_NE(overview, nullptr);
    list->clearSelection();
    overview->setSelected(true);
    EXPECT_EQ(store->page(), AppPage::overview);
    EXPECT_EQ(w.detailTitle(), "내 커서");
}

// The user drags the sidebar's edge with the mouse; the column stays between its least and
// greatest widths, and a wider or narrower window changes only the detail column.
TEST_F(ShellTest, TheUserDragsTheSidebarWithinItsBoundsAndTheWindowsSizeLeavesItBe) {
    struct Drag {
        const char* name;
        int by;
        int width; // the sidebar's width after the drag, from the ideal width
    };
    const Drag drags[] = {
        {"wider", 20, 230},
        {"past the greatest width", 100, 240},
        {"narrower", -15, 195},
        {"past the least width", -100, 185},
    };
    EXPECT_EQ(find<QWidget>(&openMain(), "sidebar")->width(), MainWindow::kSidebarWidth)
        << "a window opens with the sidebar at its ideal width";
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.name);
        MainWindow& w = openMain();
        w.resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
        auto* split = find<QSplitter>(&w, "main.split");
        auto* side = find<QWidget>(&w, "sidebar");
        split->setSizes({MainWindow::kSidebarWidth, split->width()});
        ASSERT_EQ(side->width(), MainWindow::kSidebarWidth);
        const int from = side->width();
        QSplitterHandle* handle = split->handle(1);
        ASSERT_TRUE(handle->isVisible());
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(d.by, 0)),
                         handle->mapToGlobal(QPointF(grip + QPoint(d.by, 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(d.by, 0));
        EXPECT_EQ(side->width(), d.width) << "from " << from;

        const int kept = side->width();
        for (int windowWidth : {MainWindow::kDefaultWidth + 300, MainWindow::kMinimumWidth}) {
            w.resize(windowWidth, MainWindow::kDefaultHeight);
            EXPECT_EQ(side->width(), kept) << windowWidth;
        }
    }
}

TEST_F(ShellTest, APageStartsAfreshWhenLeftAndOpenedAgain) {
    MainWindow& w = openMain();
    store->setPage(AppPage::settings);
    auto* page = qobject_cast<SettingsPage*>(w.page());
    ASSERT_NE(page, nullptr);
    page->setTab("단축키");
    EXPECT_EQ(page->content()->objectName(), "settings.content.3");
    QPointer<QWidget> old = page;
    store->setPage(AppPage::chat);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull()) << "the page is destroyed when left";
    store->setPage(AppPage::settings);
    page = qobject_cast<SettingsPage*>(w.page());
    EXPECT_EQ(page->tab(), "일반");
    EXPECT_EQ(page->content()->objectName(), "settings.content.1");
}

// A toast's three seconds count from when the window draws it: a window slow to come up (a
// loaded machine) still shows it whole, and a newer toast starts its own three.
TEST_F(ShellTest, TheToastShowsForThreeSecondsFromItsDrawingAndANewOneStartsItsOwnThree) {
    MainWindow& w = openMain();
    ToastBar* toast = w.toast();
    EXPECT_TRUE(toast->isHidden());
    store->addCursor();
    EXPECT_FALSE(toast->isHidden());
    EXPECT_EQ(toast->text(), "새 커서를 추가했어요.");
    desk.advance(5.0); // the window has not drawn yet
    EXPECT_EQ(store->toast(), "새 커서를 추가했어요.") << "gone before anyone could see it";
    QCoreApplication::processEvents();
    desk.advance(2.0);
    EXPECT_EQ(store->toast(), "새 커서를 추가했어요.");
    store->notify("두 번째 안내", false);
    EXPECT_EQ(toast->text(), "두 번째 안내");
    QCoreApplication::processEvents();
    desk.advance(1.5); // past the first toast's end
    EXPECT_FALSE(toast->isHidden());
    EXPECT_EQ(toast->text(), "두 번째 안내");
    desk.advance(1.6);
    EXPECT_TRUE(toast->isHidden());

    // Hidden before it drew an overdue toast, the window takes it along.
    store->notify("세 번째 안내", false);
    desk.advance(4.0);
    EXPECT_TRUE(store->toast());
    w.hide();
    EXPECT_FALSE(store->toast());
    // With no window open a toast goes three seconds after it came.
    store->notify("네 번째 안내", false);
    desk.advance(2.9);
    EXPECT_TRUE(store->toast());
    desk.advance(0.2);
    EXPECT_FALSE(store->toast());
}

TEST_F(ShellTest, TheVersionIsTheBuildsOwnWithThePreviewWordEverywhere) {
    MainWindow& w = openMain();
    const QString ko = Updater::current() + " · 시험판";
    EXPECT_EQ(find<QLabel>(&w, "sidebar.version")->text(), ko);
    store->setPage(AppPage::settings);
    EXPECT_EQ(find<QLabel>(w.page(), "general.version")->text(), ko);
    setLanguage("en");
    EXPECT_EQ(find<QLabel>(&w, "sidebar.version")->text(), Updater::current() + " · Preview");
    EXPECT_EQ(find<QLabel>(w.page(), "general.version")->text(), Updater::current() + " · Preview");
    EXPECT_NE(Updater::current(), "0");
}

TEST_F(ShellTest, OnAFirstStartTheSetupGuideKeepsTheFocusWhenTheWindowUnderItIsActivated) {
    makeShell(true, false);
    MainWindow* w = shell->mainWindow();
    ASSERT_TRUE(w && w->isVisible());
    ASSERT_NE(w->sheet(), nullptr);
    QWidget* guide = w->sheet();
    EXPECT_EQ(guide->objectName(), "sheet.onboarding");
    // The window manager focuses the main window after the guide has shown.
    for (int round = 0; round < 2; ++round) {
        QApplication::setActiveWindow(w);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == guide; }));
        EXPECT_TRUE(guide->isVisible());
    }
    // The keys reach the guide: Return goes on, Escape closes it ("나중에 설정").
    auto* sheet = qobject_cast<OnboardingSheet*>(guide);
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : guide,
                    Qt::Key_Return);
    EXPECT_EQ(sheet->step(), 1);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : guide,
                    Qt::Key_Escape);
    EXPECT_EQ(w->sheet(), nullptr);
    // With no sheet, the main window keeps its own activation.
    QApplication::setActiveWindow(w);
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeWindow(), w);
}

TEST_F(ShellTest, TheFirstRunSheetsChainAndNeverShowTogether) {
    MainWindow& w = openMain();
    auto sheetName = [&] { return w.sheet() ? w.sheet()->objectName() : QString("none"); };

    click(find<QToolButton>(&w, "sidebar.help"));
    EXPECT_EQ(sheetName(), "sheet.onboarding");
    store->presentOnboarding();
    EXPECT_EQ(sheetName(), "sheet.onboarding") << "asking again changes nothing";

    // The preview asked for while onboarding shows: onboarding closes, then the preview opens.
    store->presentInstallationPreview();
    EXPECT_FALSE(store->showOnboarding());
    EXPECT_EQ(sheetName(), "sheet.installation");
    EXPECT_TRUE(store->showInstallationPreview());
    EXPECT_EQ(store->pendingLaunchSheet(), std::nullopt);

    // Continuing the preview leads into onboarding.
    w.continueInstallation();
    EXPECT_EQ(sheetName(), "sheet.onboarding");
    EXPECT_FALSE(store->showInstallationPreview());
    EXPECT_TRUE(store->showOnboarding());

    // Closing onboarding with nothing queued opens nothing.
    QTest::keyClick(w.sheet(), Qt::Key_Escape);
    EXPECT_EQ(sheetName(), "none");
    EXPECT_FALSE(store->showOnboarding());

    // The menu command while the preview shows: the preview closes, onboarding follows.
    store->presentInstallationPreview();
    EXPECT_EQ(sheetName(), "sheet.installation");
    shell->commands().onboarding->trigger();
    EXPECT_EQ(sheetName(), "sheet.onboarding");

    setLanguage("en"); // a sheet that shows follows the language too
    EXPECT_EQ(find<QLabel>(w.sheet(), "sheetHeader.title")->text(), "Welcome to Larkspindle");
    EXPECT_EQ(find<QPushButton>(w.sheet(), "onboarding.later")->text(), "Set Up Later");
    setLanguage("ko");
    click(find<QPushButton>(w.sheet(), "onboarding.later"));
    store->setShowApproval(true);
    EXPECT_EQ(sheetName(), "sheet.approval");
    click(find<QPushButton>(w.sheet(), "approval.refuse"));
    EXPECT_FALSE(store->showApproval());
    store->setSelectedSkin(store->skins()[0]);
    EXPECT_EQ(sheetName(), "sheet.skin");
    QTest::keyClick(w.sheet(), Qt::Key_Escape);
    EXPECT_FALSE(store->selectedSkin());
}

TEST_F(ShellTest, ASheetAskedForWhileTheWindowIsClosedOpensWithTheWindow) {
    makeShell(true, true);
    ASSERT_EQ(shell->mainWindow(), nullptr);
    store->presentOnboarding();
    shell->openMain();
    ASSERT_NE(shell->mainWindow()->sheet(), nullptr);
    EXPECT_EQ(shell->mainWindow()->sheet()->objectName(), "sheet.onboarding");
}

TEST_F(ShellTest, ComingBackToTheWindowRereadsThePermissions) {
    desk.accessibility().setTrusted(false);
    MainWindow& w = openMain();
    store->refreshPermissions();
    ASSERT_FALSE(store->accessibilityAllowed());
    desk.accessibility().setTrusted(true);
    QApplication::setActiveWindow(&w);
    EXPECT_FALSE(store->accessibilityAllowed()) << "the first activation is the opening";
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::setActiveWindow(&w);
    EXPECT_TRUE(store->accessibilityAllowed());
}

// ---- menus

TEST_F(ShellTest, TheMenusHoldTheCommandsWithCtrlAltShortcutsThatWorkInBothWindows) {
    MainWindow& w = openMain();
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        if (a->menu()) titles << a->menu()->title();
    EXPECT_EQ(titles, (QStringList{"라크스핀들", "커서"}));

    Commands& c = shell->commands();
    struct Row {
        QAction* action;
        const char* keys;
    } rows[] = {
        {c.summon, "Ctrl+Alt+M"},    {c.addCursor, "Ctrl+Alt+N"}, {c.toggleAgent, "Ctrl+Alt+P"},
        {c.stopAgent, "Ctrl+Alt+."}, {c.openChat, "Ctrl+Alt+/"},  {c.settings, "Ctrl+,"},
        {c.quit, "Ctrl+Q"}};
    for (const Row& r : rows)
        EXPECT_EQ(r.action->shortcut().toString(), r.keys) << r.action->objectName().toStdString();

    QApplication::setActiveWindow(&w);
    QTest::keyClick(&w, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(store->cursors().size(), 2);

    shell->openSettings();
    QWidget* settings = shell->settingsWindow();
    EXPECT_EQ(settings->size(), QSize(760, 600).boundedTo(
                                    QGuiApplication::primaryScreen()->availableGeometry().size()));
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize());
    QApplication::setActiveWindow(settings);
    QTest::keyClick(settings, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(store->cursors().size(), 3);
    QTest::keyClick(settings, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(engine.quits, 1);

    w.hide();
    QTest::keyClick(settings, Qt::Key_Slash, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.shownPage(), AppPage::chat);
}

TEST_F(ShellTest, TheSettingsWindowClosesWithEscapeAndTheCloseKeysAndOpensAgain) {
    openMain();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& k : keys) {
        shell->openSettings();
        QWidget* settings = shell->settingsWindow();
        ASSERT_TRUE(settings->isVisible());
        QApplication::setActiveWindow(settings);
        QTest::keyClick(settings, k.key, k.modifiers);
        EXPECT_FALSE(settings->isVisible())
            << QKeySequence(QKeyCombination(k.modifiers, k.key)).toString().toStdString();
        EXPECT_TRUE(shell->mainWindow()->isVisible()); // the keys close only their own window
    }
    shell->openSettings();
    EXPECT_TRUE(shell->settingsWindow()->isVisible());
    EXPECT_EQ(engine.quits, 0);
}

TEST_F(ShellTest, TheSummonCommandOffersTheOppositeAndOnlyPracticesDuringOnboarding) {
    makeShell();
    QAction* summon = shell->commands().summon;
    EXPECT_EQ(summon->text(), "내 커서 부르기");
    summon->trigger();
    EXPECT_TRUE(store->summoned());
    EXPECT_EQ(summon->text(), "내 커서 돌려보내기");
    summon->trigger();
    EXPECT_EQ(summon->text(), "내 커서 부르기");

    store->presentOnboarding();
    summon->trigger();
    EXPECT_FALSE(store->summoned());
    EXPECT_EQ(store->onboardingPracticePulse(), 1);
}

// ---- settings

TEST_F(ShellTest, TheGeneralTabWritesOnlyWhatTheUserChangesAndSwitchesLanguageLive) {
    engine.loginOn = true;
    makeShell();
    shell->openSettings();
    SettingsWindow* win = shell->settingsWindow();
    auto* theme = find<Picker>(win, "general.theme");
    auto* language = find<Picker>(win, "general.language");
    auto* login = find<Switch>(win, "general.launchAtLogin");
    ASSERT_TRUE(theme && language && login);
    EXPECT_EQ(theme->currentValue(), "시스템");
    EXPECT_EQ(preferencePushes, 0) << "opening writes nothing";

    ASSERT_TRUE(login->isChecked()) << "registered";
    click(login);
    EXPECT_FALSE(store->preferences().launchAtLogin);
    EXPECT_EQ(preferencePushes, 1);

    emit theme->activated(theme->findData("다크"));
    EXPECT_EQ(store->preferences().theme, "다크");
    EXPECT_FALSE(store->preferences().launchAtLogin) << "the other fields stay as they are";

    emit language->activated(language->findData("en"));
    EXPECT_EQ(store->preferences().language, "en");
    EXPECT_EQ(win->windowTitle(), "Settings");
    EXPECT_EQ(theme->itemText(theme->findData("다크")), "Dark");
    EXPECT_EQ(language->itemText(0), "한국어") << "language names read the same in both";
    EXPECT_EQ(language->itemText(1), "English");
    EXPECT_EQ(find<QPushButton>(win, "general.checkUpdate")->text(), "Check for Updates");
    EXPECT_EQ(find<QLabel>(win, "general.loginNote")->text(),
              "Open at login adds an autostart entry.");
    EXPECT_EQ(shell->commands().addCursor->text(), "Add Cursor");
    EXPECT_EQ(QLocale().name(), "en_US");

    // The look follows the theme at once; "시스템" follows the platform (light here).
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    emit theme->activated(theme->findData("라이트"));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    emit language->activated(language->findData("ko"));
    EXPECT_EQ(QLocale().name(), "ko_KR");
    EXPECT_EQ(win->windowTitle(), "설정");
    emit theme->activated(theme->findData("시스템"));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
}

TEST_F(ShellTest, TheTrayMenuHoldsTheCursorCommandsThenTheProgramsOwn) {
    makeShell(true);
    ASSERT_NE(shell->tray(), nullptr);
    QStringList names;
    for (QAction* a : shell->tray()->trayIcon()->contextMenu()->actions())
        names << (a->isSeparator() ? QString("-") : a->objectName());
    EXPECT_EQ(names,
              (QStringList{"command.summon", "command.addCursor", "-", "command.toggleAgent",
                           "command.stopAgent", "command.openChat", "-", "command.onboarding",
                           "command.installPreview", "command.settings", "-", "command.quit"}));
}

TEST_F(ShellTest, AStoredThemeNoChoiceStandsForShowsNoSelectionAndIsKept) {
    makeStore();
    Preferences p = store->preferences();
    p.theme = "파랑";
    store->setPreferences(p);
    const int before = preferencePushes;
    makeShell();
    shell->openSettings();
    auto* theme = find<Picker>(shell->settingsWindow(), "general.theme");
    EXPECT_EQ(theme->currentIndex(), -1);
    EXPECT_EQ(store->preferences().theme, "파랑");
    EXPECT_EQ(preferencePushes, before);
}

TEST_F(ShellTest, CheckForUpdatesRunsTheManualCheckAndTellsItsEnd) {
    makeShell();
    shell->openSettings();
    auto* check = find<QPushButton>(shell->settingsWindow(), "general.checkUpdate");
    click(check);
    EXPECT_EQ(engine.checks, 1);
    EXPECT_FALSE(check->isEnabled()) << "one check at a time";
    EXPECT_EQ(store->toastText(), std::nullopt) << "nothing is claimed before the check ends";
    engine.pending("최신 버전입니다.");
    EXPECT_EQ(store->toastText(), "최신 버전입니다.");
    EXPECT_TRUE(check->isEnabled());
}

TEST_F(ShellTest, TheProgramsUpdateCheckIsTheUpdatersManualRunAndTellsItsEnd) {
    makeStore();
    Updater::shared().resetForTesting();
    Preferences p = store->preferences();
    p.autoUpdateRaw = false; // the user's own check runs whatever automatic updates do
    store->setPreferences(p);
    std::optional<QString> told;
    // This build names no update server: it says so at once instead of failing to reach one.
    defaultEngineAccess().checkForUpdates([&](const QString& status) { told = status; });
    EXPECT_EQ(told, "이 빌드에는 업데이트 서버가 없어요.");
    EXPECT_FALSE(Updater::shared().busy());
    Updater::shared().resetForTesting();
}

// The login switch shows what starts at login, not the wish (on by default, but nothing is
// registered before the user chooses), and the user's click changes the entry at once; a
// change refused leaves the switch and the wish as they were and says why.
TEST_F(ShellTest, TheLoginSwitchShowsWhatStartsAtLoginAndChangesItAtOnce) {
    const QString desktopOff =
        "데스크톱의 시작 프로그램 설정에서 꺼 둔 항목이에요. 그곳에서 켜 주세요.";
    const struct {
        const char* name;
        bool registered;
        std::optional<QString> refusal;
        bool shownAfter;
        bool wishAfter;
    } cases[] = {
        {"nothing registered yet: on", false, std::nullopt, true, true},
        {"registered: off", true, std::nullopt, false, false},
        {"switched off on the desktop: refused", false, desktopOff, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.loginOn = c.registered;
        engine.loginRefusal = c.refusal;
        engine.loginSets.clear();
        makeStore().updatePreferences([](Preferences& p) { p.launchAtLogin = true; });
        makeShell();
        shell->openSettings();
        auto* login = find<Switch>(shell->settingsWindow(), "general.launchAtLogin");
        ASSERT_TRUE(login);
        EXPECT_EQ(login->isChecked(), c.registered);
        click(login);
        EXPECT_EQ(engine.loginSets, std::vector<bool>{!c.registered});
        EXPECT_EQ(login->isChecked(), c.shownAfter);
        EXPECT_EQ(store->preferences().launchAtLogin, c.wishAfter);
        EXPECT_EQ(store->toastText(), c.refusal);
        shell.reset();
        store.reset();
    }
}

TEST_F(ShellTest, ALoginSwitchThatCannotRegisterIsDisabledAndSaysWhy) {
    // The program's own answer for a build tree, and what the general tab makes of it.
    const std::optional<QString> why = defaultEngineAccess().loginItemUnavailable();
    ASSERT_TRUE(why) << "the test program runs from a build tree";
    engine.loginUnavailable = why;
    makeShell();
    shell->openSettings();
    SettingsWindow* win = shell->settingsWindow();
    auto* login = find<Switch>(win, "general.launchAtLogin");
    ASSERT_TRUE(login);
    EXPECT_FALSE(login->isEnabled());
    EXPECT_FALSE(login->isChecked()) << "nothing is registered, whatever the preference says";
    EXPECT_TRUE(store->preferences().launchAtLogin);
    EXPECT_EQ(find<QLabel>(win, "general.loginNote")->text(), *why);
    EXPECT_EQ(login->accessibleDescription(), *why);
    click(login);
    EXPECT_TRUE(store->preferences().launchAtLogin) << "a disabled switch writes nothing";
    EXPECT_EQ(preferencePushes, 0);

    // The program's own switch refuses the same way, writing nothing.
    EXPECT_EQ(defaultEngineAccess().setLoginItem(true), why);
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notRegistered);

    // An entry registered by an installed copy shows as on.
    engine.loginOn = true;
    emit store->preferencesChanged();
    EXPECT_TRUE(login->isChecked());

    store->updatePreferences([](Preferences& p) { p.language = "en"; });
    EXPECT_EQ(find<QLabel>(win, "general.loginNote")->text(),
              "This copy is not installed (it runs from a build folder), so it cannot add an "
              "autostart entry. Turn this on in the installed program.");
}

TEST_F(ShellTest, TheSetupButtonsOpenTheMainWindowAndItsSheet) {
    makeShell(true, true);
    shell->openSettings();
    click(find<QPushButton>(shell->settingsWindow(), "general.installPreview"));
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_EQ(shell->mainWindow()->sheet()->objectName(), "sheet.installation");
    click(find<QPushButton>(shell->settingsWindow(), "general.onboarding"));
    EXPECT_EQ(shell->mainWindow()->sheet()->objectName(), "sheet.onboarding");
}

TEST_F(ShellTest, ClearingTheChatHistoryAsksFirstAndOnlyTheConfirmingButtonClears) {
    makeShell();
    store->send("하나", "AI");
    store->send("둘", "팀");
    ASSERT_EQ(store->messages().size(), 3);
    shell->openSettings();
    SettingsPage* page = shell->settingsWindow()->page();
    for (const char* way : {"cancel", "Escape", "Return"}) {
        SCOPED_TRACE(way);
        page->confirmClearHistory();
        SheetBase* sheet = page->clearConfirmation();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(find<QLabel>(sheet, "clearHistory.question")->text(),
                  "대화 기록을 모두 지우겠습니까?");
        if (QString(way) == "cancel")
            click(find<QPushButton>(sheet, "clearHistory.cancel"));
        else
            QTest::keyClick(sheet, QString(way) == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
        if (QString(way) == "Return") {
            EXPECT_TRUE(sheet->isVisible()) << "Return confirms nothing here";
            sheet->reject();
        }
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(store->messages().size(), 3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    page->confirmClearHistory();
    click(find<QPushButton>(page->clearConfirmation(), "clearHistory.confirm"));
    EXPECT_TRUE(store->messages().isEmpty());
    EXPECT_TRUE(desk.userDefaults()
                    .value(StoreSnapshot::kDefaultsKey)
                    ->toString()
                    .contains("\"messages\":[]"));
    EXPECT_EQ(store->toastText(), "대화 기록을 지웠어요.");
}

TEST_F(ShellTest, ThePopoverOpensUnderATopTrayOverABottomOneAndAtThePointerWithoutOne) {
    makeStore();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Popover& p = popover();
    struct Row {
        const char* name;
        QRect anchor;
    } rows[] = {{"top", QRect(screen.center().x(), screen.top(), 24, 24)},
                {"bottom", QRect(screen.center().x(), screen.bottom() - 23, 24, 24)},
                {"none", QRect()}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        p.showAt(r.anchor);
        const QRect g = p.frameGeometry();
        EXPECT_TRUE(screen.contains(g)) << "kept on the screen";
        if (QString(r.name) == "top") {
            EXPECT_GE(g.top(), r.anchor.bottom());
        }
        if (QString(r.name) == "bottom") {
            EXPECT_LE(g.bottom(), r.anchor.top());
        }
        p.hide();
    }
}

TEST_F(ShellTest, ThePopoverStaysOnTheScreenAsCursorsAreAddedWhileItShows) {
    makeStore();
    setSlotCount(0);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    Popover& p = popover();
    struct Row {
        const char* name;
        QRect anchor;
    } rows[] = {{"top", QRect(screen.center().x(), screen.top(), 24, 24)},
                {"bottom", QRect(screen.center().x(), screen.bottom() - 23, 24, 24)},
                {"pointer near the bottom", QRect()}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setSlotCount(0);
        if (r.anchor.isEmpty()) QCursor::setPos(screen.center().x(), screen.bottom() - 200);
        p.showAt(r.anchor);
        for (int n = 1; n <= 9; ++n) {
            SCOPED_TRACE(n);
            store->addCursor();
            QCoreApplication::sendPostedEvents();
            ASSERT_EQ(store->cursors().size(), n);
            const QRect g = p.frameGeometry();
            EXPECT_TRUE(screen.contains(g)) << g.y() << "+" << g.height();
            if (QString(r.name) == "bottom") EXPECT_LE(g.bottom(), r.anchor.top());
            if (QString(r.name) == "top") EXPECT_GE(g.top(), r.anchor.bottom());
        }
        auto* list = inPopover<QScrollArea>("popover.list");
        EXPECT_EQ(list->widget()->findChildren<QPushButton*>().size(), 9)
            << "every cursor has its row; the list scrolls to it";
        p.hide();
    }
}

TEST_F(ShellTest, EachOpeningOfThePopoverStartsWithAnEmptyMessage) {
    makeStore();
    Popover& p = popover();
    auto* message = inPopover<QLineEdit>("popover.message");
    auto* send = inPopover<QToolButton>("popover.send");
    ASSERT_TRUE(message && send);
    for (const char* left : {"left unsent", "   "}) {
        SCOPED_TRACE(left);
        p.showAt(QRect());
        QTest::keyClicks(message, QString::fromUtf8(left));
        EXPECT_EQ(message->text(), QString::fromUtf8(left));
        p.hide();
        p.showAt(QRect());
        EXPECT_TRUE(message->text().isEmpty());
        EXPECT_FALSE(send->isEnabled());
        p.hide();
    }
    EXPECT_TRUE(store->messages().isEmpty()) << "nothing left behind was sent";
}

TEST_F(ShellTest, ThePopoverIs360WideWithItsPageButtonsLeftAndQuitRight) {
    makeStore();
    for (const char* language : {"ko", "en"}) {
        SCOPED_TRACE(language);
        setLanguage(language);
        Popover& p = popover();
        p.showAt(QRect());
        EXPECT_EQ(p.width(), 360);
        auto at = [&](const char* name) {
            auto* b = inPopover<QPushButton>(name);
            return b ? QRect(b->mapTo(&p, QPoint(0, 0)), b->size()) : QRect();
        };
        const QRect monitor = at("popover.monitor"), library = at("popover.library"),
                    quit = at("popover.quit");
        EXPECT_LE(monitor.left(), 16);
        EXPECT_LT(monitor.right(), library.left());
        EXPECT_GT(quit.left() - library.right(), 60) << "a gap between the pages and Quit";
        EXPECT_GE(quit.right(), p.width() - 16);
        EXPECT_EQ(quit.top(), monitor.top());
        p.hide();
    }
}

TEST_F(ShellTest, ATabRequestReachesEveryOpenSettingsPageAndOnlyATextCounts) {
    MainWindow& w = openMain();
    store->setPage(AppPage::settings);
    shell->openSettings();
    auto* inMain = qobject_cast<SettingsPage*>(w.page());
    SettingsPage* inWindow = shell->settingsWindow()->page();
    inMain->setTab("채팅");
    EXPECT_EQ(inWindow->tab(), "일반") << "each page keeps its own tab";

    selectSettingsTab(QString("AI 커서"));
    EXPECT_EQ(inMain->tab(), "AI 커서");
    EXPECT_EQ(inWindow->content()->objectName(), "settings.content.5");
    selectSettingsTab(5);
    selectSettingsTab(QVariant());
    EXPECT_EQ(inWindow->tab(), "AI 커서");

    selectSettingsTab(QString("없는 탭"));
    EXPECT_EQ(inWindow->content()->objectName(), "settings.content.9");
    EXPECT_EQ(find<Picker>(inWindow, "settings.tab")->currentIndex(), -1);
}

} // namespace

TEST_F(ShellTest, KeysReadAsTheMenusWriteThemAndTheLogoFollowsALiveSwitch) {
    makeStore();
    Popover& p = popover();
    p.showAt(QRect());
    MainWindow& w = openMain();
    QStringList keys;
    for (auto* caps : p.findChildren<KeyCaps*>() + w.findChildren<KeyCaps*>())
        keys << caps->text();
    EXPECT_TRUE(keys.contains("Ctrl+Alt+N")) << "the popover's add row";
    EXPECT_TRUE(keys.contains("Ctrl+Alt+M")) << "the overview's summon row";
    EXPECT_EQ(shell->commands().addCursor->shortcut().toString(QKeySequence::NativeText),
              "Ctrl+Alt+N")
        << "the same notation as the menus";

    setLanguage("en");
    // The application hands Qt's language-change event on to each window in turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    const auto logos = w.findChildren<LogoView*>() + p.findChildren<LogoView*>();
    ASSERT_FALSE(logos.isEmpty());
    for (LogoView* logo : logos)
        EXPECT_EQ(logo->accessibleName(), "Larkspindle logo");
}
