#include <QJsonArray>

#include "engine/gate/AgentPromptPanel.h"
#include "engine/typing/KeyCodes.h"
#include "remote/AgentDeskFixture.h"

using namespace lark;
using namespace lark::test;
using Rank = AutoRole::Rank;
using Refusal = AutoDesk::Refusal;

namespace {

// Conditions that each make the ordered check refuse, in the order the check tests them.
enum Violation {
    vPaused,
    vWatch,
    vPermission,
    vStatusItem,
    vDisplay,
    vProtected,
    vApp,
    vHuman,
    vRank,
    vNone,
};

} // namespace

TEST_F(AgentDeskTest, OrderedCheckNamesTheFirstFailingTestInOrder) {
    sim.addProcess(500, "KeePassXC");
    struct Row {
        Violation first;
        std::optional<Refusal> expected;
    };
    const Row rows[] = {
        {vPaused, Refusal::paused},
        {vWatch, Refusal::watchOnly},
        {vPermission, Refusal::noClick},
        {vStatusItem, Refusal::protectedApp},
        {vDisplay, Refusal::display},
        {vProtected, Refusal::protectedApp},
        {vApp, Refusal::app},
        {vHuman, Refusal::human},
        {vRank, Refusal::rank},
        {vNone, std::nullopt},
    };
    AutoRole lead = makeRole("auto-lead", "Lead", Rank::lead);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        // Every condition from this row's on holds at once; only the first may be named.
        auto on = [&](Violation v) { return v >= row.first; };
        AutoRole role = makeRole("auto-me", "AI 1", on(vWatch) ? Rank::watch : Rank::assist);
        role.canClick = !on(vPermission);
        role.display = on(vDisplay) ? "DISP-OTHER" : "DISP-A";
        role.apps = on(vApp) ? QStringList{"Safari"} : QStringList{};
        desk.configure({role, lead});
        desk.paused = on(vPaused);

        const auto me = desk.cursor(role);
        me->place({300, 300});
        VCursor::statusItemFrame = [&]() -> std::optional<Rect> {
            if (on(vStatusItem)) return Rect{290, 290, 20, 20};
            return Rect{1400, 0, 20, 20};
        };
        Target target = mail();
        if (on(vProtected)) target = {500, 90, {100, 100, 800, 600}, "KeePassXC", "", 0};
        sim.setFrontmost(target.pid);
        human.keyAt = on(vHuman) ? sim.uptime() - 1.0 : VCursor::kDistantPast;
        const auto leader = desk.cursor(lead);
        leader->setTarget(target);
        leader->lastUsed = on(vRank) ? sim.uptime() - 1.0 : VCursor::kDistantPast;

        EXPECT_EQ(desk.check(role, *me, target, Refusal::noClick), row.expected);
    }

    VCursor::statusItemFrame = {};

    // Each permission is asked for by its own action; typing without a window comes after
    // the permission test and before every window test.
    desk.paused = false;
    AutoRole none = makeRole("auto-none", "None", Rank::lead, false, false, false);
    desk.configure({none});
    const auto c = desk.cursor(none);
    for (Refusal need : {Refusal::noClick, Refusal::noType, Refusal::noScroll})
        EXPECT_EQ(desk.check(none, *c, mail(), need), need);
    AutoRole typist = makeRole("auto-t", "T", Rank::lead);
    typist.display = "DISP-OTHER";
    EXPECT_EQ(desk.check(typist, *c, std::nullopt, Refusal::noType), Refusal::noTarget);
    // Without a window a click or scroll passes untested.
    EXPECT_EQ(desk.check(typist, *c, std::nullopt, Refusal::noClick), std::nullopt);
    EXPECT_EQ(desk.check(typist, *c, std::nullopt, Refusal::noScroll), std::nullopt);
    // A point on no display at all is outside the role's display.
    typist.display = "DISP-A";
    c->place({300, 300});
    EXPECT_EQ(desk.check(typist, *c, mail(), Refusal::noClick), std::nullopt);
    sim.setDisplays({{2, {2000, 0, 100, 100}, "DISP-B", ""}});
    Screens::invalidateDisplays();
    EXPECT_EQ(desk.check(typist, *c, mail(), Refusal::noClick), Refusal::display);
}

TEST_F(AgentDeskTest, AppListsProtectedAppsAndTheAllowListSwitch) {
    sim.addProcess(500, "KeePassXC");
    const Target keychain{500, 90, {100, 100, 800, 600}, "KeePassXC", "", 0};
    // Named by the class of its window, by its application's desktop-file id, or by the
    // executable: each is enough.
    sim.addProcess(501, "Window of settings", "org.gnome.Settings.desktop");
    const Target settings{501, 91, {100, 100, 800, 600}, "Window of settings", "", 0};
    const Target pinentry{502, 92, {100, 100, 300, 200}, "Pinentry-gtk-2", "", 0};
    sim.addProcess(503, "gnome-control-center-helper");
    const Target lookalike{503, 93, {100, 100, 300, 200}, "gnome-control-center-helper", "", 0};
    struct Row {
        const char* name;
        QStringList apps;
        bool allowListOnly;
        Target target;
        std::optional<Refusal> expected;
    };
    const Row rows[] = {
        {"any app", {}, false, mail(), std::nullopt},
        {"listed app", {"Mail"}, false, mail(), std::nullopt},
        {"unlisted app", {"Safari"}, false, mail(), Refusal::app},
        {"allow-list only, nothing listed", {}, true, mail(), Refusal::app},
        {"allow-list only, listed", {"Mail"}, true, mail(), std::nullopt},
        {"protected app, any app", {}, false, keychain, Refusal::protectedApp},
        {"protected app named by the role", {"KeePassXC"}, false, keychain, std::nullopt},
        {"protected by its desktop-file id", {}, false, settings, Refusal::protectedApp},
        {"protected by its class, in any case", {}, false, pinentry, Refusal::protectedApp},
        {"a name that only begins like one", {}, false, lookalike, std::nullopt},
        {"app name compared exactly", {"mail"}, false, mail(), Refusal::app},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AutoRole role = makeRole("auto-a", "A", Rank::lead);
        role.apps = row.apps;
        desk.allowListOnly = row.allowListOnly;
        desk.configure({role});
        const auto c = desk.cursor(role);
        EXPECT_EQ(desk.check(role, *c, row.target, Refusal::noClick), row.expected);
    }
}

TEST_F(AgentDeskTest, PersonAndLeadCursorBoundaries) {
    AutoRole me = makeRole("auto-me", "AI 1", Rank::assist);
    AutoRole lead = makeRole("auto-lead", "Lead", Rank::lead);
    AutoRole otherAssist = makeRole("auto-x", "X", Rank::assist);
    desk.configure({me, lead, otherAssist});
    const auto c = desk.cursor(me);
    const auto local = hub.active();
    const auto leader = desk.cursor(lead);
    const auto assist = desk.cursor(otherAssist);

    enum Source {
        key,
        keyNotFront,
        pointer,
        pointerOutside,
        localCursor,
        leadCursor,
        assistCursor
    };
    struct Row {
        const char* name;
        Source source;
        double age;
        std::optional<Refusal> expected;
    };
    const Row rows[] = {
        {"key 1.9 s ago, frontmost", key, 1.9, Refusal::human},
        {"key 2.0 s ago, frontmost", key, 2.0, std::nullopt},
        {"key 0.1 s ago, another app frontmost", keyNotFront, 0.1, std::nullopt},
        {"pointer in the window 1.9 s ago", pointer, 1.9, Refusal::human},
        {"pointer in the window 2.0 s ago", pointer, 2.0, std::nullopt},
        {"pointer elsewhere 0.1 s ago", pointerOutside, 0.1, std::nullopt},
        {"own cursor used it 1.9 s ago", localCursor, 1.9, Refusal::human},
        {"own cursor used it 2.0 s ago", localCursor, 2.0, std::nullopt},
        {"lead cursor used it 4.9 s ago", leadCursor, 4.9, Refusal::rank},
        {"lead cursor used it 5.0 s ago", leadCursor, 5.0, std::nullopt},
        {"assist cursor used it 0.1 s ago", assistCursor, 0.1, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        human = {};
        sim.setFrontmost(row.source == keyNotFront ? 999 : kMailPid);
        sim.setRealPointer(row.source == pointerOutside ? Point{1300, 850} : Point{400, 400});
        for (const auto& x : {local, leader, assist}) {
            x->setTarget(mail());
            x->lastUsed = VCursor::kDistantPast;
        }
        const double at = sim.uptime() - row.age;
        switch (row.source) {
        case key:
        case keyNotFront:
            human.keyAt = at;
            break;
        case pointer:
        case pointerOutside:
            human.pointerAt = at;
            break;
        case localCursor:
            local->lastUsed = at;
            break;
        case leadCursor:
            leader->lastUsed = at;
            break;
        case assistCursor:
            assist->lastUsed = at;
            break;
        }
        EXPECT_EQ(desk.check(me, *c, mail(), Refusal::noClick), row.expected);
        if (row.source == leadCursor) {
            // A lead cursor never gives way on rank.
            EXPECT_EQ(desk.check(lead, *leader, mail(), Refusal::noClick), std::nullopt);
        }
    }
}

TEST_F(AgentDeskTest, OwnWindowsAndTheStatusItemAreNeverAnAgentsToPress) {
    const int32_t own = sim.ownPid();
    sim.addProcess(own, "Larkspindle");
    sim.addWindowInFront(own, {5, 0, {1000, 100, 300, 200}, "허용"});
    AutoRole role = makeRole("auto-a", "A", Rank::lead);
    role.apps = {"Larkspindle", "Mail"};
    desk.configure({role});
    int statusItemPresses = 0;
    VCursor::statusItemFrame = [] { return std::optional<Rect>(Rect{1400, 0, 30, 22}); };
    VCursor::onStatusItem = [&] { ++statusItemPresses; };

    for (Point p : {Point{1100, 150}, Point{1410, 10}}) {
        SCOPED_TRACE(p.x);
        ASSERT_EQ(actJson({{"cursor", "A"}, {"t", "to"}, {"x", p.x}, {"y", p.y}})["code"], 200);
        sim.clearInboxes();
        const QJsonObject r = actJson({{"cursor", "A"}, {"t", "click"}});
        EXPECT_EQ(r["code"], 403);
        EXPECT_EQ(r["why"], "protectedApp");
        EXPECT_EQ(r["message"], QStringLiteral("보호 앱"));
        EXPECT_TRUE(sim.inbox(own).empty());
        EXPECT_EQ(actJson({{"cursor", "A"}, {"t", "scroll"}, {"dy", 3}})["why"], "protectedApp");
    }
    EXPECT_EQ(statusItemPresses, 0);
    // Typing into our own window the cursor targets is refused the same way.
    desk.cursor(role)->setTarget(Target{own, 5, {1000, 100, 300, 200}, "Larkspindle", "", 0});
    EXPECT_EQ(actJson({{"cursor", "A"}, {"t", "text"}, {"s", "x"}})["why"], "protectedApp");
    EXPECT_EQ(typing.waiting(), 0u);
}

// A click looks at the windows once, and the window it is checked against is the one it
// presses; the next click looks again, so a window that came up or went away is seen.
TEST_F(AgentDeskTest, AClickLooksAtTheWindowsOnceAndPressesTheWindowItChecked) {
    const int32_t vault = 500;
    sim.addProcess(vault, "KeePassXC");
    AutoRole role = makeRole("auto-a", "A", Rank::lead);
    desk.configure({role});
    ASSERT_EQ(actJson({{"cursor", "A"}, {"t", "to"}, {"x", 300}, {"y", 300}})["code"], 200);
    struct Step {
        const char* name;
        std::function<void()> change;
        int code;
        QString why;
        size_t mailEvents; // the press and the release, or nothing
    };
    const Step steps[] = {
        {"Mail under the cursor", [] {}, 200, {}, 2},
        {"a protected window comes up over it",
         [&] {
             sim.addWindowInFront(vault, {90, 0, {200, 200, 400, 300}, "Vault"});
         },
         403, "protectedApp", 0},
        {"it goes away again", [&] { sim.removeWindow(90); }, 200, {}, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        sim.advance(1); // apart in time, so no press counts as a repeat of the last
        sim.clearInboxes();
        const int before = sim.windowListFetches();
        const QJsonObject r = actJson({{"cursor", "A"}, {"t", "click"}});
        EXPECT_EQ(r["code"], s.code);
        EXPECT_EQ(r["why"].toString(), s.why);
        EXPECT_EQ(sim.windowListFetches() - before, 1);
        EXPECT_EQ(sim.inbox(kMailPid).size(), s.mailEvents);
        EXPECT_TRUE(sim.inbox(vault).empty());
    }
}

TEST_F(AgentDeskTest, ApprovalFromThePromptLastsFiveMinutesForThatRoleAndWindow) {
    desk.waitForHuman = false;
    desk.promptSeconds = 12;
    sim.addWindow(kMailPid, {78, 0, {900, 100, 300, 300}, "Drafts"});
    AutoRole a = makeRole("auto-a", "AI 1", Rank::lead);
    AutoRole b = makeRole("auto-b", "AI 2", Rank::lead);
    desk.configure({a, b});
    sim.setFrontmost(kMailPid);
    AgentPrompt& prompt = AgentPrompt::shared();

    auto clickAt = [&](const char* who, Point p) {
        actJson({{"cursor", who}, {"t", "to"}, {"x", p.x}, {"y", p.y}});
        human.keyAt = platform::clock().uptime() - 0.5; // the person keeps typing
        return actJson({{"cursor", who}, {"t", "click"}});
    };

    EXPECT_EQ(clickAt("AI 1", {300, 300})["why"], "human");
    ASSERT_TRUE(prompt.isOpen());
    EXPECT_EQ(prompt.model().name, QStringLiteral("AI 1 → Mail"));
    EXPECT_EQ(prompt.model().seconds, 12);
    EXPECT_FALSE(prompt.model().timeoutAllows);
    EXPECT_EQ(desk.asking(), QString("auto-a#77"));
    // While it is open no second question is asked, by this role or another.
    EXPECT_EQ(clickAt("AI 2", {300, 300})["why"], "human");
    EXPECT_EQ(prompt.model().name, QStringLiteral("AI 1 → Mail"));

    prompt.finish(AgentAnswer::allow());
    EXPECT_FALSE(desk.asking().has_value());
    EXPECT_EQ(desk.events().back().text, QStringLiteral("Mail 5분 허락"));
    EXPECT_FALSE(desk.events().back().refused);

    sim.advance(299);
    EXPECT_EQ(clickAt("AI 1", {300, 300})["code"], 200);
    // Another role, or another window, needs its own approval.
    EXPECT_EQ(clickAt("AI 2", {300, 300})["why"], "human");
    prompt.finish(AgentAnswer::block(5));
    EXPECT_EQ(desk.events().back().text, QStringLiteral("Mail 거절"));
    EXPECT_TRUE(desk.events().back().refused);
    EXPECT_EQ(clickAt("AI 1", {1000, 200})["why"], "human");
    prompt.close(); // taken away unanswered: a refusal, and the desk may ask again
    EXPECT_FALSE(desk.asking().has_value());

    sim.advance(1.5);
    EXPECT_EQ(clickAt("AI 1", {300, 300})["why"], "human"); // 300.5 s after the answer
    EXPECT_FALSE(desk.approvals().contains("auto-a#77"));

    // An approval that runs out is dropped when the next one is given, even if its
    // window is never asked about again.
    prompt.finish(AgentAnswer::allow());
    ASSERT_TRUE(desk.approvals().contains("auto-a#77"));
    sim.advance(301);
    EXPECT_EQ(clickAt("AI 2", {1000, 200})["why"], "human");
    prompt.finish(AgentAnswer::allow(true));
    EXPECT_EQ(desk.approvals().keys(), QStringList{"auto-b#78"});

    // Waiting for the person: refused quietly, nobody is asked.
    desk.waitForHuman = true;
    EXPECT_EQ(clickAt("AI 1", {300, 300})["why"], "human");
    EXPECT_FALSE(prompt.isOpen());
}

// Holds and approvals are durations: the wall clock set back an hour (a time zone fix, a
// network time correction) neither keeps an assist cursor out for that hour nor stretches a
// five-minute approval to sixty-five.
TEST_F(AgentDeskTest, AWallClockSetBackStretchesNoHoldAndNoApproval) {
    AutoRole lead = makeRole("auto-lead", "Lead", Rank::lead);
    AutoRole helper = makeRole("auto-help", "Helper", Rank::assist);
    desk.configure({lead, helper});
    auto clickAt = [&](const char* who, Point p) {
        actJson({{"cursor", who}, {"t", "to"}, {"x", p.x}, {"y", p.y}});
        return actJson({{"cursor", who}, {"t", "click"}});
    };

    ASSERT_EQ(clickAt("Lead", {300, 300})["code"], 200);
    sim.setNow(kStartNow - 3600);
    EXPECT_EQ(clickAt("Helper", {300, 300})["why"], "rank");
    sim.advance(AutoDesk::kLeadWindow);
    EXPECT_EQ(clickAt("Helper", {300, 300})["code"], 200) << "the lead's hold ended after 5 s";

    // A person typing into Mail: asked, approved for five minutes, and no longer.
    desk.waitForHuman = false;
    sim.setFrontmost(kMailPid);
    human.keyAt = sim.uptime();
    EXPECT_EQ(clickAt("Lead", {300, 300})["why"], "human");
    ASSERT_TRUE(AgentPrompt::shared().isOpen());
    AgentPrompt::shared().finish(AgentAnswer::allow());
    sim.setNow(kStartNow - 7200);
    sim.advance(AutoDesk::kApprovalSeconds - 1);
    human.keyAt = sim.uptime();
    EXPECT_EQ(clickAt("Lead", {300, 300})["code"], 200);
    sim.advance(1.5);
    human.keyAt = sim.uptime();
    EXPECT_EQ(clickAt("Lead", {300, 300})["why"], "human") << "the approval ran out on time";
    AgentPrompt::shared().close();
}

TEST_F(AgentDeskTest, AQuestionOfTheGateReplacingTheDesksOneLetsTheDeskAskAgain) {
    desk.waitForHuman = false;
    AutoRole a = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({a});
    sim.setFrontmost(kMailPid);
    human.keyAt = sim.uptime();
    actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", 300}, {"y", 300}});
    EXPECT_EQ(actJson({{"cursor", "AI 1"}, {"t", "click"}})["why"], "human");
    ASSERT_TRUE(desk.asking());
    bool gateAnswered = false;
    AgentPrompt::shared().show("helper", 15, true,
                               [&](const AgentAnswer&) { gateAnswered = true; });
    EXPECT_FALSE(desk.asking().has_value());
    AgentPrompt::shared().finish(AgentAnswer::allow());
    EXPECT_TRUE(gateAnswered);
    EXPECT_FALSE(desk.approvals().contains("auto-a#77")); // the desk's question got no yes
    EXPECT_EQ(actJson({{"cursor", "AI 1"}, {"t", "click"}})["why"], "human");
    EXPECT_TRUE(desk.asking().has_value());
}

TEST_F(AgentDeskTest, ArgumentFaultsAreAnsweredBeforeTheCheckAndNotNoted) {
    const QString hangul2000 = QStringLiteral("한").repeated(2000);
    // A family emoji is one character as the user sees it, eleven UTF-16 units.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    struct Row {
        const char* name;
        QJsonObject body;
        int code;
        const char* why; // empty for success
        QString message;
    };
    const QString badText = QStringLiteral("글자는 1~2000자");
    const QString badKey = QStringLiteral("모르는 키");
    const QString badLetter = QStringLiteral("c·v·x·z·a 만");
    const Row rows[] = {
        {"no body", {}, 404, "unknownCursor", QStringLiteral("없는 커서")},
        {"cursor not text",
         {{"cursor", 1}, {"t", "peek"}},
         404,
         "unknownCursor",
         QStringLiteral("없는 커서")},
        {"unknown action",
         {{"cursor", "AI 1"}, {"t", "jump"}},
         400,
         "badAction",
         QStringLiteral("모르는 동작")},
        {"action in capitals",
         {{"cursor", "AI 1"}, {"t", "CLICK"}},
         400,
         "badAction",
         QStringLiteral("모르는 동작")},
        {"2,000 Hangul", {{"cursor", "AI 1"}, {"t", "text"}, {"s", hangul2000}}, 200, "", {}},
        {"2,001 Hangul",
         {{"cursor", "AI 1"}, {"t", "text"}, {"s", hangul2000 + "한"}},
         400,
         "badText",
         badText},
        {"2,000 families",
         {{"cursor", "AI 1"}, {"t", "text"}, {"s", family.repeated(2000)}},
         200,
         "",
         {}},
        {"2,001 families",
         {{"cursor", "AI 1"}, {"t", "text"}, {"s", family.repeated(2001)}},
         400,
         "badText",
         badText},
        {"empty text", {{"cursor", "AI 1"}, {"t", "text"}, {"s", ""}}, 400, "badText", badText},
        {"text as number", {{"cursor", "AI 1"}, {"t", "text"}, {"s", 5}}, 400, "badText", badText},
        {"no text", {{"cursor", "AI 1"}, {"t", "text"}}, 400, "badText", badText},
        {"known key", {{"cursor", "AI 1"}, {"t", "key"}, {"k", "enter"}}, 200, "", {}},
        {"key in capitals",
         {{"cursor", "AI 1"}, {"t", "key"}, {"k", "Enter"}},
         400,
         "badKey",
         badKey},
        {"a letter is no key name",
         {{"cursor", "AI 1"}, {"t", "key"}, {"k", "a"}},
         400,
         "badKey",
         badKey},
        {"no key", {{"cursor", "AI 1"}, {"t", "key"}}, 400, "badKey", badKey},
        {"shortcut letter", {{"cursor", "AI 1"}, {"t", "shortcut"}, {"k", "z"}}, 200, "", {}},
        {"shortcut q",
         {{"cursor", "AI 1"}, {"t", "shortcut"}, {"k", "q"}},
         400,
         "badKey",
         badLetter},
        {"shortcut in capitals",
         {{"cursor", "AI 1"}, {"t", "shortcut"}, {"k", "C"}},
         400,
         "badKey",
         badLetter},
        {"shortcut as number",
         {{"cursor", "AI 1"}, {"t", "shortcut"}, {"k", 1}},
         400,
         "badKey",
         badLetter},
    };
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead, true, false, true); // cannot type
    desk.configure({role});
    desk.cursor(role)->setTarget(mail());
    for (const bool canType : {false, true}) {
        role.canType = canType;
        desk.configure({role});
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (canType ? ", may type" : ", may not type"));
            const size_t notes = desk.events().size();
            const QJsonObject r = actJson(row.body);
            if (row.code == 200) {
                // Without the permission the argument was good and the check refused it.
                EXPECT_EQ(r["code"], canType ? 200 : 403);
                EXPECT_EQ(desk.events().size(), notes + 1);
                continue;
            }
            EXPECT_EQ(r["code"], row.code);
            EXPECT_EQ(r["ok"], false);
            EXPECT_EQ(r["why"], row.why);
            EXPECT_EQ(r["message"], row.message);
            EXPECT_EQ(desk.events().size(), notes) << "argument faults are not noted";
        }
    }
    // An unknown action still made and dressed the role's cursor.
    EXPECT_TRUE(hub.find("auto-a"));
}

TEST_F(AgentDeskTest, ClickCountButtonAndKeyRepeatReachTheWindow) {
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    sim.setFrontmost(kMailPid); // key events go straight to the frontmost application
    actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", 300}, {"y", 300}});
    struct Click {
        const char* name;
        QJsonObject extra;
        platform::EventType down;
        int64_t clicks;
    };
    const Click clicks[] = {
        {"no count", {}, platform::EventType::leftMouseDown, 1},
        {"count 0", {{"n", 0}}, platform::EventType::leftMouseDown, 1},
        {"count 2.7", {{"n", 2.7}}, platform::EventType::leftMouseDown, 2},
        {"count 7", {{"n", 7}}, platform::EventType::leftMouseDown, 3},
        {"count as text", {{"n", "3"}}, platform::EventType::leftMouseDown, 1},
        {"button 1", {{"b", 1}}, platform::EventType::rightMouseDown, 1},
        {"button 2", {{"b", 2}}, platform::EventType::leftMouseDown, 1},
        {"button as text", {{"b", "1"}}, platform::EventType::leftMouseDown, 1},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        sim.advance(1); // apart in time, so no press counts as a repeat of the last
        sim.clearInboxes();
        QJsonObject body{{"cursor", "AI 1"}, {"t", "click"}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            body.insert(it.key(), it.value());
        const QJsonObject r = actJson(body);
        EXPECT_EQ(r["code"], 200);
        EXPECT_EQ(r["app"], "Mail");
        const auto got = sim.inbox(kMailPid);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].type, c.down);
        EXPECT_EQ(got[0].field(platform::field::mouseClickState), c.clicks);
        EXPECT_EQ(got[0].field(platform::field::sourceUserData), Injector::kEventTag);
    }

    struct Keys {
        const char* name;
        QJsonValue n;
        int presses;
    };
    const Keys keys[] = {
        {"no count", QJsonValue::Undefined, 1}, {"0", 0, 1}, {"3", 3, 3}, {"99", 99, 50}};
    const uint16_t tab = KeyCodes::named().value("tab");
    for (const Keys& k : keys) {
        SCOPED_TRACE(k.name);
        sim.clearInboxes();
        QJsonObject body{{"cursor", "AI 1"}, {"t", "key"}, {"k", "tab"}};
        if (!k.n.isUndefined()) body.insert("n", k.n);
        EXPECT_EQ(actJson(body)["code"], 200);
        sim.advance(30);
        int downs = 0;
        for (const auto& e : sim.inbox(kMailPid))
            if (e.type == platform::EventType::keyDown && e.keyCode() == tab) ++downs;
        EXPECT_EQ(downs, k.presses);
    }
    EXPECT_EQ(desk.events().back().text, QStringLiteral("키 tab Mail"));
}

TEST(AutoDeskArguments, NumberReadersClampAndReadOnlyNumbers) {
    struct Row {
        const char* name;
        QJsonValue value;
        double number;
        double small;
    };
    const Row rows[] = {
        {"plain", 12.5, 12.5, 12.5},
        {"negative", -300, -300, -300},
        {"true", true, 1, 1},
        {"false", false, 0, 0},
        {"text", "5", 0, 0},
        {"null", QJsonValue::Null, 0, 0},
        {"absent", QJsonValue::Undefined, 0, 0},
        {"array", QJsonArray{5}, 0, 0},
        {"large", 1e9, 100000, 4000},
        {"large negative", -1e9, -100000, -4000},
        {"just inside", 4000, 4000, 4000},
        {"infinite", std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(AutoDesk::number(r.value), r.number);
        EXPECT_EQ(AutoDesk::small(r.value), r.small);
    }
}

TEST_F(AgentDeskTest, RolesThatClaimARegistryIdAreUnknown) {
    const auto mine = hub.active(); // the user's "local-1"
    const QString myName = mine->name;
    const Point myPos = mine->pos();
    std::vector<AutoRole> roles;
    for (const char* id : {"local-1", "mouse-2", "remote-3"})
        roles.push_back(makeRole(id, QString("X") + id, Rank::lead));
    roles.push_back(makeRole("auto-ok", "OK", Rank::lead));
    desk.configure(roles);
    for (const char* who : {"local-1", "mouse-2", "remote-3", "Xlocal-1"}) {
        SCOPED_TRACE(who);
        EXPECT_EQ(actJson({{"cursor", who}, {"t", "to"}, {"x", 10}, {"y", 10}})["why"],
                  "unknownCursor");
    }
    EXPECT_EQ(mine->pos(), myPos);
    EXPECT_EQ(mine->name, myName);
    EXPECT_FALSE(hub.find("mouse-2"));
    const QJsonArray listed = QJsonDocument::fromJson(desk.list()).array();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toObject()["id"], "auto-ok");
    // Dropping such a role never removes the user's cursor.
    desk.configure({});
    EXPECT_EQ(hub.find("local-1"), mine);
}

TEST_F(AgentDeskTest, ConfigureLookUpAndList) {
    AutoRole a = makeRole("auto-a", "auto-b", Rank::lead, true, false, true);
    a.apps = {"Mail"};
    a.skinID = 2;
    a.colorIndex = -3;
    AutoRole b = makeRole("auto-b", "Bee", Rank::watch);
    b.colorIndex = 7;
    b.display = "DISP-A";
    desk.configure({a, b});
    // Each role is tried for id, then name, before the next: "auto-b" finds a by name.
    EXPECT_EQ(desk.role("auto-b")->id, "auto-a");
    EXPECT_EQ(desk.role("Bee")->id, "auto-b");
    EXPECT_FALSE(desk.role("bee").has_value());

    // Listing makes no cursor.
    EXPECT_EQ(desk.list(),
              QByteArray(R"([{"id":"auto-a","name":"auto-b","rank":"lead","click":true,)"
                         R"("type":false,"scroll":true,"apps":["Mail"],"display":"","x":0,)"
                         R"("y":0,"target":""},{"id":"auto-b","name":"Bee","rank":"watch",)"
                         R"("click":true,"type":true,"scroll":true,"apps":[],)"
                         R"("display":"DISP-A","x":0,"y":0,"target":""}])"));
    EXPECT_TRUE(hub.cursors().empty());

    const auto ca = desk.cursor(a);
    const auto cb = desk.cursor(b);
    EXPECT_EQ(ca->color, AutoDesk::palette()[0]);
    EXPECT_EQ(cb->color, AutoDesk::palette()[2]);
    EXPECT_EQ(ca->overlay().view().label(), "auto-b");
    EXPECT_EQ(ca->customName, QString("auto-b"));
    EXPECT_EQ(ca->skinID(), 2);
    EXPECT_EQ(cb->pin, QString("DISP-A"));
    ca->place({300, 300});
    ca->setTarget(mail());
    const QJsonObject entry = QJsonDocument::fromJson(desk.list()).array()[0].toObject();
    EXPECT_EQ(entry["x"], 300);
    EXPECT_EQ(entry["target"], "Mail");

    // A renamed role is re-dressed; a dropped role loses its cursor.
    a.name = "Ant";
    desk.configure({a});
    EXPECT_EQ(ca->name, "Ant");
    EXPECT_EQ(ca->overlay().view().label(), "Ant");
    EXPECT_FALSE(hub.find("auto-b"));
    EXPECT_EQ(hub.find("auto-a"), ca);
}

TEST_F(AgentDeskTest, WatchPauseAndTheActivityList) {
    AutoRole w = makeRole("auto-w", "Eye", Rank::watch);
    desk.configure({w});
    EXPECT_EQ(actJson({{"cursor", "Eye"}, {"t", "to"}, {"x", 300}, {"y", 300}})["code"], 200);
    const QJsonObject peek = actJson({{"cursor", "Eye"}, {"t", "peek"}});
    EXPECT_EQ(peek["app"], "Mail");
    EXPECT_EQ(peek["title"], "Inbox");
    EXPECT_EQ(peek["target"], "");
    desk.cursor(w)->setTarget(mail());
    for (const char* t : {"click", "scroll", "text", "key", "shortcut"}) {
        SCOPED_TRACE(t);
        const QJsonObject r = actJson({{"cursor", "Eye"}, {"t", t}, {"s", "x"}, {"k", "a"}});
        EXPECT_EQ(r["code"], t == QString("key") ? 400 : 403); // "a" is no key name
        if (r["code"] == 403) {
            EXPECT_EQ(r["why"], "watchOnly");
        }
    }
    EXPECT_EQ(desk.events().back().text, QStringLiteral("단축키 거절 · 관찰 지위는 보기만 가능"));
    EXPECT_TRUE(desk.events().back().refused);

    desk.paused = true;
    const QJsonObject moved = actJson({{"cursor", "Eye"}, {"t", "to"}, {"x", 1}, {"y", 1}});
    EXPECT_EQ(moved["why"], "paused");
    EXPECT_EQ(desk.events().back().text, QStringLiteral("이동 거절 · 전체 정지 중"));
    const size_t notes = desk.events().size();
    EXPECT_EQ(actJson({{"cursor", "Eye"}, {"t", "peek"}})["x"], 300); // peek works while paused
    EXPECT_EQ(desk.events().size(), notes);                           // and is not noted

    for (int i = 0; i < 70; ++i)
        desk.note("전체", QString::number(i), false);
    ASSERT_EQ(desk.events().size(), AutoDesk::kMaxEvents);
    EXPECT_EQ(desk.events().front().text, "10");
    EXPECT_EQ(desk.events().back().text, "69");
    EXPECT_EQ(desk.events().back().at, kStartNow);
}

TEST_F(AgentDeskTest, TheWindowUnderTheCursorIsLookedUpFresh) {
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", 300}, {"y", 300}});
    EXPECT_EQ(actJson({{"cursor", "AI 1"}, {"t", "peek"}})["app"], "Mail"); // list now cached
    sim.addProcess(500, "KeePassXC");
    sim.addWindowInFront(500, {90, 0, {200, 200, 400, 400}, "Keys"});
    sim.advance(0.05); // well within the age a cached list may have
    sim.clearInboxes();
    const QJsonObject r = actJson({{"cursor", "AI 1"}, {"t", "click"}});
    EXPECT_EQ(r["why"], "protectedApp");
    EXPECT_TRUE(sim.inbox(500).empty());
}

TEST_F(AgentDeskTest, AFullTypingQueueDropsTheEntriesAndStillAnswersDone) {
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    desk.cursor(role)->setTarget(mail());
    // Steps that go out as key events on the accessibility route pause between them, so
    // the queue fills while the clock stands still.
    sim.keyFocus().setAvailable(false);
    for (size_t i = 0; i <= TypeQueue::kCapacity; ++i)
        typing.push(TypeQueue::Key{"tab", false}, mail(), "someone");
    const size_t full = typing.waiting();
    ASSERT_EQ(full, TypeQueue::kCapacity);
    for (const QJsonObject& body :
         {QJsonObject{{"cursor", "AI 1"}, {"t", "key"}, {"k", "tab"}, {"n", 3}},
          QJsonObject{{"cursor", "AI 1"}, {"t", "text"}, {"s", "hello"}},
          QJsonObject{{"cursor", "AI 1"}, {"t", "shortcut"}, {"k", "v"}}}) {
        SCOPED_TRACE(body["t"].toString().toStdString());
        EXPECT_EQ(actJson(body)["code"], 200);
        EXPECT_EQ(typing.waiting(), full);
        EXPECT_FALSE(desk.events().back().refused);
    }
}

TEST_F(AgentDeskTest, AClickThatReachesNothingIsRefusedAsUndelivered) {
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    constexpr int32_t kMenus = 777, kGtk = 778;
    sim.addProcess(kMenus, "Menus");
    sim.addWindowInFront(kMenus, {.wid = 91, .layer = 101, .bounds = {1000, 400, 100, 100}});
    sim.addProcess(kGtk, "gtk-app");
    sim.addWindowInFront(kGtk, {.wid = 92, .layer = 0, .bounds = {1000, 600, 200, 100}});
    sim.setIgnoresPostedClicks(kGtk, true);
    sim.keyFocus().setAvailable(false);

    struct Case {
        const char* name;
        Point at;
        QJsonObject extra;
    };
    const Case cases[] = {
        {"a menu without an item there", {1050, 450}, {}},
        {"a right click on a menu", {1050, 450}, {{"b", 1}}},
        {"a window that ignores posted clicks, nothing to press", {1100, 650}, {}},
        {"a right click there", {1100, 650}, {{"b", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.advance(1);
        sim.clearInboxes();
        actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", c.at.x}, {"y", c.at.y}});
        QJsonObject body{{"cursor", "AI 1"}, {"t", "click"}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            body.insert(it.key(), it.value());
        const QJsonObject r = actJson(body);
        EXPECT_EQ(r["code"], 403);
        EXPECT_EQ(r["ok"], false);
        EXPECT_EQ(r["why"], "undelivered");
        EXPECT_EQ(r["message"], QStringLiteral("이 창에 전달할 수 없음"));
        for (const auto& [pid, e] : sim.posted())
            EXPECT_EQ(e.type, platform::EventType::mouseMoved) << "only the hover of the move";
    }
    // A click on an ordinary window still answers success.
    actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", 300}, {"y", 300}});
    EXPECT_EQ(actJson({{"cursor", "AI 1"}, {"t", "click"}})["code"], 200);
    sim.keyFocus().setAvailable(true);
}

// A click or a text that went out but was not seen arriving (the window never took the press
// in, the typing gave up on a window that fell behind) answers "undelivered" in its place, and
// its activity entry turns into a refusal. Until then the reply is the usual one.
TEST_F(AgentDeskTest, WhatWentOutButDidNotArriveAnswersUndelivered) {
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    sim.setFrontmost(kMailPid);
    actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", 300}, {"y", 300}});
    desk.cursor(role)->setTarget(mail());
    struct Case {
        const char* name;
        QJsonObject body;
        QStringList okKeys; // the reply as it is when what went out arrives
        QString entry;      // its activity entry until then
        QString refused;    // the entry once it did not arrive
        QJsonValue lostApp; // the window the refusal names (undefined: none)
    };
    const Case cases[] = {
        {"click",
         {{"cursor", "AI 1"}, {"t", "click"}},
         {"ok", "x", "y", "app"},
         QStringLiteral("클릭 Mail"),
         QStringLiteral("클릭 거절 · 이 창에 전달할 수 없음"),
         QJsonValue::Undefined},
        {"text",
         {{"cursor", "AI 1"}, {"t", "text"}, {"s", QStringLiteral("안녕 hello")}},
         {"ok", "x", "y"},
         QStringLiteral("입력 8자 Mail"),
         QStringLiteral("입력 거절 · 이 창에 전달할 수 없음"),
         "Mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.advance(1);
        const AutoDesk::Reply r = act(c.body);
        EXPECT_EQ(r.code, 200);
        const QJsonObject done = json(r.body);
        EXPECT_EQ(done.keys().size(), c.okKeys.size()) << r.body.constData();
        for (const QString& key : c.okKeys)
            EXPECT_TRUE(done.contains(key)) << key.toStdString();
        EXPECT_EQ(done["ok"], true);
        ASSERT_FALSE(desk.events().empty());
        EXPECT_EQ(desk.events().back().text, c.entry);
        EXPECT_FALSE(desk.events().back().refused);
        const size_t entries = desk.events().size();

        ASSERT_TRUE(r.lost) << "nothing to answer with when it does not arrive";
        const AutoDesk::Reply lost = r.lost();
        EXPECT_EQ(lost.code, 403);
        const QJsonObject o = json(lost.body);
        EXPECT_EQ(o["ok"], false);
        EXPECT_EQ(o["why"], "undelivered");
        EXPECT_EQ(o["message"], QStringLiteral("이 창에 전달할 수 없음"));
        EXPECT_EQ(o["app"], c.lostApp);
        EXPECT_EQ(desk.events().size(), entries) << "the entry is replaced, not added to";
        EXPECT_EQ(desk.events().back().text, c.refused);
        EXPECT_TRUE(desk.events().back().refused);
        for (const AutoEvent& e : desk.events())
            EXPECT_NE(e.text, c.entry) << "the done entry stays behind";
    }
}

// A scroll answers as a click does: the window it went to, or "undelivered" where the window
// drops posted wheels and offers no scroll bar there.
TEST_F(AgentDeskTest, AScrollNamesItsWindowOrIsRefusedAsUndelivered) {
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    constexpr int32_t kQt = 779;
    sim.addProcess(kQt, "qt-app");
    sim.addWindowInFront(kQt, {.wid = 93, .layer = 0, .bounds = {1000, 600, 300, 200}});
    sim.setIgnoresPostedWheels(kQt, true);
    auto& ax = sim.accessibility();
    const auto window = ax.addElement(ax.app(kQt), "AXWindow");
    ax.setFrame(window, {1000, 600, 300, 200});
    const auto area = ax.addElement(window, "AXScrollArea");
    ax.setFrame(area, {1000, 600, 300, 100});
    const auto bar = ax.addElement(area, "AXScrollBar");
    ax.setFrame(bar, {1290, 600, 10, 100});
    ax.set(bar, "AXValue", 100.0);
    ax.set(bar, "AXMinValue", 0.0);
    ax.set(bar, "AXMaxValue", 500.0);
    ax.set(bar, "AXValueIncrement", 10.0);

    struct Case {
        const char* name;
        Point at;
        int code;
        QString app; // done: the window's application; refused: empty
    };
    const Case cases[] = {
        {"a window that takes posted wheels", {300, 300}, 200, "Mail"},
        {"a scroll bar through accessibility", {1100, 650}, 200, "qt-app"},
        {"no scroll bar there", {1100, 750}, 403, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.advance(1);
        actJson({{"cursor", "AI 1"}, {"t", "to"}, {"x", c.at.x}, {"y", c.at.y}});
        const QJsonObject r = actJson({{"cursor", "AI 1"}, {"t", "scroll"}, {"dy", -10}});
        EXPECT_EQ(r["code"], c.code) << QJsonDocument(r).toJson().toStdString();
        if (c.code == 200) {
            EXPECT_EQ(r["ok"], true);
            EXPECT_EQ(r["app"], c.app);
        } else {
            EXPECT_EQ(r["ok"], false);
            EXPECT_EQ(r["why"], "undelivered");
        }
    }
    EXPECT_EQ(platform::axAs<double>(ax.get(bar, "AXValue")), 130.0);
}

TEST_F(AgentDeskTest, PressesWhereTheSessionHidesTheWindowsAreRefusedNotReportedDone) {
    // Mail spans 100,100 to 900,700; 1200,800 is outside every window the list shows.
    struct Case {
        const char* label;
        platform::SessionKind session;
        bool listAvailable;
        const char* action;
        Point at;
        int code;
        QString why; // empty: done
        // The cause the message gives; a missing XWayland only where it is missing.
        QString cause = QStringLiteral("Wayland");
    };
    using platform::SessionKind;
    const Case cases[] = {
        {"XWayland, click on an X11 window",
         SessionKind::xwayland,
         true,
         "click",
         {300, 300},
         200,
         {}},
        {"XWayland, click where no X11 window is",
         SessionKind::xwayland,
         true,
         "click",
         {1200, 800},
         403,
         "unreachable"},
        {"XWayland, scroll where no X11 window is",
         SessionKind::xwayland,
         true,
         "scroll",
         {1200, 800},
         403,
         "unreachable"},
        {"Wayland without XWayland",
         SessionKind::wayland,
         false,
         "click",
         {300, 300},
         403,
         "noDesktop",
         QStringLiteral("XWayland 없음")},
        {"Wayland's platform asked for on the command line, XWayland at hand",
         SessionKind::waylandByOption,
         false,
         "scroll",
         {300, 300},
         403,
         "noDesktop",
         QStringLiteral("-platform wayland")},
        {"X11, the bare desktop as before", SessionKind::x11, true, "click", {1200, 800}, 200, {}},
    };
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        sim.setSession(k.session);
        sim.setWindowListAvailable(k.listAvailable);
        sim.clearInboxes();
        sim.advance(2); // no double click with the case before
        desk.cursor(role)->place(k.at);
        const QJsonObject r = actJson({{"cursor", "AI 1"}, {"t", k.action}, {"dy", 3}});
        EXPECT_EQ(r["code"], k.code);
        EXPECT_EQ(r["ok"], k.why.isEmpty());
        if (k.why.isEmpty()) continue;
        EXPECT_EQ(r["why"], k.why);
        const QString message = r["message"].toString();
        EXPECT_TRUE(message.contains(k.cause)) << message.toStdString();
        EXPECT_EQ(message.contains("XWayland 없음"), k.session == SessionKind::wayland)
            << message.toStdString();
        EXPECT_TRUE(sim.inbox(kMailPid).empty());
        EXPECT_TRUE(desk.events().back().refused);
    }
    EXPECT_EQ(sim.inbox(kMailPid).size(), 0u) << "the bare X11 desktop takes nothing either";
}

TEST_F(AgentDeskTest, ThroughXWaylandKeysStillReachTheX11WindowTheCursorPressed) {
    // Keys go to the window itself, wherever a native window may lie on the screen.
    sim.setSession(platform::SessionKind::xwayland);
    AutoRole role = makeRole("auto-a", "AI 1", Rank::lead);
    desk.configure({role});
    desk.cursor(role)->place({300, 300});
    ASSERT_EQ(actJson({{"cursor", "AI 1"}, {"t", "click"}})["code"], 200);
    desk.cursor(role)->place({1200, 800});
    EXPECT_EQ(actJson({{"cursor", "AI 1"}, {"t", "text"}, {"s", "hi"}})["code"], 200);
}
