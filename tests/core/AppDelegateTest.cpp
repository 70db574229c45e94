// The delegate on the simulated desktop: start-up in order, the tap's retry, the wiring of
// the gate, the status item and the stop-agents key, the watchdog, and the clean-up at the
// end of the program.
#include <ostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/AppDelegateFixture.h"
#include "core/LoginItem.h"
#include "core/Updater.h"
#include "core/UrlScheme.h"
#include "engine/AppResources.h"
#include "engine/gate/AgentPrompt.h"
#include "remote/AgentServer.h"
#include "remote/AutoDesk.h"

using namespace lark;
using namespace lark::test;

namespace {

using DelegateStartUp = DelegateFixture;

const platform::HidDeviceInfo kTrackball{.product = QStringLiteral("Trackball"),
                                         .vendorId = 1,
                                         .productId = 2,
                                         .transport = QStringLiteral("USB")};
const QString kTrackballKey = QStringLiteral("1:2:Trackball");

// Every call that attaches or detaches the real pointer writes what the world looked like
// at that moment into the log, so the log is one journal of effects in order.
void probeAssociation(sim::SimDesktop& desk, std::function<QString()> seen) {
    desk.tap().setAssociationHook([seen](bool attached) {
        log(QStringLiteral("probe attach=%1 %2").arg(attached).arg(seen()));
    });
}

QStringList journal(const QStringList& prefixes) {
    QStringList out;
    for (const QString& m : logMessages())
        for (const QString& p : prefixes)
            if (m.startsWith(p)) {
                out << m;
                break;
            }
    return out;
}

TEST_F(DelegateStartUp, StepsTakeEffectInOrder) {
    {
        CursorHub saved;
        saved.addLocal({200, 200});
        saved.addLocal({400, 300});
        saved.save();
    }
    setDefault("autoSummon", true);
    setDefault("alwaysOwnCursor", true);
    desk.hid().plug(kTrackball);
    AppStore store(QStringList{});
    bridge.setStore(&store);
    EXPECT_FALSE(bridge.ready()) << "no delegate yet";

    probeAssociation(desk, [this] {
        return QStringLiteral("cursors=%1 shared=%2")
            .arg(delegate ? delegate->hub().locals().size() : 0)
            .arg(AppDelegate::shared() != nullptr);
    });
    launch();

    const QStringList expected{
        // The pointer is given back before anything else runs (a crashed run may have kept it).
        "probe attach=1 cursors=0 shared=0",
        "이벤트 탭 시작(따로 스레드)",
        // The tap runs, "alwaysOwnCursor" is on: the restored cursors are there to summon.
        "probe attach=0 cursors=2 shared=1",
        "마우스 발견 Trackball",
        "시스템 버스 없음: 잠자기·잠금 알림 없이 실행",
        "시작 " + QCoreApplication::applicationDirPath() + " 모니터 1개 커서 2개",
    };
    EXPECT_EQ(journal({"probe", "이벤트 탭 시작", "마우스 발견", "시스템 버스", "시작 "}),
              expected);
    EXPECT_TRUE(tap().state().autoSummon);
    EXPECT_TRUE(summoned());
    EXPECT_TRUE(delegate->agentServer().listening());
    EXPECT_EQ(AppDelegate::shared(), delegate.get());

    // The bridge attaches from the event loop, once start-up has returned.
    EXPECT_FALSE(bridge.ready());
    desk.drain();
    EXPECT_TRUE(bridge.ready());
    // The store's slots rule: its one slot of a first start keeps one cursor.
    EXPECT_EQ(store.cursors().size(), 1);
    EXPECT_EQ(delegate->hub().locals().size(), 1u);
    // The own cursor summoned because of "alwaysOwnCursor" stays out: the bridge's first
    // push does not send it back for a store that had not heard of it yet.
    EXPECT_TRUE(summoned());
    EXPECT_TRUE(store.summoned());
}

TEST_F(DelegateStartUp, ARefusedTapIsRetriedEveryTwoSecondsByOneTimer) {
    setDefault("alwaysOwnCursor", true);
    desk.tap().setRefused(true);
    launch();
    countChanges();
    EXPECT_FALSE(tap().running());
    EXPECT_TRUE(delegate->retryPending());

    const size_t pending = desk.pendingWork();
    delegate->startTap();
    EXPECT_EQ(desk.pendingWork(), pending) << "a second failure arms no second timer";

    desk.advance(2.0); // a failed tick
    EXPECT_FALSE(tap().running());
    EXPECT_TRUE(delegate->retryPending());

    desk.tap().setRefused(false);
    desk.advance(1.9);
    EXPECT_FALSE(tap().running()) << "nothing between the ticks";
    const int before = changes;
    desk.advance(0.1);
    EXPECT_TRUE(tap().running());
    EXPECT_TRUE(summoned()) << "the own cursor comes with the tap";
    EXPECT_GT(changes, before);
    EXPECT_FALSE(delegate->retryPending());
    desk.advance(10);
    EXPECT_EQ(desk.tap().created(), 1);
}

TEST_F(DelegateStartUp, AnAllowedAgentSummonsOnlyWhenAskedAndAlwaysTellsOfTheChange) {
    struct Row {
        const char* name;
        std::optional<bool> summonOnAllow; // the default; none: absent
        bool allowed;
        bool before;
        bool after;
    };
    const Row rows[] = {
        {"allowed, default absent: summons", std::nullopt, true, false, true},
        {"allowed, switched on: summons", true, true, false, true},
        {"allowed, switched off: never summons", false, true, false, false},
        {"blocked: nothing", true, false, false, false},
        {"allowed while summoned: nothing changes", true, true, true, true},
    };
    launch();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.summonOnAllow)
            setDefault("summonOnAllow", *r.summonOnAllow);
        else
            platform::defaults().remove("summonOnAllow");
        tap().setSummoned(r.before);
        countChanges();
        tap().gate().onDecided(500, r.allowed);
        EXPECT_EQ(summoned(), r.after);
        EXPECT_GE(changes, 1);
    }
}

TEST_F(DelegateStartUp, TheStatusItemSendsTheOwnCursorBackOnlyWhenItIsOut) {
    launch();
    ASSERT_TRUE(VCursor::onStatusItem);
    VCursor::onStatusItem();
    EXPECT_FALSE(summoned());
    EXPECT_FALSE(tap().state().autoSuppressed) << "nothing was sent back";

    tap().setSummoned(true);
    VCursor::onStatusItem();
    EXPECT_FALSE(summoned());
    EXPECT_TRUE(tap().state().autoSuppressed);

    EXPECT_EQ(VCursor::statusItemFrame(), std::nullopt) << "no tray";
    AppDelegate::trayFrame = [] { return std::optional<Rect>(Rect{1400, 0, 24, 24}); };
    EXPECT_EQ(VCursor::statusItemFrame(), (Rect{1400, 0, 24, 24}));
    AppDelegate::trayFrame = nullptr;
}

TEST_F(DelegateStartUp, TheStopAgentsKeyPausesAndResumesTheDeskAndNotesIt) {
    launch();
    countChanges();
    tap().onStopAgents();
    EXPECT_TRUE(delegate->desk().paused);
    ASSERT_FALSE(delegate->desk().events().empty());
    const AutoEvent paused = delegate->desk().events().back();
    EXPECT_EQ(paused.cursor, "전체");
    EXPECT_EQ(paused.text, "전체 정지");
    EXPECT_TRUE(paused.refused);

    tap().onStopAgents();
    EXPECT_FALSE(delegate->desk().paused);
    const AutoEvent resumed = delegate->desk().events().back();
    EXPECT_EQ(resumed.text, "다시 시작");
    EXPECT_FALSE(resumed.refused);
    EXPECT_EQ(changes, 2) << "the desk's change reaches the delegate each time";
}

TEST_F(DelegateStartUp, AnAgentIsAskedForTheSecondsOfThePreferenceKeptWithinBounds) {
    struct Row {
        const char* name;
        QJsonValue stored;
        int shown;
    };
    const Row rows[] = {
        {"absent: 15", QJsonValue(), 15},
        {"20.7 s: whole seconds", 20.7, 20},
        {"a huge number", 1e300, 3600},
        {"below the least", 0.5, 3},
        {"negative", -40, 3},
    };
    launch();
    tap().gate().configure(AgentGate::Policy::ask, 15);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.stored.isUndefined())
            platform::defaults().remove("agentPromptSeconds");
        else
            setDefault("agentPromptSeconds", r.stored);
        AgentPrompt::shared().close();
        desk.drain();
        // Another program's click reaches the tap: the gate asks, the delegate shows.
        platform::Event click;
        click.type = platform::EventType::leftMouseDown;
        click.location = {300, 300};
        const int32_t agent = 500 + static_cast<int32_t>(&r - rows);
        desk.addProcess(agent, "agent");
        desk.tap().feedFrom(agent, click);
        desk.drain();
        ASSERT_TRUE(AgentPrompt::shared().isOpen());
        EXPECT_EQ(AgentPrompt::shared().model().seconds, r.shown);
    }
    AgentPrompt::shared().close();
    desk.drain();
}

// The updater waits for the automation desk to be quiet: an agent driving our cursors shows
// in the desk's activity, measured on the uptime clock. Other programs' input that the tap
// saw says nothing about that.
TEST_F(DelegateStartUp, TheUpdaterSeesTheOwnCursorAndHowLongAgoTheDeskActed) {
    launch();
    Updater::Activity a = delegate->activity();
    EXPECT_TRUE(a.coreRunning);
    EXPECT_FALSE(a.summoned);
    EXPECT_EQ(a.newestAgentEventAgeSeconds, std::nullopt);

    desk.addProcess(500, "agent");
    tap().gate().configure(AgentGate::Policy::block, 15); // recorded, nobody asked
    platform::Event move;
    move.type = platform::EventType::mouseMoved;
    move.location = {300, 300};
    desk.tap().feedFrom(500, move);
    desk.advance(1.0);
    ASSERT_FALSE(tap().agentEvents().empty());
    EXPECT_EQ(delegate->activity().newestAgentEventAgeSeconds, std::nullopt);

    delegate->desk().note("리서처", "클릭", false);
    desk.advance(3.0);
    delegate->desk().note("리서처", "클릭", false); // the newer entry is the one that counts
    desk.advance(5.0);
    desk.setNow(desk.now() - 3600); // the wall clock is set back an hour
    a = delegate->activity();
    ASSERT_TRUE(a.newestAgentEventAgeSeconds);
    EXPECT_NEAR(*a.newestAgentEventAgeSeconds, 5.0, 0.01);
    EXPECT_FALSE(Updater::idle(a)) << "an agent acted 5 s ago";
    desk.advance(55.0);
    EXPECT_TRUE(Updater::idle(delegate->activity()));

    tap().setSummoned(true);
    a = delegate->activity();
    EXPECT_TRUE(a.summoned);
    EXPECT_FALSE(Updater::idle(a));
}

// Key files that could not be written at start (here a folder stands where each belongs, as
// a full disk would refuse them) are written by the watchdog once they can be, with the keys
// already in force: a paired phone and an agent that got the key stay valid.
TEST_F(DelegateStartUp, KeyFilesThatCouldNotBeWrittenAreWrittenOnceTheyCanBe) {
    agentKeyPath = Config::dir() + "/agent-token";
    const QString tokenPath = Config::dir() + "/token";
    ASSERT_TRUE(QDir().mkpath(agentKeyPath));
    ASSERT_TRUE(QDir().mkpath(tokenPath));
    launch();
    const QString agentKey = delegate->agentServer().token();
    const QString phoneKey = delegate->remote().token();
    ASSERT_EQ(agentKey.size(), 32);
    ASSERT_EQ(phoneKey.size(), 32);
    EXPECT_EQ(logMessages().filter("키 파일을 쓰지 못함").size(), 2);

    desk.advance(AppDelegate::kWatchdogSeconds + 0.1);
    EXPECT_TRUE(QFileInfo(agentKeyPath).isDir()) << "still no way to write it";
    EXPECT_EQ(delegate->agentServer().token(), agentKey);

    ASSERT_TRUE(QDir(agentKeyPath).removeRecursively());
    ASSERT_TRUE(QDir(tokenPath).removeRecursively());
    desk.advance(AppDelegate::kWatchdogSeconds + 0.1);
    EXPECT_EQ(test::readAll(agentKeyPath), agentKey.toLatin1());
    EXPECT_EQ(test::readAll(tokenPath), phoneKey.toLatin1());
    EXPECT_EQ(test::fileMode(agentKeyPath), 0600u);
    EXPECT_EQ(delegate->agentServer().token(), agentKey);
    EXPECT_EQ(delegate->remote().token(), phoneKey);
    EXPECT_EQ(logCount("AI 창구 키를 이제 저장함 path=" + agentKeyPath), 1);
    EXPECT_EQ(logCount("휴대폰 연결 키를 이제 저장함"), 1);

    desk.advance(3 * AppDelegate::kWatchdogSeconds);
    EXPECT_EQ(logCount("AI 창구 키를 이제 저장함 path=" + agentKeyPath), 1) << "stored once";
}

TEST_F(DelegateStartUp, ARememberedAnswerDecidesAfterARestartWithoutAsking) {
    desk.addProcess(600, "agent");
    platform::Event click;
    click.type = platform::EventType::leftMouseDown;
    click.location = {300, 300};

    launch();
    tap().gate().configure(AgentGate::Policy::ask, 15);
    EXPECT_EQ(desk.tap().feedFrom(600, click), platform::TapVerdict::swallow) << "asked first";
    desk.drain();
    ASSERT_TRUE(AgentPrompt::shared().isOpen());
    AgentPrompt::shared().setRemember(true); // the box "remember" ticked
    AgentPrompt::shared().finish(AgentGate::Answer::allow());
    desk.drain();
    EXPECT_EQ(desk.tap().feedFrom(600, click), platform::TapVerdict::pass);

    // A restart forgets the decision but keeps the rule.
    bridge.detach();
    delegate.reset();
    launch();
    tap().gate().configure(AgentGate::Policy::ask, 15);
    desk.tap().feedFrom(600, click);
    desk.drain();
    EXPECT_FALSE(AgentPrompt::shared().isOpen()) << "the rule answered";
    EXPECT_EQ(desk.tap().feedFrom(600, click), platform::TapVerdict::pass);
    EXPECT_EQ(logCount("AI 커서 점유 요청 pid=600 agent"), 1) << "asked once in two runs";
}

// --- the watchdog

struct WatchdogRow {
    const char* name;
    std::function<void(DelegateFixture&)> arrange;
    std::function<bool(DelegateFixture&)> acted;
    const char* line; // logged once when it acts; empty: nothing to log
};

void PrintTo(const WatchdogRow& row, std::ostream* os) {
    *os << row.name;
}

class Watchdog : public DelegateFixture, public ::testing::WithParamInterface<WatchdogRow> {};

TEST_P(Watchdog, ActsOnItsTwoSecondTickAndNotBefore) {
    const WatchdogRow& row = GetParam();
    launch();
    desk.advance(0.5);
    row.arrange(*this);
    desk.advance(1.4); // 1.9 s after start-up
    EXPECT_FALSE(row.acted(*this)) << "before the tick";
    desk.advance(0.1);
    EXPECT_TRUE(row.acted(*this)) << "on the tick";
    if (*row.line) {
        EXPECT_EQ(logCount(row.line), 1);
    }
}

const WatchdogRow kWatchdogRows[] = {
    {"TapSwitchedOffIsSwitchedOn",
     [](DelegateFixture& f) { f.delegate->tap().port()->setEnabled(false); },
     [](DelegateFixture& f) { return f.delegate->tap().port()->isEnabled(); },
     "이벤트 탭이 꺼져 있어 다시 켬"},
    {"TrustWithdrawnResetsTheTap",
     [](DelegateFixture& f) {
         f.delegate->tap().setSummoned(true);
         f.desk.accessibility().setTrusted(false);
     },
     [](DelegateFixture& f) { return !f.delegate->tap().state().summoned; },
     "모두 끔: 손쉬운 사용 권한 꺼짐"},
    {"ChosenMouseWhoseGrabFailedIsGrabbedAgain",
     [](DelegateFixture& f) {
         const auto ref = f.desk.hid().plug(kTrackball);
         f.desk.hid().refuseOpen(ref, platform::hidStatus::notPermitted);
         f.delegate->mouse().toggle(kTrackballKey);
         f.desk.hid().refuseOpen(ref, platform::hidStatus::success);
     },
     [](DelegateFixture& f) {
         const auto& devices = f.delegate->mouse().devices();
         return !devices.empty() && devices.front().grabbed;
     },
     "마우스 잡음 Trackball"},
};

INSTANTIATE_TEST_SUITE_P(Rows, Watchdog, ::testing::ValuesIn(kWatchdogRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DelegateStartUp, ATapThatNeverHadAccessibilityRunsOnUntouched) {
    desk.accessibility().setTrusted(false);
    launch();
    ASSERT_TRUE(tap().running());
    tap().setSummoned(true);
    desk.advance(10);
    EXPECT_TRUE(summoned());
    EXPECT_EQ(logCount("모두 끔: 손쉬운 사용 권한 꺼짐"), 0);
    // Granted and withdrawn again: that is a loss.
    desk.accessibility().setTrusted(true);
    desk.advance(2);
    desk.accessibility().setTrusted(false);
    desk.advance(2);
    EXPECT_FALSE(summoned());
    EXPECT_EQ(logCount("모두 끔: 손쉬운 사용 권한 꺼짐"), 1);
}

TEST_F(DelegateStartUp, TheLoginMenuActionLeavesTheAutostartAloneOutsideAnInstall) {
    launch();
    delegate->toggleLogin();
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    bridge.installation = [] { return InstallKind::package; };
    delegate->toggleLogin();
    EXPECT_TRUE(QFile::exists(LoginItem::entryPath()));
    delegate->toggleLogin();
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
}

TEST_F(DelegateStartUp, OnlyTheSelfContainedFolderRegistersItselfForItsAddresses) {
    // A build tree registers nothing; a package's or a prefix install's desktop entry is
    // installed with it, so the program writes none of its own into the user's folders.
    for (const InstallKind kind :
         {InstallKind::notInstalled, InstallKind::system, InstallKind::package}) {
        SCOPED_TRACE(static_cast<int>(kind));
        bridge.installation = [kind] { return kind; };
        launch();
        EXPECT_FALSE(QFile::exists(UrlScheme::entryPath()));
        EXPECT_FALSE(QFile::exists(UrlScheme::mimeAppsPath()));
        delegate.reset();
    }

    bridge.installation = [] { return InstallKind::folder; };
    launch();
    QFile entry(UrlScheme::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), UrlScheme::entryText(QCoreApplication::applicationFilePath(),
                                                    AppResources::bundle() + "/AppLogo.png"));
    QFile list(UrlScheme::mimeAppsPath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        list.readAll().contains("x-scheme-handler/larkspindle=team.quenrol.larkspindle.desktop;"));
}

TEST_F(DelegateStartUp, AMouseNobodyChoseIsNeverGrabbedByTheWatchdog) {
    const auto ref = desk.hid().plug(kTrackball);
    launch();
    const int opens = desk.hid().opens(ref);
    desk.advance(10);
    EXPECT_EQ(desk.hid().opens(ref), opens);
}

TEST_F(DelegateStartUp, CursorsAreSavedOnTheFirstTickMoreThanThirtySecondsAfterTheLastSave) {
    launch();
    const QString file = Config::dir() + "/cursors.json";
    QFile::remove(file);
    desk.advance(30.0); // ticks at 2, 4 ... 30: exactly 30 s is not more than 30
    EXPECT_FALSE(QFile::exists(file));
    desk.advance(2.0);
    EXPECT_TRUE(QFile::exists(file));
    QFile::remove(file);
    desk.advance(30.0);
    EXPECT_FALSE(QFile::exists(file)) << "the next save waits another 30 s";
    desk.advance(2.0);
    EXPECT_TRUE(QFile::exists(file));
}

// --- the end

TEST_F(DelegateStartUp, TerminationResetsSavesReleasesAndReattachesBeforeItsLastLine) {
    const auto ref = desk.hid().plug(kTrackball);
    launch();
    delegate->mouse().toggle(kTrackballKey);
    ASSERT_TRUE(desk.hid().isSeized(ref));
    tap().setSummoned(true);
    const QString file = Config::dir() + "/cursors.json";
    QFile::remove(file);
    probeAssociation(desk, [&] {
        return QStringLiteral("summoned=%1 mouse=%2 saved=%3")
            .arg(delegate->tap().state().summoned)
            .arg(desk.hid().isOpen(ref))
            .arg(QFile::exists(file));
    });
    log("probe end");
    delegate->willTerminate();

    QStringList after = journal({"probe", "모두 끔", "종료"});
    after = after.mid(after.indexOf("probe end") + 1);
    const QStringList expected{
        "probe attach=1 summoned=0 mouse=1 saved=0", // the reset gives the pointer back
        "모두 끔: 종료",
        "probe attach=1 summoned=0 mouse=0 saved=1", // saved, mouse let go, then re-attached
        "종료",
    };
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(desk.hid().isSeized(ref));
}

} // namespace
