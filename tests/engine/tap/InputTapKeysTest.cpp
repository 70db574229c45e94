// The hot keys held with Control and Option, and keyboard mode's arrows, clicks and scrolls,
// fed as real key presses through the tap thread.
#include "engine/gate/AgentPrompt.h"
#include "engine/tap/InputTapFixture.h"

using namespace lark;
using namespace lark::test;

namespace {

struct HotKeyCase {
    const char* name;
    uint16_t code;
    uint64_t flags = kHold;
    bool repeat = false;
    // The desktop before the key.
    int locals = 1;
    int activeBefore = 0;
    bool summoned = false;
    bool agentWaiting = false; // the gate's question about the agent is open
    // What the key did.
    TapVerdict want = kSwallow;
    bool summonedAfter = false;
    int activeAfter = 0;
    int localsAfter = 1;
    QString note; // empty: none
    bool keyboardMode = false;
    bool typingMode = false;
    int stops = 0;
    // Whether the agent's next click passes (checked when the question was open).
    bool agentAllowed = false;
    bool questionStaysOpen = false;
};

void PrintTo(const HotKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTapHotKeys : public TapFixture, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(InputTapHotKeys, Table) {
    const HotKeyCase& c = GetParam();
    start();
    int stops = 0;
    tap->onStopAgents = [&] { ++stops; };
    for (int i = 1; i < c.locals; ++i)
        hub.addLocal({200.0 + 100 * i, 200});
    hub.select(c.activeBefore);
    tap->syncTarget();
    if (c.summoned) tap->setSummoned(true);
    if (c.agentWaiting) {
        tap->gate().configure(AgentGate::Policy::ask, 15);
        ASSERT_EQ(feedFrom(kAgent, mouse(EventType::leftMouseDown)), kSwallow);
        ASSERT_EQ(tap->gate().pendingPid(), kAgent);
    }

    EXPECT_EQ(feed(key(c.code, true, c.flags, c.repeat)), c.want);
    // Its key-up goes where its key-down went, whatever the modifiers are by then.
    EXPECT_EQ(feed(key(c.code, false)), c.want);
    desk.drain();

    const auto st = tap->state();
    EXPECT_EQ(st.summoned, c.summonedAfter);
    EXPECT_EQ(hub.activeIndex(), c.activeAfter);
    EXPECT_EQ(static_cast<int>(hub.locals().size()), c.localsAfter);
    EXPECT_EQ(tap->note() ? tap->note()->text : QString(), c.note);
    EXPECT_EQ(st.keyboardMode, c.keyboardMode);
    EXPECT_EQ(st.typingMode, c.typingMode);
    EXPECT_EQ(stops, c.stops);
    EXPECT_TRUE(st.swallowedKeys.empty());
    if (c.agentWaiting) {
        EXPECT_EQ(tap->gate().pendingPid().has_value(), c.questionStaysOpen);
        EXPECT_EQ(feedFrom(kAgent, mouse(EventType::leftMouseDown)),
                  c.agentAllowed ? kPass : kSwallow);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputTapHotKeys,
    ::testing::Values(
        HotKeyCase{.name = "SummonKeySummons", .code = code::m, .summonedAfter = true},
        HotKeyCase{.name = "SummonKeySendsBack", .code = code::m, .summoned = true},
        HotKeyCase{.name = "SummonKeyWithShiftAlsoDownStillSummons",
                   .code = code::m,
                   .flags = kHold | flag::shift,
                   .summonedAfter = true},
        HotKeyCase{.name = "HeldSummonKeyRepeatsAreSwallowedAndDoNothing",
                   .code = code::m,
                   .repeat = true},
        HotKeyCase{.name = "SummonKeyWithoutTheHoldModifiersIsNoHotKey",
                   .code = code::m,
                   .flags = flag::control,
                   .want = kPass},
        HotKeyCase{.name = "KeyboardModeKey", .code = code::k, .keyboardMode = true},
        HotKeyCase{.name = "TypingModeKey", .code = code::t, .typingMode = true},
        HotKeyCase{.name = "AddKeySummonsAndSelectsTheNewCursor",
                   .code = code::n,
                   .summonedAfter = true,
                   .activeAfter = 1,
                   .localsAfter = 2},
        HotKeyCase{.name = "AddKeyRefusedAtNineCursors",
                   .code = code::n,
                   .locals = 9,
                   .summonedAfter = true,
                   .localsAfter = 9,
                   .note = "커서는 9개까지"},
        HotKeyCase{.name = "DigitBeyondTheCursorsShowsTheNoteAndDoesNotSummon",
                   .code = code::three,
                   .locals = 2,
                   .localsAfter = 2,
                   .note = "커서 3이 없어요 · Ctrl+Alt+N 추가"},
        HotKeyCase{.name = "DigitSummonsAndSelects",
                   .code = code::three,
                   .locals = 3,
                   .summonedAfter = true,
                   .activeAfter = 2,
                   .localsAfter = 3},
        HotKeyCase{.name = "DeleteWhileNotSummonedIsNoHotKey",
                   .code = code::deleteKey,
                   .locals = 2,
                   .want = kPass,
                   .localsAfter = 2},
        HotKeyCase{.name = "DeleteWhileSummonedRemovesTheActiveCursor",
                   .code = code::deleteKey,
                   .locals = 2,
                   .activeBefore = 1,
                   .summoned = true,
                   .summonedAfter = true},
        HotKeyCase{.name = "DeleteKeepsTheLastCursor",
                   .code = code::deleteKey,
                   .summoned = true,
                   .summonedAfter = true,
                   .note = "마지막 커서는 지울 수 없어요"},
        HotKeyCase{.name = "TabSelectsTheNextCursorAndWrapsAround",
                   .code = code::tab,
                   .locals = 3,
                   .activeBefore = 2,
                   .summoned = true,
                   .summonedAfter = true,
                   .activeAfter = 0,
                   .localsAfter = 3},
        HotKeyCase{.name = "TabWhileNotSummonedIsNoHotKey",
                   .code = code::tab,
                   .locals = 3,
                   .want = kPass,
                   .localsAfter = 3},
        HotKeyCase{.name = "PeriodStopsTheAgents", .code = code::period, .stops = 1},
        HotKeyCase{
            .name = "ReturnWithoutAQuestionIsNoHotKey", .code = code::returnKey, .want = kPass},
        HotKeyCase{.name = "ReturnAllowsTheWaitingAgent",
                   .code = code::returnKey,
                   .agentWaiting = true,
                   .agentAllowed = true},
        HotKeyCase{.name = "EscapeBlocksTheWaitingAgent",
                   .code = code::escape,
                   .agentWaiting = true,
                   .agentAllowed = false},
        HotKeyCase{.name = "PeriodStopsTheAgentsWhileTheQuestionStaysOpen",
                   .code = code::period,
                   .agentWaiting = true,
                   .stops = 1,
                   .agentAllowed = false,
                   .questionStaysOpen = true}),
    [](const ::testing::TestParamInfo<HotKeyCase>& info) { return std::string(info.param.name); });

using InputTapKeys = TapFixture;

// With the panel on screen the answer goes through it (its asker is the gate), and the panel
// closes: the user never has to click it.
TEST_F(InputTapKeys, ReturnAnswersTheOpenPanel) {
    start();
    auto& gate = tap->gate();
    gate.configure(AgentGate::Policy::ask, 15);
    gate.onAsk = [&gate](int32_t pid) {
        AgentPrompt::shared().show(
            AgentGate::displayName(pid), 15, true,
            [&gate, pid](const AgentGate::Answer& a) { gate.answer(a, pid); });
    };
    ASSERT_EQ(feedFrom(kAgent, mouse(EventType::leftMouseDown)), kSwallow);
    ASSERT_TRUE(AgentPrompt::shared().isOpen());
    EXPECT_EQ(press(code::returnKey, kHold), kSwallow);
    EXPECT_FALSE(AgentPrompt::shared().isOpen());
    EXPECT_FALSE(gate.pendingPid());
    EXPECT_EQ(feedFrom(kAgent, mouse(EventType::leftMouseDown)), kPass);
}

// Tab's next index is read on the main thread when the action runs: a selection made after
// the key was decided but before its action ran is the one Tab moves on from.
TEST_F(InputTapKeys, TabCountsFromTheCursorActiveWhenItsActionRuns) {
    start();
    hub.addLocal({300, 200});
    hub.addLocal({400, 200});
    tap->setSummoned(true);
    desk.drain();
    ASSERT_EQ(desk.tap().feed(key(code::tab, true, kHold)), kSwallow);
    hub.select(1);
    desk.drain();
    EXPECT_EQ(hub.activeIndex(), 2);
    feed(key(code::tab, false, kHold));
}

struct StepCase {
    const char* name;
    uint16_t code;
    uint64_t flags;
    int repeats; // auto-repeated key-downs after the first press
    Point lastStep;
};

TEST_F(InputTapKeys, KeyboardModeArrowStepsGrowWhileHeld) {
    // Room enough that no step is cut at a display edge.
    desk.setDisplays({{1, {0, 0, 20000, 20000}, "A", ""}});
    Screens::invalidateDisplays();
    start();
    tap->setKeyboardMode(true);
    const StepCase cases[] = {
        {"first press", code::right, 0, 0, {8, 0}},
        {"first repeat", code::right, 0, 1, {9.5, 0}},
        {"second repeat", code::right, 0, 2, {11, 0}},
        {"24th repeat reaches the largest step", code::right, 0, 24, {44, 0}},
        {"further repeats stay at it", code::right, 0, 30, {44, 0}},
        {"left", code::left, 0, 2, {-11, 0}},
        {"down grows downward", code::down, 0, 0, {0, 8}},
        {"up", code::up, 0, 1, {0, -9.5}},
        {"Shift takes four times the step", code::right, flag::shift, 0, {32, 0}},
        {"Shift at the largest step", code::left, flag::shift, 24, {-176, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cursor->place({10000, 10000});
        EXPECT_EQ(feed(key(c.code, true, c.flags)), kSwallow);
        for (int i = 0; i < c.repeats; ++i) {
            const Point before = cursor->pos();
            EXPECT_EQ(feed(key(c.code, true, c.flags, true)), kSwallow);
            if (i + 1 == c.repeats) {
                EXPECT_EQ(cursor->pos() - before, c.lastStep);
            }
        }
        if (c.repeats == 0) {
            EXPECT_EQ(cursor->pos() - Point(10000, 10000), c.lastStep);
        }
        EXPECT_EQ(feed(key(c.code, false, c.flags)), kSwallow);
    }
}

TEST_F(InputTapKeys, KeyboardModeAloneTakesEveryKeyWithoutCommand) {
    start();
    tap->setKeyboardMode(true);
    const Point at = cursor->pos();
    EXPECT_EQ(press(code::a), kSwallow);
    EXPECT_EQ(press(code::a, flag::command), kPass);
    EXPECT_EQ(cursor->pos(), at);
    EXPECT_TRUE(desk.inbox(kMail).empty());

    // Return clicks with the left button (held, its repeats click no more), Shift+Space with
    // the right one; each button is let go on the key's release.
    EXPECT_EQ(feed(key(code::returnKey, true)), kSwallow);
    EXPECT_EQ(feed(key(code::returnKey, true, 0, true)), kSwallow);
    EXPECT_EQ(feed(key(code::returnKey, false)), kSwallow);
    EXPECT_EQ(press(code::space, flag::shift), kSwallow);
    EXPECT_EQ(press(code::pageUp), kSwallow);
    EXPECT_EQ(press(code::pageDown), kSwallow);
    const auto got = mailPointer();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].first, EventType::leftMouseDown);
    EXPECT_EQ(got[1].first, EventType::leftMouseUp);
    EXPECT_EQ(got[2].first, EventType::rightMouseDown);
    EXPECT_EQ(got[3].first, EventType::rightMouseUp);
    const auto scrolls = desk.inbox(kMail);
    std::vector<int64_t> wheel;
    for (const auto& e : scrolls)
        if (e.type == EventType::scrollWheel) wheel.push_back(e.field(field::scrollDeltaAxis1));
    EXPECT_EQ(wheel, (std::vector<int64_t>{120, -120}));

    EXPECT_EQ(press(code::escape), kSwallow);
    EXPECT_FALSE(tap->state().keyboardMode);
    EXPECT_EQ(press(code::a), kPass);
}

// The release of a keyboard-mode click holds its cursor weakly: a cursor removed while the
// key is down is gone at once, not kept alive (and drawn) until the key comes up.
TEST_F(InputTapKeys, ClickKeyReleaseDoesNotKeepARemovedCursorAlive) {
    start();
    auto second = hub.addLocal({400, 400});
    hub.select(1);
    tap->setKeyboardMode(true);
    ASSERT_EQ(feed(key(code::returnKey, true)), kSwallow);
    ASSERT_EQ(second->pressedButton(), MouseButton::left);
    std::weak_ptr<VCursor> watch = second;
    second.reset();
    hub.removeLocal(1);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(feed(key(code::returnKey, false)), kSwallow);
    EXPECT_EQ(hub.locals().size(), 1u);
}

TEST_F(InputTapKeys, KeyboardModeWhileSummonedLeavesLettersToTyping) {
    start();
    tap->setKeyboardMode(true);
    tap->setSummoned(true);
    desk.setFrontmost(kMail);
    cursor->setTarget(Target{kMail, kInbox, {100, 100, 800, 600}, "Mail", "Inbox", 0});
    desk.drain();
    EXPECT_EQ(press(code::a), kSwallow);
    desk.advance(1);
    std::vector<QString> typed;
    for (const auto& e : desk.inbox(kMail))
        if (e.type == EventType::keyDown) typed.push_back(e.unicode);
    EXPECT_EQ(typed, std::vector<QString>{"a"});
    // Arrows still move the cursor.
    const Point at = cursor->pos();
    EXPECT_EQ(press(code::right), kSwallow);
    EXPECT_EQ(cursor->pos() - at, (Point{8, 0}));
}

} // namespace

namespace {

TEST_F(InputTapKeys, GraveMovesTheSummonedCursorToTheNextDisplay) {
    desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}, {2, {1440, 0, 1920, 1080}, "B", ""}});
    Screens::invalidateDisplays();
    start();
    EXPECT_EQ(press(code::grave, kHold), kPass) << "not summoned: no hot key";
    EXPECT_LT(cursor->pos().x, 1440);
    tap->setSummoned(true);
    EXPECT_EQ(press(code::grave, kHold), kSwallow);
    EXPECT_GE(cursor->pos().x, 1440);
}

} // namespace
