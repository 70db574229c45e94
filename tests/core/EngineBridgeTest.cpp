// The bridge between the store and the engine on the simulated desktop: slots bound to
// cursors, cursors the engine adds or removes, the skin preview, display labels, no echo
// between pull and push, the automatic update checks and the preferences as the engine
// gets them.
#include <cmath>
#include <functional>
#include <limits>

#include <ostream>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "core/AppDelegateFixture.h"
#include "core/LoginItem.h"
#include "engine/cursors/OverlayStyle.h"
#include "engine/EngineSettings.h"
#include "platform/Defaults.h"
#include "remote/AutoDesk.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

using namespace lark;
using namespace lark::test;

namespace {

class Bridge : public DelegateFixture {
public:
    Bridge() {
        OverlayStyle::size = 48.0;
        OverlayStyle::hideAfter = 2.0;
    }
    ~Bridge() override {
        OverlayStyle::size = 48.0;
        OverlayStyle::hideAfter = 2.0;
    }
    void attach() {
        launch();
        store = std::make_unique<AppStore>(QStringList{});
        bridge.setStore(store.get());
        desk.drain();
        ASSERT_TRUE(bridge.ready());
    }
    QStringList engineIDs() const {
        QStringList out;
        for (const CursorSlot& s : store->cursors())
            out << s.engineID.value_or("-");
        return out;
    }
    QStringList localIDs() const {
        QStringList out;
        for (const auto& c : delegate->hub().locals())
            out << c->id();
        return out;
    }
    std::unique_ptr<AppStore> store;
};

TEST_F(Bridge, SlotsAreBoundToOneLocalCursorEachAndTheCursorsFollowTheSlots) {
    attach();
    ASSERT_EQ(store->cursors().size(), 1);
    ASSERT_EQ(engineIDs(), localIDs());
    const QString first = localIDs()[0];
    const Point firstAt = delegate->hub().locals()[0]->pos();

    // Two slots on the same cursor: the second gets a cursor of its own, made beside the
    // active one.
    QList<CursorSlot> two = store->cursors();
    CursorSlot copy = two[0];
    copy.id = QUuid::createUuid();
    two.append(copy);
    store->setCursors(two);
    ASSERT_EQ(localIDs().size(), 2)
        << engineIDs().join(",").toStdString() << " / " << localIDs().join(",").toStdString();
    EXPECT_EQ(engineIDs(), localIDs());
    EXPECT_EQ(engineIDs()[0], first);
    EXPECT_EQ(delegate->hub().locals()[1]->pos(), (Point{firstAt.x + 60, firstAt.y + 40}));
    EXPECT_FALSE(delegate->hub().locals()[1]->fresh);

    // A slot bound to a cursor that is gone takes a free one; surplus cursors go; the
    // cursors take the slots' order.
    // (A cursor the engine adds gets a slot at once; dropping that slot drops the cursor.)
    delegate->hub().addLocal({700, 500});
    ASSERT_EQ(store->cursors().size(), 3);
    const QString second = localIDs()[1], spare = localIDs()[2];
    QList<CursorSlot> rows = store->cursors();
    rows.removeLast();
    std::swap(rows[0], rows[1]);
    rows[0].engineID = "local-999";
    store->setCursors(rows);
    EXPECT_EQ(engineIDs(), localIDs());
    EXPECT_EQ(localIDs(), QStringList({second, first}));
    EXPECT_FALSE(localIDs().contains(spare));

    // Each slot's name, skin, colour and pin reach its cursor.
    rows = store->cursors();
    rows[1].name = "연필";
    rows[1].defaultNameKey.reset();
    rows[1].skinID = 3;
    rows[1].colorIndex = 7;
    rows[1].display = "Studio";
    store->setCursors(rows);
    const auto c = delegate->hub().find(first);
    EXPECT_EQ(c->customName, "연필");
    EXPECT_EQ(c->skinID(), 3);
    EXPECT_EQ(c->color, CursorSlot::palette()[2]);
    EXPECT_EQ(c->overlay().view().color(), CursorSlot::palette()[2]);
    EXPECT_EQ(c->pin, "D1");
    rows[1].display = "고정 안 함";
    store->setCursors(rows);
    EXPECT_EQ(c->pin, std::nullopt);
}

TEST_F(Bridge, AFullRegistryLeavesASlotUnboundUntilThereIsRoom) {
    attach();
    QList<CursorSlot> rows = store->cursors();
    while (rows.size() < CursorHub::kMaxLocals + 1) {
        CursorSlot s = AppStore::defaultSlot();
        rows.append(s);
    }
    store->setCursors(rows);
    EXPECT_EQ(static_cast<int>(localIDs().size()), CursorHub::kMaxLocals);
    EXPECT_EQ(engineIDs().count("-"), 1);
    rows = store->cursors();
    rows.removeFirst();
    store->setCursors(rows);
    EXPECT_EQ(engineIDs().count("-"), 0) << "the next push binds it";
}

TEST_F(Bridge, CursorsTheEngineAddsOrRemovesAddOrDropTheirSlots) {
    attach();
    struct Step {
        const char* name;
        std::function<void(AppDelegate&)> act;
        int count;
    };
    const Step steps[] = {
        {"hot key adds", [](AppDelegate& d) { d.tap().addCursor(); }, 2},
        {"hot key adds again", [](AppDelegate& d) { d.tap().addCursor(); }, 3},
        {"hot key removes the active one", [](AppDelegate& d) { d.tap().removeActiveCursor(); }, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act(*delegate);
        desk.drain();
        EXPECT_EQ(store->cursors().size(), s.count);
        EXPECT_EQ(engineIDs(), localIDs());
    }
    // A slot the engine made takes the next colour and gives it to its cursor.
    for (qsizetype i = 0; i < store->cursors().size(); ++i) {
        const CursorSlot& s = store->cursors()[i];
        const auto c = delegate->hub().find(*s.engineID);
        EXPECT_EQ(c->color, CursorSlot::palette()[static_cast<size_t>(s.colorIndex)]);
    }
    EXPECT_EQ(store->cursors()[1].colorIndex, 1);
    EXPECT_EQ(store->cursors()[1].display, "고정 안 함");
    EXPECT_EQ(store->cursors()[1].target, "대기 중");
    // The active slot follows the engine's active cursor.
    const QString activeId = delegate->hub().active()->id();
    EXPECT_EQ(store->activeCursor()->engineID, activeId);
}

TEST_F(Bridge, ANameTheEngineGaveFollowsTheLanguageAndATypedNameStaysAsTyped) {
    attach();
    delegate->tap().addCursor();
    desk.drain();
    ASSERT_EQ(store->cursors().size(), 2);
    const CursorSlot made = store->cursors()[1];
    EXPECT_EQ(made.defaultNameKey, "커서 {0}") << "not stored as if typed";
    EXPECT_EQ(made.defaultNameNumber, 2);
    EXPECT_EQ(made.shownName(), "커서 2");

    // A typed name on the first slot; then a live switch to English.
    QList<CursorSlot> rows = store->cursors();
    rows[0].name = "연필";
    rows[0].defaultNameKey.reset();
    rows[0].defaultNameNumber.reset();
    store->setCursors(rows);
    Preferences p = store->preferences();
    p.language = "en";
    store->setPreferences(p);
    EXPECT_EQ(store->cursors()[1].shownName(), "Cursor 2");
    // The engine's cursors (overlays, monitor, map) are named again at once, not at the next
    // summon.
    const auto first = delegate->hub().find(*store->cursors()[0].engineID);
    const auto second = delegate->hub().find(*store->cursors()[1].engineID);
    EXPECT_EQ(second->name, "Cursor 2");
    EXPECT_TRUE(second->overlay().view().accessibleName().startsWith("Cursor 2"))
        << second->overlay().view().accessibleName().toStdString();
    EXPECT_EQ(first->name, "연필");
}

TEST_F(Bridge, APullNeverPushes) {
    attach();
    const QString file = Config::dir() + "/cursors.json";
    delegate->hub().addLocal({600, 400});
    QFile::remove(file);
    bridge.pull(); // adopts the new cursor: writes the slots, whose setter would push
    EXPECT_EQ(store->cursors().size(), 2);
    EXPECT_FALSE(QFile::exists(file)) << "a push saves the cursors; none ran";
    EXPECT_FALSE(bridge.syncing());
}

TEST_F(Bridge, ANewTargetWindowReachesTheSlotFromTheEventLoop) {
    attach();
    const auto c = delegate->hub().find(*store->cursors()[0].engineID);
    c->setTarget(Target{kMailPid, 77, {100, 100, 800, 600}, "Mail", "Inbox", 0});
    EXPECT_EQ(store->cursors()[0].target, "대기 중") << "not inside the change";
    desk.drain();
    EXPECT_EQ(store->cursors()[0].target, "Mail");
    c->setTarget(std::nullopt);
    desk.drain();
    EXPECT_EQ(store->cursors()[0].target, "대기 중");
}

TEST_F(Bridge, ThePreviewSkinShowsOnTheActiveCursorOnly) {
    attach();
    delegate->tap().addCursor();
    desk.drain();
    ASSERT_EQ(store->cursors().size(), 2);
    QList<CursorSlot> rows = store->cursors();
    rows[0].skinID = 1;
    rows[1].skinID = 1;
    store->setCursors(rows);
    store->setActiveID(rows[1].id);
    Skin preview = store->skins().back();
    ASSERT_NE(preview.id, 1);
    store->beginPreview(preview);
    const auto active = delegate->hub().find(*store->cursors()[1].engineID);
    const auto other = delegate->hub().find(*store->cursors()[0].engineID);
    EXPECT_EQ(active->skinID(), preview.id);
    EXPECT_EQ(other->skinID(), 1);
    EXPECT_EQ(store->cursors()[1].skinID, 1) << "the slot keeps its own skin";
    store->stopPreview();
    EXPECT_EQ(active->skinID(), 1);
}

// A try-on shows the skin on screen though the user's cursor is away (not summoned, idle
// long past the hide delay), on the active cursor only, until the try-on ends, however it ends.
TEST_F(Bridge, ATriedOnSkinShowsOnScreenWhileTheCursorIsAwayUntilTheTryOnEnds) {
    attach();
    delegate->tap().addCursor();
    desk.drain();
    ASSERT_EQ(store->cursors().size(), 2);
    store->setSummoned(false);
    store->setActiveID(store->cursors()[1].id);
    const auto active = delegate->hub().find(*store->cursors()[1].engineID);
    const auto other = delegate->hub().find(*store->cursors()[0].engineID);
    const Skin skin = store->skins().back();
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"stopped", [&] { store->stopPreview(); }},
        {"the countdown ran out", [&] { desk.advance(AppStore::kPreviewSeconds + 1.0); }},
        {"applied", [&] { store->apply(skin, store->cursors()[0].id); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        desk.advance(OverlayStyle::hideAfter + 1.0);
        delegate->tap().refreshVisibility();
        ASSERT_FALSE(store->summoned());
        ASSERT_FALSE(active->overlay().visible()) << "idle and away: hidden before the try-on";
        store->beginPreview(skin);
        EXPECT_TRUE(active->overlay().visible());
        EXPECT_EQ(active->skinID(), skin.id);
        EXPECT_FALSE(other->overlay().visible()) << "only the active cursor wears it";
        desk.advance(10.0); // well past the hide delay, the try-on still running
        delegate->tap().refreshVisibility();
        EXPECT_TRUE(active->overlay().visible());
        end();
        desk.drain();
        delegate->tap().refreshVisibility();
        EXPECT_FALSE(store->previewSkin());
        EXPECT_FALSE(active->overlay().visible()) << "hidden again once the try-on is over";
        QList<CursorSlot> rows = store->cursors();
        rows[0].skinID = 1;
        store->setCursors(rows);
    }
}

TEST_F(Bridge, DisplaysAreLabelledUniquelyInTheirOrder) {
    desk.setDisplays({{1, {0, 0, 1440, 900}, "U1", "Studio"},
                      {2, {1440, 0, 1920, 1080}, "U2", "Wide"},
                      {3, {3360, 0, 1440, 900}, "U3", "Studio"}});
    Screens::invalidateDisplays();
    attach();
    const std::vector<EngineBridge::DisplayOption> expected{
        {"Studio 1", "U1"}, {"Wide", "U2"}, {"Studio 2", "U3"}};
    EXPECT_EQ(EngineBridge::displayOptions(), expected);
    EXPECT_EQ(store->displayLabels(), QStringList({"Studio 1", "Wide", "Studio 2"}));
    EXPECT_EQ(EngineBridge::pinUUID("Studio 2"), "U3");
    EXPECT_EQ(EngineBridge::pinUUID("Studio"), std::nullopt);
    EXPECT_EQ(EngineBridge::label(std::nullopt), "고정 안 함");
    EXPECT_EQ(EngineBridge::label(QString("U9")), "고정 안 함") << "unplugged";
    EXPECT_EQ(EngineBridge::label(QString("U2")), "Wide");
}

TEST_F(Bridge, TheStopAgentsKeyShowsInTheStoresStatus) {
    attach();
    EXPECT_EQ(store->agentStatus(), "실행 중");
    delegate->tap().onStopAgents();
    EXPECT_EQ(store->agentStatus(), "전체 정지");
    delegate->tap().onStopAgents();
    EXPECT_EQ(store->agentStatus(), "실행 중");
    // And the store's own command reaches the real desk.
    store->toggleAgent();
    EXPECT_TRUE(delegate->desk().paused);
}

TEST_F(Bridge, UpdatesAreCheckedAMinuteAfterAttachingThenAboutOnceADay) {
    attach();
    desk.advance(59.9);
    EXPECT_TRUE(checks.empty());
    desk.advance(0.1);
    EXPECT_EQ(checks, std::vector<bool>{true}) << "the automatic-update preference rides along";
    // Hourly ticks at 3600 s ... : the first 86,000 s or more after the last check is at
    // 24 hours (86,400 s after attaching, 86,340 s after the check).
    desk.advance(86399.0 - 60.0);
    EXPECT_EQ(checks.size(), 1u);
    Preferences p = store->preferences();
    p.autoUpdateRaw = false;
    store->setPreferences(p);
    desk.advance(1.0);
    EXPECT_EQ(checks, (std::vector<bool>{true, false}));
    desk.advance(86400.0);
    EXPECT_EQ(checks.size(), 3u);
}

// --- preferences

struct PrefRow {
    const char* name;
    std::function<void(Preferences&)> first; // applied before, so "previous" is known
    std::function<void(Preferences&)> change;
    std::function<void(Bridge&)> check;
};

void PrintTo(const PrefRow& row, std::ostream* os) {
    *os << row.name;
}

class Preference : public Bridge, public ::testing::WithParamInterface<PrefRow> {};

TEST_P(Preference, ReachesTheEngineAsTheEngineCanUseIt) {
    const PrefRow& row = GetParam();
    attach();
    if (row.first) {
        Preferences p = store->preferences();
        row.first(p);
        store->setPreferences(p);
    }
    Preferences p = store->preferences();
    row.change(p);
    store->setPreferences(p);
    row.check(*this);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double storedSeconds() {
    return platform::defaults().value("agentPromptSeconds").value_or(QJsonValue()).toDouble(-1);
}

std::optional<bool> storedBool(const char* key) {
    const auto v = platform::defaults().value(key);
    if (!v || !v->isBool()) return std::nullopt;
    return v->toBool();
}

const PrefRow kPrefRows[] = {
    {"DefaultsAsTheyStand", nullptr, [](Preferences&) {},
     [](Bridge& b) {
         EXPECT_EQ(OverlayStyle::size, 48.0);
         EXPECT_EQ(OverlayStyle::inactiveOpacity, 0.45);
         EXPECT_EQ(OverlayStyle::hideAfter, 2.0);
         EXPECT_TRUE(OverlayStyle::ripple);
         EXPECT_EQ(b.tap().gate().policy(), AgentGate::Policy::ask);
         EXPECT_EQ(b.tap().gate().timeout(), 15.0);
         EXPECT_EQ(storedSeconds(), 15.0);
         EXPECT_EQ(b.delegate->desk().promptSeconds, 15);
         EXPECT_TRUE(b.delegate->desk().waitForHuman);
         EXPECT_FALSE(b.delegate->desk().allowListOnly);
         EXPECT_EQ(storedBool("summonOnAllow"), true) << "absent reads as true";
         EXPECT_EQ(storedBool("alwaysOwnCursor"), false) << "absent reads as false";
         EXPECT_EQ(storedBool("autoSummon"), false);
         EXPECT_FALSE(QFile::exists(LoginItem::entryPath())) << "never from a test or build";
     }},
    {"AlwaysAllow", nullptr, [](Preferences& p) { p.aiCursorPolicyRaw = "항상 허용"; },
     [](Bridge& b) { EXPECT_EQ(b.tap().gate().policy(), AgentGate::Policy::allow); }},
    {"AlwaysBlock", nullptr, [](Preferences& p) { p.aiCursorPolicyRaw = "항상 막기"; },
     [](Bridge& b) { EXPECT_EQ(b.tap().gate().policy(), AgentGate::Policy::block); }},
    {"AnyOtherPolicyAsks", [](Preferences& p) { p.aiCursorPolicyRaw = "항상 허용"; },
     [](Preferences& p) { p.aiCursorPolicyRaw = "아무거나"; },
     [](Bridge& b) { EXPECT_EQ(b.tap().gate().policy(), AgentGate::Policy::ask); }},
    {"PromptSecondsWholeForTheDesk", nullptr, [](Preferences& p) { p.aiPromptSecondsRaw = 20.9; },
     [](Bridge& b) {
         EXPECT_EQ(b.tap().gate().timeout(), 20.9);
         EXPECT_EQ(storedSeconds(), 20.9);
         EXPECT_EQ(b.delegate->desk().promptSeconds, 20);
     }},
    {"PromptSecondsNaNIsFifteen", nullptr, [](Preferences& p) { p.aiPromptSecondsRaw = kNaN; },
     [](Bridge& b) {
         EXPECT_EQ(b.tap().gate().timeout(), 15.0);
         EXPECT_EQ(b.delegate->desk().promptSeconds, 15);
     }},
    {"PromptSecondsHugeIsAnHour", nullptr, [](Preferences& p) { p.aiPromptSecondsRaw = 1e300; },
     [](Bridge& b) {
         EXPECT_EQ(b.tap().gate().timeout(), 3600.0);
         EXPECT_EQ(b.delegate->desk().promptSeconds, 3600);
     }},
    {"PromptSecondsInfiniteIsFifteen", nullptr, [](Preferences& p) { p.aiPromptSecondsRaw = kInf; },
     [](Bridge& b) { EXPECT_EQ(b.delegate->desk().promptSeconds, 15); }},
    {"PromptSecondsTooShortIsThree", nullptr, [](Preferences& p) { p.aiPromptSecondsRaw = -7; },
     [](Bridge& b) {
         EXPECT_EQ(b.tap().gate().timeout(), 3.0);
         EXPECT_EQ(b.delegate->desk().promptSeconds, 3);
     }},
    {"CursorSizeReachesEveryView", nullptr, [](Preferences& p) { p.cursorSize = 64; },
     [](Bridge& b) {
         EXPECT_EQ(OverlayStyle::size, 64.0);
         for (const auto& [id, c] : b.delegate->hub().cursors())
             EXPECT_EQ(c->overlay().view().size(), 64.0);
     }},
    {"CursorSizeZeroKeepsThePrevious", [](Preferences& p) { p.cursorSize = 64; },
     [](Preferences& p) { p.cursorSize = 0; },
     [](Bridge& b) {
         EXPECT_EQ(OverlayStyle::size, 64.0);
         for (const auto& [id, c] : b.delegate->hub().cursors())
             EXPECT_EQ(c->overlay().view().size(), 64.0);
     }},
    {"HideAfterNaNKeepsThePrevious", [](Preferences& p) { p.hideAfter = 5; },
     [](Preferences& p) { p.hideAfter = kNaN; },
     [](Bridge&) { EXPECT_EQ(OverlayStyle::hideAfter, 5.0); }},
    {"HideAfterNegativeKeepsThePrevious", [](Preferences& p) { p.hideAfter = 5; },
     [](Preferences& p) { p.hideAfter = -1; },
     [](Bridge&) { EXPECT_EQ(OverlayStyle::hideAfter, 5.0); }},
    {"SpeedsAndStep", nullptr,
     [](Preferences& p) {
         p.trackpadSpeed = 2.5;
         p.mouseSpeed = 0.5;
         p.keyboardStep = 20;
     },
     [](Bridge& b) {
         EXPECT_EQ(b.tap().state().trackpadSpeed, 2.5);
         EXPECT_EQ(b.delegate->mouse().speed(), 0.5);
         EXPECT_EQ(b.tap().keyboardStep, 20.0);
     }},
    {"BadSpeedsAndStepKeepThePrevious",
     [](Preferences& p) {
         p.trackpadSpeed = 2.5;
         p.mouseSpeed = 0.5;
         p.keyboardStep = 20;
     },
     [](Preferences& p) {
         p.trackpadSpeed = kNaN;
         p.mouseSpeed = -kInf;
         p.keyboardStep = 0;
     },
     [](Bridge& b) {
         EXPECT_EQ(b.tap().state().trackpadSpeed, 2.5);
         EXPECT_EQ(b.delegate->mouse().speed(), 0.5);
         EXPECT_EQ(b.tap().keyboardStep, 20.0);
     }},
    {"DeskSwitches", nullptr,
     [](Preferences& p) {
         p.humanWindow = "바로 쓰기";
         p.aiPolicy = "허용 앱만 쓰기";
     },
     [](Bridge& b) {
         EXPECT_FALSE(b.delegate->desk().waitForHuman);
         EXPECT_TRUE(b.delegate->desk().allowListOnly);
     }},
    {"SummonOnAllowOff", nullptr, [](Preferences& p) { p.summonOnAIAllowRaw = false; },
     [](Bridge&) { EXPECT_FALSE(EngineSettings::summonOnAllow()); }},
    {"AutoSummonOn", nullptr, [](Preferences& p) { p.autoSummon = true; },
     [](Bridge& b) {
         EXPECT_EQ(storedBool("autoSummon"), true);
         EXPECT_TRUE(b.tap().state().autoSummon);
     }},
    {"AlwaysOwnCursorSummonsWhenSwitchedOn", nullptr,
     [](Preferences& p) { p.alwaysOwnCursorRaw = true; },
     [](Bridge& b) {
         EXPECT_TRUE(b.summoned());
         EXPECT_TRUE(b.store->summoned());
     }},
    {"CaptureVisible", nullptr, [](Preferences& p) { p.hideFromCapture = false; },
     [](Bridge& b) {
         EXPECT_EQ(storedBool("hideFromCapture"), false);
         for (const auto& [id, c] : b.delegate->hub().cursors())
             EXPECT_EQ(c->overlay().sharingType(), CursorOverlay::SharingType::readOnly);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, Preference, ::testing::ValuesIn(kPrefRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bridge, TheStoreShowsWhetherInputCanBeListenedTo) {
    attach();
    for (const bool allowed : {true, false, true}) {
        SCOPED_TRACE(allowed);
        desk.hid().setListenAllowed(allowed);
        store->refreshPermissions();
        EXPECT_EQ(store->inputMonitoringAllowed(), allowed);
    }
}

void finishGuide() {
    platform::defaults().setValue(QLatin1String(AppStore::kOnboardingSeenKey), true);
}

TEST_F(Bridge, TheAutostartEntryIsWrittenOnlyForAnInstalledCopy) {
    EXPECT_EQ(EngineBridge().installation(), InstallKind::notInstalled)
        << "the test program runs from a build tree";
    finishGuide();
    attach();
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()))
        << "a build tree registers nothing, though launchAtLogin is on by default";

    for (const InstallKind kind :
         {InstallKind::folder, InstallKind::system, InstallKind::package}) {
        SCOPED_TRACE(static_cast<int>(kind));
        bridge.installation = [kind] { return kind; };
        store->updatePreferences([](Preferences& p) { p.launchAtLogin = true; });
        EXPECT_TRUE(QFile::exists(LoginItem::entryPath()));
        store->updatePreferences([](Preferences& p) { p.launchAtLogin = false; });
        EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    }
}

// "Open at login" is on by default, but nothing registers it before the user has chosen:
// the setup guide's end (or the settings' switch, which writes the entry itself).
TEST_F(Bridge, AnInstalledCopyRegistersNothingBeforeTheSetupGuideIsFinished) {
    bridge.installation = [] { return InstallKind::package; };
    attach();
    ASSERT_TRUE(store->preferences().launchAtLogin);
    store->updatePreferences([](Preferences& p) { p.cursorSize = 64; });
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));

    finishGuide();
    store->updatePreferences([](Preferences& p) { p.cursorSize = 32; });
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);
}

// An entry left by a copy that has moved or been removed starts nothing: at start an installed
// copy with "open at login" on points it at itself; with the switch off it is left alone.
TEST_F(Bridge, AtStartAnEntryWhoseProgramIsGoneIsPointedAtThisCopy) {
    bridge.installation = [] { return InstallKind::folder; };
    ASSERT_TRUE(QDir().mkpath(desk.configHome() + "/autostart"));
    const QByteArray stale = LoginItem::entryText("/opt/old place/Larkspindle/larkspindle");
    ASSERT_TRUE(test::writeAll(LoginItem::entryPath(), stale));
    finishGuide();
    attach();
    EXPECT_EQ(test::readAll(LoginItem::entryPath()),
              LoginItem::entryText(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);

    ASSERT_TRUE(test::writeAll(LoginItem::entryPath(), stale));
    store->updatePreferences([](Preferences& p) { p.launchAtLogin = false; });
    EXPECT_EQ(test::readAll(LoginItem::entryPath()), stale);
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notFound);
}

TEST_F(Bridge, AnAutostartEntryThatCannotBeWrittenIsToldNotClaimed) {
    bridge.installation = [] { return InstallKind::package; };
    finishGuide();
    // A file where the autostart folder belongs: nothing can be written there.
    QDir().mkpath(desk.configHome());
    ASSERT_TRUE(writeAll(desk.configHome() + "/autostart", "not a folder"));
    attach();
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_EQ(store->toastText(), "자동 시작 항목을 바꾸지 못했어요.");
}

// Skin ids are 64-bit all the way to the engine's cursors: a slot's and a role's skin beyond
// 32 bits is the skin the cursor wears, not a wrapped or clamped other one.
TEST_F(Bridge, SkinIdsBeyondThirtyTwoBitsReachTheEngineCursorsExactly) {
    attach();
    const qint64 big = 2147483648LL, bigger = 9007199254740993LL;
    QList<CursorSlot> rows = store->cursors();
    rows[0].skinID = big;
    store->setCursors(rows);
    ASSERT_TRUE(rows[0].engineID);
    EXPECT_EQ(delegate->hub().find(*rows[0].engineID)->skinID(), big);

    AutoRole role;
    role.id = "auto-1";
    role.name = "검토";
    role.skinID = bigger;
    store->updatePreferences([&](Preferences& p) { p.autoRolesRaw = std::vector{role}; });
    EXPECT_EQ(delegate->desk().cursor(delegate->desk().roles().front())->skinID(), bigger);
}

// An entry the user switched off in the desktop's start-up settings survives every push of
// the preferences untouched, and the log says once that it is the user's choice.
TEST_F(Bridge, AnAutostartEntryTheUserSwitchedOffIsNeverSwitchedBackOn) {
    bridge.installation = [] { return InstallKind::package; };
    ASSERT_TRUE(QDir().mkpath(desk.configHome() + "/autostart"));
    const QByteArray text = "[Desktop Entry]\nType=Application\nExec=/opt/x\nHidden=true\n";
    ASSERT_TRUE(test::writeAll(LoginItem::entryPath(), text));
    finishGuide();
    attach();
    ASSERT_TRUE(store->preferences().launchAtLogin);
    store->updatePreferences([](Preferences& p) { p.cursorSize = 64; }); // another push
    EXPECT_EQ(test::readAll(LoginItem::entryPath()), text);
    EXPECT_EQ(test::logLines().filter("로그인 시동 항목"),
              QStringList{"로그인 시동 항목: 사용자가 데스크톱 시작 설정에서 꺼 둠, 켜지 않음 " +
                          LoginItem::entryPath()});
}

} // namespace
