// Routing of the user's real mouse, trackpad and keys through the tap thread: what passes,
// what the user's cursor re-enacts, and when the real pointer is detached.
#include "engine/tap/InputTapFixture.h"

using namespace lark;
using namespace lark::test;

namespace {

using ET = EventType;

struct Step {
    enum class Kind { feed, feedFrom, summon, sendBack, wait } kind = Kind::feed;
    Event event;
    TapVerdict want = kPass;
    int32_t pid = 0;
    double seconds = 0;
};
Step in(Event e, TapVerdict want) {
    return {Step::Kind::feed, std::move(e), want};
}
Step agent(Event e, TapVerdict want = kPass) {
    return {Step::Kind::feedFrom, std::move(e), want, kAgent};
}
Step summon() {
    return {Step::Kind::summon};
}
Step sendBack() {
    return {Step::Kind::sendBack};
}
Step wait(double seconds) {
    return {Step::Kind::wait, {}, kPass, 0, seconds};
}

struct RouteCase {
    const char* name;
    bool summoned = false;   // summoned before the first step
    bool autoSummon = false; // the preference
    std::vector<Step> steps;
    // What Mail received (button and scroll events with their flags).
    std::vector<std::pair<ET, uint64_t>> mail;
    // Calls to attach (true) and detach (false) the real pointer.
    std::vector<bool> association;
    bool summonedAfter = false;
    Point movedBy{0, 0}; // of the user's cursor
    AgentGate::Policy gate = AgentGate::Policy::allow;
    // What was recorded of the agent's input (kind, blocked), when the row says.
    std::optional<std::vector<std::pair<QString, bool>>> recorded;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTapRouting : public TapFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(InputTapRouting, Table) {
    const RouteCase& c = GetParam();
    start();
    tap->gate().configure(c.gate, 15);
    tap->setAutoSummon(c.autoSummon);
    if (c.summoned) tap->setSummoned(true);
    const Point from = cursor->pos();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const Step& s = c.steps[i];
        switch (s.kind) {
        case Step::Kind::feed:
            EXPECT_EQ(feed(s.event), s.want);
            break;
        case Step::Kind::feedFrom:
            EXPECT_EQ(feedFrom(s.pid, s.event), s.want);
            break;
        case Step::Kind::summon:
            tap->setSummoned(true);
            break;
        case Step::Kind::sendBack:
            tap->setSummoned(false);
            break;
        case Step::Kind::wait:
            desk.advance(s.seconds);
            break;
        }
    }
    desk.drain();
    EXPECT_EQ(mailPointer(), c.mail);
    EXPECT_EQ(desk.tap().associationCalls(), c.association);
    const auto st = tap->state();
    EXPECT_EQ(st.summoned, c.summonedAfter);
    EXPECT_EQ(cursor->pos() - from, c.movedBy);
    if (c.recorded) {
        std::vector<std::pair<QString, bool>> got;
        for (const auto& e : tap->agentEvents())
            got.emplace_back(e.kind, e.blocked);
        EXPECT_EQ(got, *c.recorded);
    }
    // Every button left its set on its up, whoever had it.
    EXPECT_TRUE(st.ownedButtons.empty());
    EXPECT_TRUE(st.passedButtons.empty());
    EXPECT_TRUE(st.swallowedKeys.empty());
}

const uint64_t kShift = flag::shift;

INSTANTIATE_TEST_SUITE_P(
    Cases, InputTapRouting,
    ::testing::Values(
        RouteCase{"TaggedEventsPassUntouchedWhileSummoned",
                  true,
                  false,
                  {in(tagged(mouse(ET::leftMouseDown)), kPass), in(tagged(move(30, 30)), kPass),
                   in(tagged(mouse(ET::leftMouseUp)), kPass),
                   in(tagged(key(code::m, true, kHold)), kPass),
                   in(tagged(key(code::m, false, kHold)), kPass)},
                  {},
                  {false},
                  true},
        RouteCase{"SummonedMovesDriveTheCursorAtTrackpadSpeed",
                  true,
                  false,
                  {in(move(10, -5), kSwallow), in(mouse(ET::mouseMoved, 0, 0, 0), kSwallow)},
                  {},
                  {false},
                  true,
                  {10, -5}},
        RouteCase{"RightPressWhileSummonedIsOwnedAndKeepsThePointerDetachedUntilItsRelease",
                  true,
                  false,
                  {in(mouse(ET::rightMouseDown, 1), kSwallow),
                   in(mouse(ET::rightMouseDragged, 1, 4, 4), kSwallow), sendBack(),
                   in(mouse(ET::rightMouseDragged, 1, 2, 2), kSwallow),
                   in(mouse(ET::rightMouseUp, 1), kSwallow)},
                  // Sending back lets go of the cursor's button at once.
                  {{ET::rightMouseDown, 0}, {ET::rightMouseDragged, 0}, {ET::rightMouseUp, 0}},
                  {false, true},
                  false,
                  {6, 6}},
        RouteCase{"PressMadeWhileNotSummonedPassesWithItsDragAndReleaseAfterASummon",
                  false,
                  false,
                  {in(mouse(ET::leftMouseDown), kPass), summon(),
                   in(mouse(ET::leftMouseDragged, 0, 5, 5), kPass),
                   in(mouse(ET::leftMouseUp), kPass), in(move(3, 0), kSwallow)},
                  {},
                  {false},
                  true,
                  {3, 0}},
        RouteCase{"PressWithTheHoldModifiersIsOwnedUntilItsUpAfterTheyAreReleased",
                  false,
                  false,
                  {in(modifiers(kHold), kPass),
                   in(mouse(ET::leftMouseDown, 0, 0, 0, kHold | kShift), kSwallow),
                   in(modifiers(0), kPass), in(mouse(ET::leftMouseUp), kSwallow),
                   in(move(5, 5), kPass)},
                  // The hold modifiers are taken off what the cursor sends; Shift stays.
                  {{ET::leftMouseDown, kShift}, {ET::leftMouseUp, kShift}},
                  {false, true},
                  false},
        RouteCase{"UpOfAButtonNobodyOwnsPassesWhenIdleAndIsSwallowedWhileSummoned",
                  false,
                  false,
                  {in(mouse(ET::otherMouseUp, 2), kPass), summon(),
                   in(mouse(ET::otherMouseUp, 2), kSwallow)},
                  {},
                  {false},
                  true},
        RouteCase{"ScrollGestureBegunWhileSummonedRoutesThroughItsMomentumThenStops",
                  true,
                  false,
                  {in(scroll(1, 0), kSwallow), in(scroll(2, 0), kSwallow), sendBack(),
                   in(scroll(4, 0), kSwallow), in(scroll(0, 1), kSwallow),
                   in(scroll(0, 2), kSwallow), in(scroll(0, 3), kSwallow), in(scroll(0, 2), kPass),
                   in(scroll(0, 0), kPass)},
                  {{ET::scrollWheel, 0},
                   {ET::scrollWheel, 0},
                   {ET::scrollWheel, 0},
                   {ET::scrollWheel, 0},
                   {ET::scrollWheel, 0},
                   {ET::scrollWheel, 0}},
                  {false, true},
                  false},
        RouteCase{"GestureBegunWhileIdleRoutesOnlyWhileSummoned",
                  false,
                  false,
                  {in(scroll(1, 0), kPass), summon(), in(scroll(2, 0), kSwallow), sendBack(),
                   in(scroll(2, 0), kPass), in(scroll(0, 1), kPass)},
                  {{ET::scrollWheel, 0}},
                  {false, true},
                  false},
        RouteCase{"MouseWheelRoutesOnlyWhileSummoned",
                  true,
                  false,
                  {in(scroll(0, 0), kSwallow), sendBack(), in(scroll(0, 0), kPass)},
                  {{ET::scrollWheel, 0}},
                  {false, true},
                  false},
        RouteCase{"AutoSummonOnTheFirstMoveWithinOneAndAHalfSecondsOfAnAgent",
                  false,
                  true,
                  {agent(move(1, 1)), wait(1.4), in(move(6, 2), kSwallow)},
                  {},
                  {false},
                  true,
                  {6, 2}},
        RouteCase{"NoAutoSummonOnceTheAgentHasBeenQuietForOneAndAHalfSeconds",
                  false,
                  true,
                  {agent(move(1, 1)), wait(1.6), in(move(6, 2), kPass)},
                  {},
                  {},
                  false},
        RouteCase{"AfterASendBackAutoSummonWaitsForTheAgentToPauseThreeSeconds",
                  false,
                  true,
                  {agent(move(1, 1)), in(move(1, 0), kSwallow), sendBack(), wait(1.0),
                   agent(move(1, 1)), in(move(1, 0), kPass), wait(2.9), agent(move(1, 1)),
                   in(move(1, 0), kPass), wait(3.1), agent(move(1, 1)), in(move(1, 0), kSwallow)},
                  {},
                  {false, true, false},
                  true,
                  {2, 0}},
        RouteCase{"OtherProgramsPressesAreBlockedAndRecordedButTheirKeysNeverSwallowed",
                  false,
                  false,
                  {agent(mouse(ET::leftMouseDown), kSwallow),
                   agent(mouse(ET::leftMouseUp), kSwallow), agent(key(code::a, true), kPass),
                   agent(key(code::a, false), kPass), agent(key(code::s, true), kPass), wait(1.1),
                   agent(key(code::s, true), kPass), agent(scroll(0, 0), kSwallow)},
                  {},
                  {},
                  false,
                  {0, 0},
                  AgentGate::Policy::block,
                  std::vector<std::pair<QString, bool>>{
                      {"클릭", true}, {"타자", false}, {"타자", false}, {"스크롤", true}}},
        RouteCase{"OtherProgramsPressesPassWhenTheGateAllowsAndDoNotMoveTheUsersCursor",
                  true,
                  false,
                  {agent(mouse(ET::leftMouseDown)), agent(mouse(ET::leftMouseDragged, 0, 9, 9)),
                   agent(mouse(ET::leftMouseUp))},
                  {},
                  {false},
                  true,
                  {0, 0},
                  AgentGate::Policy::allow,
                  std::vector<std::pair<QString, bool>>{{"클릭", false}, {"끌기", false}}},
        RouteCase{"KeyUpOfAHotKeyIsSwallowedEvenAfterTheModifiersWentUp",
                  false,
                  false,
                  {in(key(code::m, true, kHold), kSwallow), in(modifiers(0), kPass),
                   in(key(code::m, false), kSwallow)},
                  {},
                  {false},
                  true},
        RouteCase{"KeyUpFollowsItsKeyDownAcrossASummonAndASendBack",
                  false,
                  false,
                  {in(key(code::a, true), kPass), summon(), in(key(code::a, false), kPass),
                   in(key(code::s, true), kSwallow), sendBack(), in(key(code::s, false), kSwallow)},
                  {},
                  {false, true},
                  false}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

using InputTapReenact = TapFixture;

// What the user's cursor sends in place of the swallowed events.
TEST_F(InputTapReenact, PressesCarryTheirClickCountAndScrollsTheUsersDeltasAndPhases) {
    start();
    tap->setSummoned(true);
    tap->setTrackpadSpeed(2.0);
    feed(move(10, 5));
    EXPECT_EQ(cursor->pos(), (Point{740, 460})) << "deltas times the trackpad speed";

    feed(mouse(ET::leftMouseDown, 0, 0, 0, 0, 2));
    feed(mouse(ET::leftMouseUp, 0, 0, 0, 0, 2));
    feed(mouse(ET::rightMouseDown, 1, 0, 0, 0, 3));
    feed(mouse(ET::rightMouseUp, 1, 0, 0, 0, 3));
    Event s = scroll(2, 0, -7);
    s.setField(field::scrollDeltaAxis2, 3);
    s.flags = flag::shift | flag::function;
    feed(s);

    std::vector<Event> got;
    for (const auto& e : desk.inbox(kMail))
        if (e.type != ET::mouseMoved) got.push_back(e);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].field(field::mouseClickState), 2) << "the left button keeps the count";
    EXPECT_EQ(got[2].field(field::mouseClickState), 1) << "other buttons click once";
    const Event& posted = got[4];
    EXPECT_EQ(posted.type, ET::scrollWheel);
    EXPECT_EQ(posted.location, (Point{740, 460}));
    EXPECT_EQ(posted.windowLocation, (Point{640, 360}));
    EXPECT_EQ(posted.flags, flag::shift) << "fn is not the user's to pass on";
    EXPECT_EQ(posted.field(field::windowUnderPointer), kInbox);
    EXPECT_EQ(posted.field(field::windowUnderPointerThatCanHandle), kInbox);
    EXPECT_EQ(posted.field(field::windowNumber), kInbox);
    EXPECT_EQ(posted.field(field::sourceUserData), Injector::kEventTag);
    EXPECT_EQ(posted.field(field::scrollDeltaAxis1), -7);
    EXPECT_EQ(posted.field(field::scrollDeltaAxis2), 3);
    EXPECT_EQ(posted.field(field::scrollPhase), 2);
}

TEST_F(InputTapReenact, ScrollWithNoWindowOrNoCopyIsSwallowedWithoutEffect) {
    start();
    tap->setSummoned(true);
    desk.removeWindow(kInbox);
    Injector::invalidateWindowList();
    EXPECT_EQ(feed(scroll(0, 0)), kSwallow);
    desk.addWindow(kMail, {kInbox, 0, {100, 100, 800, 600}, "Inbox"});
    Injector::invalidateWindowList();
    desk.setEventCreationFails(true);
    EXPECT_EQ(feed(scroll(0, 0)), kSwallow);
    EXPECT_TRUE(desk.posted().empty());
}

// A key that cannot be copied is not typed: summoned, the cursor only hints; in typing mode
// alone the key goes to the system.
TEST_F(InputTapReenact, KeyThatCannotBeCopiedFallsThrough) {
    start();
    cursor->setTarget(Target{kMail, kInbox, {100, 100, 800, 600}, "Mail", "Inbox", 0});
    desk.setEventCreationFails(true);
    tap->setTypingMode(true);
    EXPECT_EQ(press(code::a), kPass);
    tap->setSummoned(true);
    EXPECT_EQ(press(code::a), kSwallow);
    desk.advance(1);
    EXPECT_TRUE(desk.posted().empty());
}

} // namespace

namespace {

// Clicks and scrolls made while every hold modifier is down reach the window without them,
// whichever keys the user chose to hold, fn among them or not; other modifiers stay.
struct HoldCase {
    const char* name;
    QStringList hold;
    uint64_t pressed; // modifiers down with the click and the scroll
    uint64_t sent;    // what the window gets
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTapHoldFlags : public TapFixture, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(InputTapHoldFlags, ClicksAndScrollsLoseTheHoldModifiersOnly) {
    const HoldCase& c = GetParam();
    Config config;
    config.holdModifiers = c.hold;
    tap = std::make_unique<InputTap>(hub, config, typing);
    tap->gate().configure(AgentGate::Policy::allow, 15);
    start();
    tap->setSummoned(true);
    feed(mouse(ET::leftMouseDown, 0, 0, 0, c.pressed));
    feed(mouse(ET::leftMouseUp, 0, 0, 0, c.pressed));
    Event wheel = scroll(0, 0);
    wheel.flags = c.pressed;
    feed(wheel);
    EXPECT_EQ(mailPointer(), (std::vector<std::pair<ET, uint64_t>>{{ET::leftMouseDown, c.sent},
                                                                   {ET::leftMouseUp, c.sent},
                                                                   {ET::scrollWheel, c.sent}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputTapHoldFlags,
    ::testing::Values(
        HoldCase{"ControlOption", {"control", "option"}, kHold | flag::shift, flag::shift},
        HoldCase{"FnControl", {"fn", "control"}, flag::function | flag::control, 0},
        HoldCase{"FnControlWithShift",
                 {"fn", "control"},
                 flag::function | flag::control | flag::shift,
                 flag::shift},
        HoldCase{"FnAlone", {"fn"}, flag::function | flag::command, flag::command},
        // Not all of them down: nothing is taken off but fn, which is never passed on.
        HoldCase{"FnControlWithoutFn", {"fn", "control"}, flag::control, flag::control},
        HoldCase{"ControlOptionWithOnlyControl",
                 {"control", "option"},
                 flag::control | flag::function,
                 flag::control}),
    [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

} // namespace
