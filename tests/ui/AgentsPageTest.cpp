// The automation-cursor page, its role editor and the AI settings tab on the real store,
// with and without the engine (an in-process delegate on the simulated desktop): adding
// roles, summaries, the connection line on the virtual clock, stopping through the store,
// the editor's fields, and forgetting the remembered applications.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

#include "core/AppDelegateFixture.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/Screens.h"
#include "remote/AgentRequest.h"
#include "remote/AutoDesk.h"
#include "ui/Controls.h"
#include "ui/MainWindow.h"
#include "ui/pages/AgentsPage.h"
#include "ui/pages/RoleEditor.h"
#include "ui/Popover.h"
#include "ui/settings/AiTab.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;
using Answer = AgentGate::Answer;

namespace {

constexpr double kStart = 1775815200; // 2026-04-10 10:00 UTC

AutoRole role(const QString& id, const QString& name,
              AutoRole::Rank rank = AutoRole::Rank::assist) {
    AutoRole r;
    r.id = id;
    r.name = name;
    r.rank = rank;
    r.canClick = r.canType = r.canScroll = true;
    r.skinID = 21;
    r.colorIndex = 1;
    return r;
}

class AgentsUi : public test::DelegateFixture {
protected:
    AgentsUi() {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        desk.setNow(kStart);
        desk.userDefaults().setValue(AppStore::kOnboardingSeenKey, true);
    }
    ~AgentsUi() override {
        AgentPrompt::shared().close();
        shell.reset();
        bridge.detach();
        store.reset();
        AppResources::setBundleForTesting({});
    }

    // The store and the interface, with the engine running behind them or without it.
    void start(bool engineRuns = true) {
        if (engineRuns) launch();
        store = std::make_unique<AppStore>(QStringList{"larkspindle"});
        if (engineRuns) {
            bridge.setStore(store.get());
            desk.drain();
            ASSERT_TRUE(bridge.ready());
        }
        shell = std::make_unique<Shell>(*store, engine, false);
        shell->start();
    }
    void setRoles(const std::vector<AutoRole>& roles) {
        Preferences p = store->preferences();
        p.autoRolesRaw = roles;
        store->setPreferences(p);
    }
    std::vector<AutoRole> roles() const {
        return store->preferences().autoRolesRaw.value_or(std::vector<AutoRole>{});
    }
    QStringList roleNames() const {
        QStringList out;
        for (const AutoRole& r : roles())
            out << r.name;
        return out;
    }
    void setLanguage(const QString& code) {
        Preferences p = store->preferences();
        p.language = code;
        store->setPreferences(p);
    }
    AgentsPage* page() {
        if (store->page() != AppPage::agents) store->setPage(AppPage::agents);
        QCoreApplication::processEvents(); // a widget added to a shown layout shows queued
        return qobject_cast<AgentsPage*>(shell->mainWindow()->page());
    }
    // Leaves the page and comes back: a new page reads everything afresh.
    AgentsPage* reopen() {
        store->setPage(AppPage::overview);
        return page();
    }
    template <class T = QWidget> static T* in(QWidget* root, const QString& name) {
        if (!root) return nullptr;
        if (root->objectName() == name) return qobject_cast<T*>(root);
        return root->findChild<T*>(name);
    }
    QString text(QWidget* root, const QString& name) {
        if (auto* l = in<QLabel>(root, name)) return l->text();
        if (auto* b = in<QAbstractButton>(root, name)) return b->text();
        ADD_FAILURE() << "no " << name.toStdString();
        return {};
    }
    RoleEditorSheet* openEditor(int row) {
        AgentsPage* p = page();
        in<QPushButton>(p, QStringLiteral("agents.role.%1.edit").arg(row))->click();
        return p->editor();
    }
    AiTab* aiTab() {
        shell->openSettings();
        SettingsPage* settings = shell->settingsWindow()->page();
        settings->setTab(QStringLiteral("AI 커서"));
        return qobject_cast<AiTab*>(settings->content());
    }
    // One request the agent API accepts (the right key).
    void acceptedRequest() {
        AgentRequest r;
        r.method = "GET";
        r.path = "/v1/cursors";
        r.headers.insert("authorization", "Bearer " + delegate->agentServer().token());
        ASSERT_EQ(delegate->agentServer().answer(r).code, 200);
    }
    QJsonObject rules() {
        auto v = desk.userDefaults().value(AgentGate::kRulesKey);
        return v && v->isObject() ? v->toObject() : QJsonObject{};
    }

    test::FakeEngine engine;
    std::unique_ptr<AppStore> store;
    std::unique_ptr<Shell> shell;
};

// ---- adding roles

TEST_F(AgentsUi, AddTakesTheFirstFreeNumberWithItsSkinAndColourAndLeadOnlyFirst) {
    struct Row {
        const char* what;
        QStringList existing;
        QString name;
        int number;
        AutoRole::Rank rank;
    } rows[] = {
        {"empty list", {}, "AI 1", 1, AutoRole::Rank::lead},
        {"one role", {"AI 1"}, "AI 2", 2, AutoRole::Rank::assist},
        {"a gap", {"AI 1", "AI 3"}, "AI 2", 2, AutoRole::Rank::assist},
        {"AI 1 renamed", {"검토", "AI 2"}, "AI 1", 1, AutoRole::Rank::assist},
        {"other case does not count", {"ai 1"}, "AI 1", 1, AutoRole::Rank::assist},
        {"five roles", {"AI 1", "AI 2", "AI 4", "AI 5", "AI 6"}, "AI 3", 3, AutoRole::Rank::assist},
    };
    start();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<AutoRole> existing;
        for (const QString& name : r.existing)
            existing.push_back(role(AutoRole::newId(), name));
        setRoles(existing);
        auto* add = in<QPushButton>(page(), "agents.add");
        ASSERT_TRUE(add->isEnabled());
        add->click();

        const std::vector<AutoRole> now = roles();
        ASSERT_EQ(now.size(), existing.size() + 1);
        const AutoRole& made = now.back();
        EXPECT_EQ(made.name, r.name);
        EXPECT_EQ(made.rank, r.rank);
        EXPECT_EQ(made.skinID, r.number + 20);
        EXPECT_EQ(made.colorIndex, r.number);
        EXPECT_TRUE(made.canClick && made.canType && made.canScroll);
        EXPECT_FALSE(made.display);
        EXPECT_TRUE(made.apps.isEmpty());
        EXPECT_TRUE(made.id.startsWith("auto-")) << made.id.toStdString();
        // The engine's desk has it too.
        ASSERT_TRUE(delegate->desk().role(made.id));
        EXPECT_EQ(delegate->desk().role(made.id)->name, r.name);
    }
    // Six roles: the button is off until one goes.
    EXPECT_FALSE(in<QPushButton>(page(), "agents.add")->isEnabled());
    page()->add();
    EXPECT_EQ(roles().size(), 6u) << "no seventh role from this page";
    RoleEditorSheet* editor = openEditor(0);
    ASSERT_NE(editor, nullptr);
    in<QPushButton>(editor, "editor.delete")->click();
    EXPECT_EQ(roles().size(), 5u);
    EXPECT_TRUE(in<QPushButton>(page(), "agents.add")->isEnabled());
}

TEST_F(AgentsUi, EveryNumberTakenGivesAI1AndANewIdIsDrawnUntilNoRoleHasIt) {
    std::vector<AutoRole> nine;
    for (int i = 1; i <= 9; ++i)
        nine.push_back(
            role(QStringLiteral("auto-0000000%1").arg(i), QStringLiteral("AI %1").arg(i)));
    QStringList draws = {"auto-00000003", "auto-00000007", "auto-0000abcd"};
    int drawn = 0;
    const AutoRole made = AgentsPage::newRole(nine, [&] { return draws[drawn++]; });
    EXPECT_EQ(made.name, "AI 1");
    EXPECT_EQ(made.skinID, 21);
    EXPECT_EQ(made.id, "auto-0000abcd");
    EXPECT_EQ(drawn, 3);

    // The program's own ids: "auto-" and eight lower-case hexadecimal digits.
    const QString id = AgentsPage::newRole({}).id;
    EXPECT_TRUE(QRegularExpression("^auto-[0-9a-f]{8}$").match(id).hasMatch()) << id.toStdString();
}

// ---- rows

TEST_F(AgentsUi, RowsShowNameRankAndSummaryInBothLanguages) {
    struct Row {
        const char* what;
        AutoRole::Rank rank;
        bool click, type, scroll;
        QStringList apps;
        QString ko, en, badgeKo;
    } rows[] = {
        {"lead, click and scroll, two apps",
         AutoRole::Rank::lead,
         true,
         false,
         true,
         {"Mail", "Safari"},
         "클릭·스크롤 · Mail, Safari",
         "Click·Scroll · Mail, Safari",
         "주"},
        {"assist, everything",
         AutoRole::Rank::assist,
         true,
         true,
         true,
         {},
         "클릭·입력·스크롤 · 모든 앱",
         "Click·Type·Scroll · All apps",
         "보조"},
        {"nothing allowed",
         AutoRole::Rank::assist,
         false,
         false,
         false,
         {},
         "권한 없음 · 모든 앱",
         "No permissions · All apps",
         "보조"},
        {"watch, whatever it may do",
         AutoRole::Rank::watch,
         true,
         true,
         true,
         {"Mail"},
         "보기만",
         "Watch only",
         "관찰"},
    };
    start(false);
    std::vector<AutoRole> list;
    for (const Row& r : rows) {
        AutoRole a = role(AutoRole::newId(), QString::fromUtf8(r.what), r.rank);
        a.canClick = r.click;
        a.canType = r.type;
        a.canScroll = r.scroll;
        a.apps = r.apps;
        list.push_back(a);
    }
    setRoles(list);
    QSignalSpy written(store.get(), &AppStore::preferencesChanged);
    AgentsPage* p = page();
    desk.advance(2.0); // two looks at the engine
    EXPECT_EQ(written.count(), 0) << "showing the page writes nothing";
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].what);
        const QString row = QStringLiteral("agents.role.%1").arg(i);
        EXPECT_EQ(text(p, row + ".name"), QString::fromUtf8(rows[i].what));
        EXPECT_EQ(text(p, row + ".summary"), rows[i].ko);
        EXPECT_EQ(text(p, row + ".rank"), rows[i].badgeKo);
    }
    // The page follows a language switch while it shows.
    setLanguage("en");
    for (int i = 0; i < static_cast<int>(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(text(p, QStringLiteral("agents.role.%1.summary").arg(i)), rows[i].en);
    }
    EXPECT_EQ(text(p, "agents.role.0.rank"), "Lead");
    EXPECT_EQ(text(p, "agents.add"), "Add Automation Cursor");
}

TEST_F(AgentsUi, AnEmptyListShowsOnlyTheAddAndConnectRow) {
    start(false);
    AgentsPage* p = page();
    EXPECT_FALSE(in(p, "agents.roles")->isVisible());
    EXPECT_EQ(in(p, "agents.role.0"), nullptr);
    EXPECT_TRUE(in(p, "agents.add")->isVisible());
    in<QPushButton>(p, "agents.connect")->click();
    ASSERT_NE(p->connectSheet(), nullptr);
    SheetBase* sheet = p->connectSheet();
    EXPECT_TRUE(sheet->isVisible());
    in<QPushButton>(p, "agents.connect")->click();
    EXPECT_EQ(p->connectSheet(), sheet) << "one connection sheet at a time";
    sheet->reject();
    EXPECT_EQ(p->connectSheet(), nullptr);
}

// ---- the connection line and the stop switch

TEST_F(AgentsUi, ThePopoverNamesTheAIStateInThePagesWords) {
    start();
    Popover& popover = shell->popover();
    popover.showAt(QRect());
    auto status = [&] { return in<QLabel>(&popover, "popover.aiStatus")->text(); };
    AgentsPage* p = page();
    struct Row {
        const char* name;
        std::function<void()> act;
        const char* shown;
    } rows[] = {
        {"no program has asked yet", [] {}, "연결 전"},
        {"a program asked", [&] { acceptedRequest(); }, "연결됨"},
        {"stopped", [&] { store->stopAgent(); }, "전체 정지 중"},
        {"started again, the program quiet for 30 s",
         [&] {
             store->toggleAgent();
             desk.advance(31.0);
         },
         "연결 전"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.act();
        desk.advance(1.0); // the next look of both
        EXPECT_EQ(status(), r.shown);
        const QString pageSays = r.shown == std::string("전체 정지 중")
                                     ? text(p, "agents.stopState")
                                     : text(p, "agents.connection");
        EXPECT_EQ(status(), pageSays);
    }
    popover.hide();
}

TEST_F(AgentsUi, TheConnectionSheetWarnsThatItsExampleNeedsTheCursorItNames) {
    start();
    AgentsPage* p = page();
    in<QPushButton>(p, "agents.connect")->click();
    SheetBase* sheet = p->connectSheet();
    ASSERT_NE(sheet, nullptr);
    auto* warning = in<QLabel>(sheet, "connect.needsCursor");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisibleTo(sheet));
    EXPECT_TRUE(warning->text().contains("‘AI 1’")) << warning->text().toStdString();
    EXPECT_TRUE(warning->text().contains("unknownCursor"));
    // What the warning says is what the API answers.
    AgentRequest act;
    act.method = "POST";
    act.path = "/v1/act";
    act.headers.insert("authorization", "Bearer " + delegate->agentServer().token());
    act.body = R"({"cursor":"AI 1","t":"to","x":400,"y":300})";
    const auto refused = delegate->agentServer().answer(act);
    EXPECT_EQ(refused.code, 404);
    EXPECT_TRUE(refused.body.contains("unknownCursor")) << refused.body.toStdString();

    setRoles({role("R1", "AI 1", AutoRole::Rank::lead)});
    EXPECT_EQ(roleNames(), QStringList{"AI 1"});
    EXPECT_FALSE(warning->isVisibleTo(sheet)) << "the example's cursor exists";
    setRoles({});
    EXPECT_TRUE(warning->isVisibleTo(sheet));
    sheet->reject();
}

TEST_F(AgentsUi, AnAIProgramCountsAsConnectedForLessThanThirtySecondsOnTheVirtualClock) {
    start();
    AgentsPage* p = page();
    EXPECT_EQ(text(p, "agents.connection"), "연결 전") << "no request yet";

    acceptedRequest();
    const double at = *delegate->agentServer().lastClientAt();
    desk.advance(1.0); // the page's next look
    EXPECT_EQ(text(p, "agents.connection"), "연결됨");
    desk.advance(27.0);
    EXPECT_EQ(text(p, "agents.connection"), "연결됨");
    desk.advance(3.0);
    EXPECT_EQ(text(p, "agents.connection"), "연결 전") << "the ticks alone end it";

    struct Row {
        double after;
        const char* shown;
    } rows[] = {{29.9, "연결됨"}, {30.0, "연결 전"}, {0.0, "연결됨"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.after);
        desk.setNow(at + r.after);
        EXPECT_EQ(text(reopen(), "agents.connection"), r.shown);
    }
    EXPECT_FALSE(AgentsPage::connected(std::nullopt, at));
}

// Another program (another user's copy on a shared computer) holds the agent API's port: the
// page says that AI programs cannot connect, with the port and the reason, in the language of
// the moment; a server that listens shows no such line.
TEST_F(AgentsUi, AnAgentServerThatCannotListenIsToldOnThePage) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    agentPort = holder.serverPort();
    start();
    ASSERT_FALSE(delegate->agentServer().listening());
    AgentsPage* p = page();
    auto* failure = in<QLabel>(p, "agents.serverFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVisible());
    const QString port = QString::number(holder.serverPort());
    EXPECT_EQ(failure->text(), "AI 프로그램이 연결할 수 없어요. 포트 " + port +
                                   "을(를) 다른 프로그램이 이미 쓰고 있어요. 이 컴퓨터의 다른 "
                                   "사용자가 켠 라크스핀들일 수 있어요.");
    setLanguage("en");
    desk.advance(1.0);
    EXPECT_EQ(failure->text(), "AI programs cannot connect. Port " + port +
                                   " is already in use by another program, perhaps Larkspindle "
                                   "started by another user of this computer.");
}

TEST_F(AgentsUi, AServerThatListensShowsNoFailureLine) {
    start();
    ASSERT_TRUE(delegate->agentServer().listening());
    EXPECT_FALSE(in<QLabel>(page(), "agents.serverFailure")->isVisible());
}

TEST_F(AgentsUi, StopAndRestartGoThroughTheStoreSoThePopoverAgrees) {
    start();
    AgentsPage* p = page();
    auto* stop = in<QPushButton>(p, "agents.stop");
    auto* toggle = in<QToolButton>(&shell->popover(), "popover.aiToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(stop->text(), "정지");
    EXPECT_TRUE(stop->property("destructive").toBool());
    EXPECT_EQ(text(p, "agents.stopState"), "전체 정지");

    stop->click();
    EXPECT_TRUE(delegate->desk().paused);
    EXPECT_EQ(store->agentStatus(), "전체 정지");
    EXPECT_EQ(toggle->property("symbol").toString(), "play.fill");
    EXPECT_EQ(text(p, "agents.stopState"), "전체 정지 중");
    EXPECT_EQ(stop->text(), "다시 시작");
    EXPECT_FALSE(stop->property("destructive").toBool());
    ASSERT_FALSE(delegate->desk().events().empty());
    EXPECT_EQ(delegate->desk().events().back(),
              (AutoEvent{delegate->desk().events().back().at, "전체", "전체 정지", true}));

    stop->click();
    EXPECT_FALSE(delegate->desk().paused);
    EXPECT_EQ(store->agentStatus(), "실행 중");
    EXPECT_EQ(toggle->property("symbol").toString(), "pause.fill");
    EXPECT_EQ(text(p, "agents.stopState"), "전체 정지");
    EXPECT_EQ(stop->text(), "정지");
    EXPECT_EQ(delegate->desk().events().back().text, "다시 시작");
    EXPECT_FALSE(delegate->desk().events().back().refused);

    // Stopped elsewhere (the menu's stop): the page says so at once.
    store->stopAgent();
    EXPECT_EQ(text(p, "agents.stopState"), "전체 정지 중");
    EXPECT_EQ(stop->text(), "다시 시작");
}

TEST_F(AgentsUi, WithoutTheEngineTheStopButtonDoesNothing) {
    start(false);
    AgentsPage* p = page();
    in<QPushButton>(p, "agents.stop")->click();
    EXPECT_EQ(text(p, "agents.stop"), "정지");
    EXPECT_EQ(text(p, "agents.stopState"), "전체 정지");
    EXPECT_EQ(text(p, "agents.connection"), "연결 전");
    EXPECT_EQ(store->agentStatus(), "실행 중");
}

TEST_F(AgentsUi, PickersStoreTheKoreanValueInEnglishAndTheDeskFollows) {
    start();
    setLanguage("en");
    AgentsPage* p = page();
    auto* human = in<Picker>(p, "agents.humanWindow");
    auto* policy = in<Picker>(p, "agents.aiPolicy");
    EXPECT_EQ(human->itemText(1), "Ask me");
    emit human->activated(1);
    emit policy->activated(1);
    EXPECT_EQ(store->preferences().humanWindow, "확인 받기");
    EXPECT_EQ(store->preferences().aiPolicy, "허용 앱만 쓰기");
    EXPECT_FALSE(delegate->desk().waitForHuman);
    EXPECT_TRUE(delegate->desk().allowListOnly);
}

// ---- the role editor

TEST(RoleEditorApps, TheAppsTextSplitsAtCommasAndKeepsWhatWasTyped) {
    struct Row {
        const char* what;
        QString text;
        QStringList apps;
    } rows[] = {
        {"empty piece, spaces, trailing comma", "Mail, ,Safari ,", {"Mail", "Safari"}},
        {"only blanks and commas", " , ,  ,", {}},
        {"nothing", "", {}},
        {"repeats and order kept", "Safari,Mail,,Safari", {"Safari", "Mail", "Safari"}},
        {"tabs and wide spaces trimmed",
         QStringLiteral("\tMail\u3000, \u00a0Notes"),
         {"Mail", "Notes"}},
        {"inner blanks kept", " Visual Studio Code ", {"Visual Studio Code"}},
        {"line breaks are not blanks", "Mail\n, Notes", {"Mail\n", "Notes"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(RoleEditorSheet::parseApps(r.text), r.apps);
    }
}

TEST_F(AgentsUi, TheEditorSavesItsDraftOverTheSameRoleOnly) {
    start();
    AutoRole first = role("auto-11111111", "AI 1", AutoRole::Rank::lead);
    first.apps = {"Mail", "Notes"};
    setRoles({first, role("auto-22222222", "AI 2")});
    RoleEditorSheet* editor = openEditor(0);
    ASSERT_NE(editor, nullptr);
    auto* apps = in<QLineEdit>(editor, "editor.apps");
    EXPECT_EQ(apps->text(), "Mail, Notes");
    auto* name = in<QLineEdit>(editor, "editor.name");
    auto* save = in<QPushButton>(editor, "editor.save");

    // A name of blanks cannot be saved, not even by Return.
    name->clear();
    QTest::keyClicks(name, "   ");
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible());

    name->selectAll();
    name->insert("  검토 ");
    apps->setText("Safari, ,Mail ,");
    QTest::keyClick(name, Qt::Key_Return); // Return saves
    EXPECT_FALSE(editor->isVisible());
    const std::vector<AutoRole> now = roles();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].name, "  검토 ") << "saved as typed";
    EXPECT_EQ(now[0].apps, (QStringList{"Safari", "Mail"}));
    EXPECT_EQ(now[0].id, "auto-11111111");
    EXPECT_EQ(now[0].rank, AutoRole::Rank::lead);
    EXPECT_EQ(now[1].name, "AI 2");
    EXPECT_EQ(delegate->desk().role("auto-11111111")->apps, (QStringList{"Safari", "Mail"}));

    // Escape drops the edits; saving a role removed meanwhile changes nothing.
    QSignalSpy written(store.get(), &AppStore::preferencesChanged);
    editor = openEditor(1);
    QTest::keyClicks(in<QLineEdit>(editor, "editor.name"), "x");
    in<Switch>(editor, "editor.canType")->click();
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(roleNames(), (QStringList{"  검토 ", "AI 2"}));
    editor = openEditor(1);
    QTest::keyClicks(in<QLineEdit>(editor, "editor.name"), "!");
    setRoles({roles()[0]});
    in<QPushButton>(editor, "editor.save")->click();
    EXPECT_EQ(roleNames(), (QStringList{"  검토 "}));
}

TEST_F(AgentsUi, AllDisplaysStoresNoneAndADisplayThatIsGoneStaysStored) {
    desk.addDisplay({2, {1440, 0, 1920, 1080}, "D2", "Studio"});
    Screens::invalidateDisplays();
    start();
    AutoRole onSecond = role("auto-11111111", "AI 1");
    onSecond.display = QStringLiteral("D2");
    AutoRole onGone = role("auto-22222222", "AI 2");
    onGone.display = QStringLiteral("GONE");
    setRoles({onSecond, onGone});

    RoleEditorSheet* editor = openEditor(0);
    auto* display = in<Picker>(editor, "editor.display");
    ASSERT_EQ(display->count(), 3);
    EXPECT_EQ(display->itemText(0), "모든 모니터");
    EXPECT_EQ(display->itemText(1), "Studio 1");
    EXPECT_EQ(display->itemText(2), "Studio 2");
    EXPECT_EQ(display->currentIndex(), 2);
    emit display->activated(0);
    in<QPushButton>(editor, "editor.save")->click();
    EXPECT_EQ(roles()[0].display, std::nullopt) << "none, not an empty text";

    editor = openEditor(1);
    display = in<Picker>(editor, "editor.display");
    EXPECT_EQ(display->currentIndex(), -1) << "no choice for a display that is not connected";
    in<QPushButton>(editor, "editor.save")->click();
    EXPECT_EQ(roles()[1].display, QStringLiteral("GONE"));

    // A display that comes while the sheet shows is offered at once.
    editor = openEditor(1);
    desk.addDisplay({3, {0, 1080, 1920, 1080}, "D3", "Side"});
    Screens::invalidateDisplays();
    delegate->screensChanged();
    desk.drain();
    const int side = in<Picker>(editor, "editor.display")->findData(QStringLiteral("D3"));
    ASSERT_GT(side, 0);
    EXPECT_EQ(in<Picker>(editor, "editor.display")->itemText(side), "Side");
    emit in<Picker>(editor, "editor.display")->activated(1);
    in<QPushButton>(editor, "editor.save")->click();
    EXPECT_EQ(roles()[1].display, QStringLiteral("D1"));
}

TEST_F(AgentsUi, WatchDisablesThePermissionsWithoutChangingThem) {
    start(false);
    AutoRole r = role("auto-11111111", "AI 1", AutoRole::Rank::lead);
    r.canType = false;
    setRoles({r});
    RoleEditorSheet* editor = openEditor(0);
    auto* rank = in<SegmentedControl>(editor, "editor.rank");
    auto* help = in<QLabel>(editor, "editor.rankHelp");
    auto* permissions = in(editor, "editor.permissions");
    EXPECT_EQ(rank->currentIndex(), 0);
    EXPECT_EQ(help->text(), "같은 창을 먼저 씁니다. 사람이 쓰는 창은 비켜 줍니다.");
    EXPECT_TRUE(permissions->isEnabled());

    rank->segment(2)->click();
    EXPECT_EQ(help->text(), "움직이고 볼 수만 있습니다. 누르거나 입력하지 못합니다.");
    EXPECT_FALSE(permissions->isEnabled());
    EXPECT_TRUE(in<Switch>(editor, "editor.canClick")->isChecked());
    EXPECT_FALSE(in<Switch>(editor, "editor.canType")->isChecked());
    in<QPushButton>(editor, "editor.save")->click();
    const AutoRole saved = roles()[0];
    EXPECT_EQ(saved.rank, AutoRole::Rank::watch);
    EXPECT_TRUE(saved.canClick && saved.canScroll);
    EXPECT_FALSE(saved.canType);

    // Back to assist: the permissions show again as they were, and can be changed.
    editor = openEditor(0);
    in<SegmentedControl>(editor, "editor.rank")->segment(1)->click();
    EXPECT_TRUE(in(editor, "editor.permissions")->isEnabled());
    EXPECT_EQ(in<QLabel>(editor, "editor.rankHelp")->text(),
              "주 커서와 사람이 쓰는 창은 비켜 줍니다.");
    in<Switch>(editor, "editor.canClick")->click();
    in<QPushButton>(editor, "editor.save")->click();
    EXPECT_EQ(roles()[0].rank, AutoRole::Rank::assist);
    EXPECT_FALSE(roles()[0].canClick);
}

TEST_F(AgentsUi, DeleteRemovesTheRoleWhateverWasEdited) {
    start();
    setRoles({role("auto-11111111", "AI 1"), role("auto-22222222", "AI 2")});
    RoleEditorSheet* editor = openEditor(0);
    QTest::keyClicks(in<QLineEdit>(editor, "editor.name"), " changed");
    in<QPushButton>(editor, "editor.delete")->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(roleNames(), (QStringList{"AI 2"}));
    EXPECT_FALSE(delegate->desk().role("auto-11111111")) << "the desk dropped it too";
}

TEST_F(AgentsUi, OpenAppsMenuListsWindowedApplicationsOnceInOrderAndAppends) {
    desk.addProcess(500, "Safari");
    desk.addWindow(500, {78, 0, {0, 0, 400, 300}, "Start"});
    desk.addProcess(501, "Safari"); // a second copy
    desk.addWindow(501, {79, 0, {0, 0, 400, 300}, "Other"});
    desk.addProcess(502, "helper"); // no window
    desk.addProcess(503, "Ärger");
    desk.addWindow(503, {80, 0, {0, 0, 400, 300}, "Ä"});
    start(false);
    setRoles({role("auto-11111111", "AI 1")});
    RoleEditorSheet* editor = openEditor(0);
    auto* menu = in<QMenu>(editor, "editor.pickAppMenu");
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"Mail", "Safari", "Ärger"}));

    in<QLineEdit>(editor, "editor.apps")->clear();
    menu->actions()[1]->trigger();
    emit menu->aboutToShow();
    menu->actions()[1]->trigger();
    EXPECT_EQ(in<QLineEdit>(editor, "editor.apps")->text(), "Safari, Safari");
    in<QPushButton>(editor, "editor.save")->click();
    EXPECT_EQ(roles()[0].apps, (QStringList{"Safari", "Safari"}));
}

TEST_F(AgentsUi, TheEditorFollowsTheLanguageAndShowsNoKoreanInEnglish) {
    start(false);
    setRoles({role("auto-11111111", "AI 1", AutoRole::Rank::watch)});
    RoleEditorSheet* editor = openEditor(0);
    setLanguage("en");
    QStringList shown;
    for (QWidget* w : editor->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(editor)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) shown << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) shown << b->text();
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                shown << c->itemText(i);
    }
    EXPECT_TRUE(shown.contains("Can only move and look. Cannot click or type."));
    EXPECT_TRUE(shown.contains("All displays"));
    EXPECT_TRUE(shown.contains("Save"));
    for (const QString& t : shown)
        EXPECT_FALSE(containsHangul(t)) << t.toStdString();
}

// ---- the AI settings tab

TEST_F(AgentsUi, TheTabShowsTheDefaultsOfAnOldDocumentAndWritesOnlyWhatChanged) {
    start();
    AiTab* tab = aiTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(in<Switch>(tab, "ai.alwaysOwnCursor")->isChecked());
    EXPECT_EQ(in<Picker>(tab, "ai.cursorPolicy")->currentValue(), "묻기");
    EXPECT_EQ(text(tab, "ai.promptLabel"), "답이 없으면 15초 뒤 허용");
    EXPECT_TRUE(in<Switch>(tab, "ai.summonOnAllow")->isChecked());
    EXPECT_FALSE(store->preferences().aiPromptSecondsRaw) << "showing writes nothing";

    auto* seconds = in<Stepper>(tab, "ai.promptSeconds");
    struct Row {
        const char* what;
        double stored;
        int steps;
        QString label;
        double written; // 0: nothing is written
    } rows[] = {
        {"up one step", 15, 1, "답이 없으면 20초 뒤 허용", 20},
        {"stops at 120", 120, 1, "답이 없으면 120초 뒤 허용", 0},
        {"stops at 5", 5, -1, "답이 없으면 5초 뒤 허용", 0},
        {"a fraction is cut in the label", 12.5, 0, "답이 없으면 12초 뒤 허용", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Preferences p = store->preferences();
        p.setAiPromptSeconds(r.stored);
        store->setPreferences(p);
        seconds->stepBy(r.steps);
        EXPECT_EQ(store->preferences().aiPromptSeconds(), r.written ? r.written : r.stored);
        EXPECT_EQ(text(tab, "ai.promptLabel"), r.label);
    }
    EXPECT_EQ(delegate->tap().gate().timeout(), 12.5) << "the gate waits as long as stored";
    setLanguage("en");
    EXPECT_EQ(text(tab, "ai.promptLabel"), "Allow after 12 s without an answer");
    EXPECT_EQ(text(tab, "ai.forgetApps"), "Forget Apps Not to Ask About Again");
    setLanguage("ko");

    // Choices reach the engine; an unknown stored policy shows no choice.
    emit in<Picker>(tab, "ai.cursorPolicy")->activated(2);
    EXPECT_EQ(store->preferences().aiCursorPolicyRaw, QStringLiteral("항상 막기"));
    EXPECT_EQ(delegate->tap().gate().policy(), AgentGate::Policy::block);
    Preferences p = store->preferences();
    p.setAiCursorPolicy("아무거나");
    store->setPreferences(p);
    EXPECT_EQ(in<Picker>(tab, "ai.cursorPolicy")->currentIndex(), -1);
    EXPECT_EQ(delegate->tap().gate().policy(), AgentGate::Policy::ask);
    in<Switch>(tab, "ai.alwaysOwnCursor")->click();
    EXPECT_EQ(store->preferences().alwaysOwnCursorRaw, true);
    in<Switch>(tab, "ai.observe")->click();
    EXPECT_FALSE(store->preferences().observeAI);
}

TEST_F(AgentsUi, ForgettingAppsWithoutTheEngineStillRemovesTheStoredAnswers) {
    desk.userDefaults().setValue(AgentGate::kRulesKey, QJsonObject{{"-|python3", "allow"}});
    start(false);
    in<QPushButton>(aiTab(), "ai.forgetApps")->click();
    EXPECT_FALSE(desk.userDefaults().value(AgentGate::kRulesKey));
    EXPECT_EQ(store->toastText(), QStringLiteral("기억한 앱을 지웠어요."));
}

TEST_F(AgentsUi, AProcessAllowedAndRememberedIsAskedAgainAfterForgetting) {
    start();
    AgentGate& gate = delegate->tap().gate();
    // The user allowed Mail and chose not to be asked again; a five-minute block of another
    // program stays.
    desk.addProcess(600, "other");
    gate.answer(Answer::allow(true), test::kMailPid);
    gate.answer(Answer::block(5), 600);
    ASSERT_EQ(rules().size(), 1);
    ASSERT_FALSE(gate.shouldBlock(test::kMailPid));

    in<QPushButton>(aiTab(), "ai.forgetApps")->click();
    EXPECT_TRUE(rules().isEmpty());
    EXPECT_EQ(store->toastText(), QStringLiteral("기억한 앱을 지웠어요."));
    EXPECT_TRUE(gate.shouldBlock(test::kMailPid)) << "Mail's pointer events wait for an answer";
    desk.drain();
    EXPECT_EQ(gate.pendingPid(), test::kMailPid) << "and Mail is asked again";
    gate.answer(Answer::block(1), test::kMailPid);
    EXPECT_TRUE(gate.shouldBlock(600));
    desk.drain();
    EXPECT_FALSE(gate.pendingPid()) << "the timed block still answers for itself";
}

TEST_F(AgentsUi, ManageOpensTheMainWindowOnThePageAndStopAllStops) {
    start();
    shell->mainWindow()->hide();
    AiTab* tab = aiTab();
    in<QPushButton>(tab, "ai.manage")->click();
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_EQ(store->page(), AppPage::agents);
    EXPECT_NE(qobject_cast<AgentsPage*>(shell->mainWindow()->page()), nullptr);

    in<QPushButton>(tab, "ai.stopAll")->click();
    EXPECT_TRUE(delegate->desk().paused);
    EXPECT_EQ(store->agentStatus(), "전체 정지");
    EXPECT_EQ(text(page(), "agents.stopState"), "전체 정지 중");
}

} // namespace
