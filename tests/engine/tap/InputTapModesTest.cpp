// Typing mode end to end into simulated windows, the delayed release of window focus,
// leaving every mode at once, and what the user's cursors show.
#include "engine/tap/InputTapFixture.h"
#include "support/TextApps.h"

using namespace lark;
using namespace lark::test;

namespace {

using ET = EventType;

constexpr int32_t kNotes = 300;
constexpr uint32_t kNote = 31;
const Target kToMail{kMail, kInbox, {100, 100, 800, 600}, "Mail", "Inbox", 0};
// Notes' text field lies in a window on the frame the typing tests give their targets.
const Target kToNotes{kNotes, kNote, kWindowFrame, "Notes", "Note", 0};

class InputTapTyping : public TapFixture {
protected:
    InputTapTyping() { desk.addWindow(kNotes, {kNote, 0, kToNotes.bounds, "Note"}); }

    struct Key {
        ET type;
        uint16_t code;
        uint64_t flags;
        int64_t window;
        friend bool operator==(const Key&, const Key&) = default;
        friend void PrintTo(const Key& k, std::ostream* os) {
            *os << (k.type == ET::keyDown ? "down " : "up ") << k.code << " flags " << std::hex
                << k.flags << std::dec << " window " << k.window;
        }
    };
    std::vector<Key> keysAt(int32_t pid) const {
        std::vector<Key> out;
        for (const auto& e : desk.inbox(pid))
            if (e.type == ET::keyDown || e.type == ET::keyUp)
                out.push_back({e.type, e.keyCode(), e.flags, e.field(field::windowNumber)});
        return out;
    }

    TextApp notes{desk, kNotes, "Notes"};
};

// The window is in the background and cannot be made key: Hangul is composed here and goes
// in through accessibility, Command+A selects through it, and the next syllable replaces
// the selection.
TEST_F(InputTapTyping, HangulIsComposedIntoABackgroundWindow) {
    start();
    desk.keyFocus().setAvailable(false);
    desk.setInputSource(QString::fromLatin1(platform::kKorean2SetInputSource));
    notes.showCaret("", 0);
    tap->setTypingMode(true);
    cursor->setTarget(kToNotes);

    // ㅎ ㅏ ㄴ ㄱ ㅡ ㄹ
    for (uint16_t c : {code::g, code::k, code::s, code::r, code::m, code::f})
        EXPECT_EQ(press(c), kSwallow) << c;
    desk.advance(1);
    EXPECT_EQ(notes.text(), "한글");

    EXPECT_EQ(press(code::deleteKey), kSwallow); // takes the last jamo off the syllable
    desk.advance(1);
    EXPECT_EQ(notes.text(), "한그");

    EXPECT_EQ(press(code::a, flag::command), kSwallow);
    EXPECT_EQ(press(code::a), kSwallow); // ㅁ
    desk.advance(1);
    EXPECT_EQ(notes.text(), "ㅁ");
    EXPECT_TRUE(desk.inbox(kNotes).empty()) << "nothing had to fall back to key events";
}

// The input method's mode decides what typing mode composes, as soon as the input method
// reports a switch; a switch ends the syllable under composition.
TEST_F(InputTapTyping, TheInputMethodsModeDrivesTheComposer) {
    using platform::InputSource;
    const InputSource hangul{QStringLiteral("fcitx5 hangul (한)"), InputSource::Hangul::on, true};
    const InputSource latin{QStringLiteral("fcitx5 keyboard-us"), InputSource::Hangul::none, true};
    start();
    desk.keyFocus().setAvailable(false);
    notes.showCaret("", 0);
    tap->setTypingMode(true);
    cursor->setTarget(kToNotes);

    desk.setInputMethod(hangul);
    for (uint16_t c : {code::g, code::k, code::s})
        press(c);
    desk.setInputMethod(latin);
    for (uint16_t c : {code::space, code::a})
        press(c);
    desk.setInputMethod(hangul);
    press(code::g);
    press(code::k);
    desk.setInputMethod(latin);
    desk.setInputMethod(hangul);
    press(code::s); // a new syllable: the switch ended 하
    desk.advance(1);
    EXPECT_EQ(notes.text(), "한 a하ㄴ");
    EXPECT_EQ(logged("입력 소스 fcitx5 hangul (한)"), 3);
    EXPECT_EQ(logged("입력 소스 fcitx5 keyboard-us"), 2);

    // The Hangul key goes on to the input method, whose mode still decides (this one does not
    // switch: the key waits for it in vain).
    EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass);
    press(code::g);
    desk.advance(InputTap::kSwitchWaitSeconds + 0.5);
    EXPECT_EQ(notes.text(), "한 a하ㄴㅎ");
}

// Without an input method the Hangul key switches typing mode between Hangul and Latin (and
// still goes on to the system).
TEST_F(InputTapTyping, WithoutAnInputMethodTheHangulKeySwitches) {
    start();
    desk.keyFocus().setAvailable(false);
    notes.showCaret("", 0);
    tap->setTypingMode(true);
    cursor->setTarget(kToNotes);

    press(code::g);
    EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass);
    // Held down, the key repeats: still one switch.
    EXPECT_EQ(feed(key(platform::Keyboard::kHangulKeyCode, true, 0, true)), kPass);
    for (uint16_t c : {code::g, code::k, code::s})
        press(c);
    EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass);
    press(code::g);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "g한g");
    EXPECT_EQ(logged("입력 소스 com.apple.keylayout.US (한)"), 1);
    EXPECT_EQ(logged("입력 소스 com.apple.keylayout.US (A)"), 2); // at the start, then back
}

// Typed straight into a window, the key after the Hangul key meets the input method's new
// mode. Here the input method takes the key and reports its switch a moment later: the keys
// typed meanwhile wait for the mode to change, in order, a raw key's release after its press;
// a switch that does not come in time lets them go on in the mode there is.
TEST_F(InputTapTyping, KeysAfterTheHangulKeyWaitForTheInputMethodsSwitch) {
    using platform::InputSource;
    const InputSource hangul{QStringLiteral("fcitx5 hangul (한)"), InputSource::Hangul::on, true};
    const InputSource latin{QStringLiteral("fcitx5 keyboard-us"), InputSource::Hangul::none, true};
    start();
    desk.keyFocus().setAvailable(false);
    notes.showCaret("", 0);
    tap->setTypingMode(true);
    cursor->setTarget(kToNotes);
    desk.setInputMethod(latin);

    EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass);
    for (uint16_t c : {code::g, code::k, code::s})
        EXPECT_EQ(press(c), kSwallow);
    desk.advance(0.05);
    // A change that is not the switch (the input method's client lost the focus) lets
    // nothing go.
    desk.setInputMethod(InputSource{QStringLiteral("fcitx5"), InputSource::Hangul::none, true});
    desk.advance(0.05);
    EXPECT_EQ(notes.text(), "") << "the keys went on before the switch";
    desk.setInputMethod(hangul);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "한");

    // Back to Latin, with Return among the waiting keys: its release follows its press.
    EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass);
    press(code::a);
    press(code::returnKey);
    desk.advance(0.1);
    desk.setInputMethod(latin);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "한a");
    const auto keys = keysAt(kNotes);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, ET::keyDown);
    EXPECT_EQ(keys[1].type, ET::keyUp);

    // The input method never reports a switch: the keys go on as Latin after the wait, and
    // the log says so, once.
    const QString ranOut = QStringLiteral("입력기 전환을 1.5초 기다렸으나 알림 없음");
    EXPECT_EQ(logged(ranOut), 0);
    EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass);
    press(code::s);
    desk.advance(InputTap::kSwitchWaitSeconds / 2);
    EXPECT_EQ(notes.text(), "한a");
    desk.advance(InputTap::kSwitchWaitSeconds);
    EXPECT_EQ(notes.text(), "한as");
    EXPECT_EQ(logged(ranOut + QStringLiteral(" · 키 입력 2개를 fcitx5 keyboard-us 모드로 보냄")),
              1);
    desk.advance(InputTap::kSwitchWaitSeconds * 2);
    EXPECT_EQ(logged(ranOut), 1);
}

// A busy input method may take several Hangul keys in a row before the program reads its mode:
// its report then shows the mode after the last of them, and the modes in between are never
// seen. Each key after a Hangul key still goes in the mode that Hangul key gave. The user types
// "Hangul, g" a number of times starting in Latin; the input method reports (or not) only the
// mode it ends in, after all of them.
TEST_F(InputTapTyping, HangulKeysTheInputMethodTookInARowEachGiveTheirMode) {
    using platform::InputSource;
    const InputSource hangul{QStringLiteral("fcitx5 hangul (한)"), InputSource::Hangul::on, true};
    const InputSource latin{QStringLiteral("fcitx5 keyboard-us"), InputSource::Hangul::none, true};
    struct Case {
        const char* name;
        int pairs;
        // What the input method reports once it has taken every key: nothing (it ends in the
        // mode it started in, so there is no change to report), or its last mode.
        std::optional<InputSource> reported;
        const char* text;
    };
    const Case cases[] = {
        {"two keys, back in Latin", 2, std::nullopt, "ㅎg"},
        {"three keys, ends in Hangul", 3, hangul, "ㅎgㅎ"},
        {"four keys, back in Latin", 4, std::nullopt, "ㅎgㅎg"},
        {"five keys, ends in Hangul", 5, hangul, "ㅎgㅎgㅎ"},
    };
    start();
    desk.keyFocus().setAvailable(false);
    tap->setTypingMode(true);
    cursor->setTarget(kToNotes);
    for (const Case& tc : cases) {
        desk.setInputMethod(latin);
        notes.showCaret("", 0);
        for (int i = 0; i < tc.pairs; ++i) {
            EXPECT_EQ(press(platform::Keyboard::kHangulKeyCode), kPass) << tc.name;
            press(code::g);
        }
        desk.advance(0.05);
        if (tc.reported) desk.setInputMethod(*tc.reported);
        // Bounded: each wait ends within its time even though no report comes for it.
        desk.advance(InputTap::kSwitchWaitSeconds * tc.pairs + 1);
        EXPECT_EQ(notes.text(), QString::fromUtf8(tc.text)) << tc.name;
    }
    // An input method that takes one Hangul key and never reports it did not switch: the key
    // after it goes in the mode there is.
    desk.setInputMethod(latin);
    notes.showCaret("", 0);
    press(platform::Keyboard::kHangulKeyCode);
    press(code::g);
    desk.advance(InputTap::kSwitchWaitSeconds + 1);
    EXPECT_EQ(notes.text(), "g");
}

// The Hangul key's own switch decides only while no input method does: pressed while one
// decides, it leaves the own switch alone, and the own switch starts in Latin whenever it
// takes over from an input method (one that ends, or a Hangul engine whose mode is unread).
TEST_F(InputTapTyping, TheOwnSwitchStartsInLatinWhenItTakesOver) {
    using platform::InputSource;
    const InputSource fcitxHangul{QStringLiteral("fcitx5 hangul (한)"), InputSource::Hangul::on,
                                  true};
    const InputSource ibusUnread{QStringLiteral("ibus hangul"), InputSource::Hangul::unreadable,
                                 true};
    start();
    desk.keyFocus().setAvailable(false);
    notes.showCaret("", 0);
    tap->setTypingMode(true);
    cursor->setTarget(kToNotes);

    desk.setInputMethod(fcitxHangul);
    press(platform::Keyboard::kHangulKeyCode); // switches fcitx5, which then ends
    desk.setInputMethod(std::nullopt);
    press(code::g);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "g");

    press(platform::Keyboard::kHangulKeyCode); // the own switch: Hangul
    press(code::g);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "gㅎ");
    desk.setInputMethod(ibusUnread); // IBus starts, its engine in Latin
    press(code::g);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "gㅎg");
    EXPECT_EQ(logged("입력 소스 ibus hangul (A)"), 1);
}

// Command+A goes as the captured key, and its key-up follows to the window its key-down went
// to, even when the cursor has a new window by then.
TEST_F(InputTapTyping, CommandKeysGoRawWithTheirKeyUpToTheSameWindow) {
    start();
    desk.setFrontmost(kMail);
    tap->setTypingMode(true);
    cursor->setTarget(kToMail);
    EXPECT_EQ(feed(key(code::a, true, flag::command)), kSwallow);
    cursor->setTarget(kToNotes);
    EXPECT_EQ(feed(key(code::a, false, flag::command)), kSwallow);
    desk.advance(1);
    EXPECT_EQ(keysAt(kMail), (std::vector<Key>{{ET::keyDown, code::a, flag::command, kInbox},
                                               {ET::keyUp, code::a, flag::command, kInbox}}));
    EXPECT_TRUE(keysAt(kNotes).empty());

    // Keys with a name go raw too (to the window the cursor has now).
    desk.clearInboxes();
    desk.setFrontmost(kNotes);
    EXPECT_EQ(press(code::left), kSwallow);
    desk.advance(1);
    EXPECT_EQ(keysAt(kNotes), (std::vector<Key>{{ET::keyDown, code::left, 0, kNote},
                                                {ET::keyUp, code::left, 0, kNote}}));
}

// A key-down the full queue refused never reached the window, so its key-up must not either:
// the application would see a key released that it never saw pressed.
TEST_F(InputTapTyping, AKeyDownRefusedByAFullQueueSendsNoKeyUpLater) {
    start();
    desk.setFrontmost(kMail);
    tap->setTypingMode(true);
    cursor->setTarget(kToMail);
    // Another program's window in the background that cannot be made key, without
    // accessibility: every step to it goes as key events with a pause after it, so the queue
    // fills up.
    desk.keyFocus().setAvailable(false);
    const Target toAgent{kAgent, 90, {1000, 100, 300, 300}, "agent", "", 0};
    size_t filled = 0;
    while (filled <= TypeQueue::kCapacity && typing.push(TypeQueue::Text{"x"}, toAgent, "filler"))
        ++filled;
    ASSERT_EQ(filled, TypeQueue::kCapacity + 1) << "the first step went out at once";
    ASSERT_EQ(typing.waiting(), TypeQueue::kCapacity);
    EXPECT_EQ(feed(key(code::a, true, flag::command)), kSwallow);
    EXPECT_EQ(typing.waiting(), TypeQueue::kCapacity);
    EXPECT_EQ(logged("보낼 글자가 너무 많이 쌓여 버림"), 1) << "the key-down was refused";
    desk.advance((filled + 1) * TypeQueue::kKeyEventPause); // the queue empties meanwhile
    ASSERT_EQ(typing.waiting(), 0u);
    EXPECT_EQ(feed(key(code::a, false, flag::command)), kSwallow);
    desk.advance(1);
    EXPECT_TRUE(keysAt(kMail).empty());

    // The next press goes out whole.
    EXPECT_EQ(press(code::a, flag::command), kSwallow);
    desk.advance(1);
    EXPECT_EQ(keysAt(kMail), (std::vector<Key>{{ET::keyDown, code::a, flag::command, kInbox},
                                               {ET::keyUp, code::a, flag::command, kInbox}}));
}

TEST_F(InputTapTyping, WindowThatClosedShowsTheNoteAndForgetsTheTarget) {
    start();
    tap->setTypingMode(true);
    cursor->setTarget(kToMail);
    desk.removeProcess(kMail);
    EXPECT_EQ(press(code::a), kSwallow);
    desk.advance(1);
    ASSERT_TRUE(tap->note());
    EXPECT_EQ(tap->note()->text, "누른 창이 닫혔어요 · 다시 눌러 주세요");
    EXPECT_FALSE(cursor->target());
    EXPECT_TRUE(desk.posted().empty());
    // Typing mode without a window lets keys through.
    EXPECT_EQ(press(code::a), kPass);
    // The note goes at its time.
    desk.advance(2.1);
    tap->refreshBadge();
    EXPECT_FALSE(tap->note());
}

TEST_F(InputTapTyping, SummonedWithoutAWindowAKeyOnlyPulsesTheCursor) {
    start();
    tap->setSummoned(true);
    desk.advance(1); // the summon's own pulse ends
    ASSERT_LT(cursor->overlay().view().ripple(), 0);
    EXPECT_EQ(feed(key(code::a, true)), kSwallow);
    EXPECT_GE(cursor->overlay().view().ripple(), 0);
    EXPECT_EQ(feed(key(code::a, false)), kSwallow);
    EXPECT_TRUE(desk.posted().empty());
}

// --- focus given back

struct ReleaseCase {
    const char* name;
    std::function<void(TapFixture&, InputTap&)> before; // after the click, before the clock
    std::function<void(TapFixture&, InputTap&)> act;    // at time 0
    std::function<void(TapFixture&, InputTap&)> at1s;   // one second later
    bool atOnce;                                        // given back before any time passed
    bool afterOneFive;                                  // given back 1.5 s after the act
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTapFocusRelease : public TapFixture, public ::testing::WithParamInterface<ReleaseCase> {
public:
    TapVerdict feedEvent(const Event& e) { return feed(e); }
    void advance(double seconds) { desk.advance(seconds); }

protected:
    bool resigned() {
        const auto resign = Focus::focusRecord(kInbox, false);
        for (const auto& r : desk.keyFocus().records())
            if (r.record == resign) return true;
        return false;
    }
};

auto nothing = [](TapFixture&, InputTap&) {};

TEST_P(InputTapFocusRelease, Table) {
    const ReleaseCase& c = GetParam();
    start();
    tap->setSummoned(true);
    ASSERT_EQ(feed(mouse(ET::leftMouseDown)), kSwallow);
    ASSERT_EQ(feed(mouse(ET::leftMouseUp)), kSwallow);
    ASSERT_FALSE(desk.keyFocus().records().empty()) << "the click claimed Mail's window";
    c.before(*this, *tap);
    desk.keyFocus().clearRecords();
    c.act(*this, *tap);
    desk.drain();
    EXPECT_EQ(resigned(), c.atOnce);
    desk.advance(1.0);
    c.at1s(*this, *tap);
    desk.advance(0.49);
    if (!c.atOnce) {
        EXPECT_FALSE(resigned()) << "not before 1.5 s";
    }
    desk.advance(0.02);
    EXPECT_EQ(resigned(), c.afterOneFive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputTapFocusRelease,
    ::testing::Values(
        ReleaseCase{"SendingBackWithNoModeGivesFocusBackAtOnce", nothing,
                    [](TapFixture&, InputTap& t) { t.setSummoned(false); }, nothing, true, true},
        ReleaseCase{"SendingBackInKeyboardModeKeepsItUntilTheModeEnds",
                    [](TapFixture&, InputTap& t) {
                        t.setKeyboardMode(true);
                        t.setSummoned(false);
                    },
                    [](TapFixture&, InputTap& t) { t.setKeyboardMode(false); }, nothing, false,
                    true},
        ReleaseCase{"TypingModeKeyOffThroughTheTap",
                    [](TapFixture& f, InputTap& t) {
                        t.setTypingMode(true);
                        t.setSummoned(false);
                        (void)f;
                    },
                    [](TapFixture& f, InputTap&) {
                        static_cast<InputTapFocusRelease&>(f).feedEvent(key(code::t, true, kHold));
                        static_cast<InputTapFocusRelease&>(f).feedEvent(key(code::t, false, kHold));
                        static_cast<InputTapFocusRelease&>(f).feedEvent(modifiers(0));
                    },
                    nothing, false, true},
        ReleaseCase{"ReleasingTheHoldModifiers",
                    [](TapFixture& f, InputTap& t) {
                        // Held through the end of keyboard mode: that end gives nothing back.
                        auto& fixture = static_cast<InputTapFocusRelease&>(f);
                        t.setKeyboardMode(true);
                        t.setSummoned(false);
                        fixture.feedEvent(modifiers(kHold));
                        t.setKeyboardMode(false);
                        fixture.advance(2);
                    },
                    [](TapFixture& f, InputTap&) {
                        static_cast<InputTapFocusRelease&>(f).feedEvent(modifiers(0));
                    },
                    nothing, false, true},
        ReleaseCase{"AModeTurnedOnMeanwhileKeepsIt",
                    [](TapFixture&, InputTap& t) {
                        t.setKeyboardMode(true);
                        t.setSummoned(false);
                    },
                    [](TapFixture&, InputTap& t) { t.setKeyboardMode(false); },
                    [](TapFixture&, InputTap& t) { t.setTypingMode(true); }, false, false},
        ReleaseCase{"SummonedAgainMeanwhileKeepsIt",
                    [](TapFixture&, InputTap& t) {
                        t.setKeyboardMode(true);
                        t.setSummoned(false);
                    },
                    [](TapFixture&, InputTap& t) { t.setKeyboardMode(false); },
                    [](TapFixture&, InputTap& t) { t.setSummoned(true); }, false, false}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

// --- leaving every mode

using InputTapReset = TapFixture;

TEST_F(InputTapReset, ResetAllLeavesEveryModeAndLetsGoOfEverything) {
    start();
    tap->resetAll("화면 잠금");
    EXPECT_EQ(logged("모두 끔"), 0) << "nothing was active";

    tap->setSummoned(true);
    tap->setKeyboardMode(true);
    tap->setTypingMode(true);
    ASSERT_EQ(feed(modifiers(kHold)), kPass);
    ASSERT_EQ(feed(mouse(ET::rightMouseDown, 1, 0, 0, kHold)), kSwallow);
    ASSERT_EQ(feed(scroll(1, 0)), kSwallow);
    ASSERT_EQ(feed(key(code::space, true, 0)), kSwallow); // a keyboard-mode click
    ASSERT_EQ(cursor->pressedButton(), MouseButton::right);

    tap->resetAll("화면 잠금");
    desk.drain();
    EXPECT_EQ(logged("모두 끔: 화면 잠금"), 1);
    const auto st = tap->state();
    EXPECT_FALSE(st.summoned || st.holding || st.keyboardMode || st.typingMode ||
                 st.routingScroll || st.dissociated);
    EXPECT_TRUE(st.ownedButtons.empty() && st.passedButtons.empty() && st.swallowedKeys.empty());
    EXPECT_TRUE(desk.tap().pointerAttached());
    EXPECT_FALSE(cursor->pressedButton());
    EXPECT_EQ(mailPointer().back().first, ET::rightMouseUp);

    // What was held when everything ended comes up to the system, and does nothing here.
    const auto before = desk.posted().size();
    EXPECT_EQ(feed(key(code::space, false)), kPass);
    EXPECT_EQ(feed(mouse(ET::rightMouseUp, 1)), kPass);
    EXPECT_EQ(feed(scroll(2, 0)), kPass);
    EXPECT_EQ(desk.posted().size(), before);
}

// --- what the cursors show

struct BadgeCase {
    const char* name;
    bool summoned = false;
    bool keyboardMode = false;
    bool typingMode = false;
    bool target = false;
    bool targetFrontmost = false;
    bool secureInput = false;
    int locals = 1;
    std::optional<QString> active;
    std::optional<QString> second; // the second cursor's badge, when there is one
};

void PrintTo(const BadgeCase& c, std::ostream* os) {
    *os << c.name;
}

class InputTapBadges : public TapFixture, public ::testing::WithParamInterface<BadgeCase> {};

TEST_P(InputTapBadges, Table) {
    const BadgeCase& c = GetParam();
    start();
    CursorHub::Cursor second;
    if (c.locals > 1) {
        second = hub.addLocal({300, 300});
        second->setTarget(kToNotes);
    }
    if (c.target) cursor->setTarget(kToMail);
    if (c.targetFrontmost) desk.setFrontmost(kMail);
    desk.tap().setSecureInput(c.secureInput);
    if (c.summoned) tap->setSummoned(true);
    tap->setKeyboardMode(c.keyboardMode);
    tap->setTypingMode(c.typingMode);
    tap->refreshBadge();
    EXPECT_EQ(cursor->overlay().view().badge(), c.active);
    if (second) {
        EXPECT_EQ(second->overlay().view().badge(), c.second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputTapBadges,
    ::testing::Values(
        BadgeCase{.name = "NothingWhileIdle", .target = true},
        BadgeCase{.name = "TypingTarget", .summoned = true, .target = true, .active = "→ Mail"},
        BadgeCase{.name = "TypingTargetIsTheFrontmostApplication",
                  .typingMode = true,
                  .target = true,
                  .targetFrontmost = true,
                  .active = "→ Mail · 에이전트와 같은 앱"},
        BadgeCase{.name = "NoWindowYet", .summoned = true, .active = "창을 눌러야 글자가 들어가요"},
        BadgeCase{.name = "SecureInputWarns",
                  .typingMode = true,
                  .target = true,
                  .secureInput = true,
                  .active = "보안 입력 중이라 키가 앞쪽 앱으로 가요"},
        BadgeCase{.name = "KeyboardModeAlone", .keyboardMode = true, .active = "키보드"},
        BadgeCase{.name = "KeyboardModeWhileSummoned",
                  .summoned = true,
                  .keyboardMode = true,
                  .target = true,
                  .active = "키보드 · → Mail"},
        BadgeCase{.name = "OtherCursorsShowTheirHotKeyAndWindowWhileSummoned",
                  .summoned = true,
                  .target = true,
                  .locals = 2,
                  .active = "→ Mail",
                  .second = "Ctrl+Alt+2 Notes"},
        BadgeCase{.name = "OtherCursorsShowNothingWhenNotSummoned",
                  .typingMode = true,
                  .target = true,
                  .locals = 2,
                  .active = "→ Mail"}),
    [](const ::testing::TestParamInfo<BadgeCase>& info) { return std::string(info.param.name); });

using InputTapVisibility = TapFixture;

TEST_F(InputTapVisibility, CursorsShowWhileUsedOrSummonedAndOthersAreFaint) {
    auto second = hub.addLocal({300, 300});
    tap->refreshVisibility();
    EXPECT_TRUE(cursor->overlay().visible()) << "without a tap nothing is hidden";

    tap->testing = true;
    cursor->lastUsed = desk.uptime();
    second->lastUsed = desk.uptime() - 5;
    tap->refreshVisibility();
    EXPECT_TRUE(cursor->overlay().visible()) << "used within the last 2 s";
    EXPECT_FALSE(second->overlay().visible());
    EXPECT_EQ(cursor->overlay().alpha(), 1.0);
    EXPECT_NEAR(second->overlay().alpha(), 0.45, 0.01);

    tap->setSummoned(true);
    EXPECT_TRUE(second->overlay().visible());

    tap->setSummoned(false);
    desk.advance(3);
    tap->setKeyboardMode(true); // only the active cursor shows
    EXPECT_TRUE(cursor->overlay().visible());
    EXPECT_FALSE(second->overlay().visible());
    tap->setKeyboardMode(false);
    EXPECT_FALSE(cursor->overlay().visible());
}

} // namespace

namespace {

using InputTapSummon = TapFixture;

TEST_F(InputTapSummon, OnlyAFreshCursorJumpsBesideTheRealPointer) {
    start();
    cursor->fresh = true;
    tap->setSummoned(true);
    EXPECT_EQ(cursor->pos(), (Point{340, 340}));
    EXPECT_EQ(logged("내 커서 부름"), 1);
    tap->setSummoned(false);
    EXPECT_EQ(logged("내 커서 돌려보냄"), 1);
    desk.setRealPointer({900, 100});
    tap->setSummoned(true);
    EXPECT_EQ(cursor->pos(), (Point{340, 340})) << "used since: summoned where it is";
}

TEST_F(InputTapSummon, AutomaticSummonSaysWhyForFourSeconds) {
    start();
    tap->setAutoSummon(true);
    feedFrom(kAgent, move(1, 1));
    ASSERT_EQ(feed(move(1, 1)), kSwallow);
    ASSERT_TRUE(tap->note());
    EXPECT_EQ(tap->note()->text, "에이전트가 커서를 써서 불렀어요 · Ctrl+Alt+M 돌려보내기");
    EXPECT_EQ(logged("에이전트가 커서를 써서 내 커서 부름"), 1);
    EXPECT_EQ(cursor->overlay().view().badge(),
              std::optional<QString>("에이전트가 커서를 써서 불렀어요 · Ctrl+Alt+M 돌려보내기 · "
                                     "창을 눌러야 글자가 들어가요"));
    desk.advance(3.9);
    tap->refreshBadge();
    EXPECT_TRUE(tap->note());
    desk.advance(0.2);
    tap->refreshBadge();
    EXPECT_FALSE(tap->note());
}

// Holding the modifiers alone shows the active cursor (and detaches the pointer); letting
// go shows what idleness says again.
TEST_F(InputTapSummon, HoldModifiersAloneShowTheActiveCursor) {
    auto second = hub.addLocal({300, 300});
    start();
    desk.advance(3);
    tap->refreshVisibility();
    ASSERT_FALSE(cursor->overlay().visible());
    feed(modifiers(kHold));
    EXPECT_TRUE(cursor->overlay().visible());
    EXPECT_FALSE(second->overlay().visible());
    EXPECT_FALSE(desk.tap().pointerAttached());
    feed(modifiers(0));
    EXPECT_FALSE(cursor->overlay().visible());
    EXPECT_TRUE(desk.tap().pointerAttached());
}

} // namespace

// --- which keys the tap must hold for a verdict

using InputTapKeyGrabs = TapFixture;

// Keys without the hold modifiers wait for a verdict only while a mode takes them: outside
// the modes a stopped or stuck program never keeps the keyboard.
TEST_F(InputTapKeyGrabs, PlainKeysAreWantedOnlyWhileAModeTakesThem) {
    start();
    EXPECT_FALSE(desk.tap().plainKeysWanted()) << "no mode at the start";
    struct Row {
        const char* name;
        std::function<void()> on, off;
    };
    const Row rows[] = {
        {"summoned by its hot key", [&] { press(code::m, kHold); }, [&] { press(code::m, kHold); }},
        {"keyboard mode by its hot key", [&] { press(code::k, kHold); },
         [&] { press(code::escape); }},
        {"typing mode by its hot key", [&] { press(code::t, kHold); },
         [&] { press(code::t, kHold); }},
        {"summoned from the menu", [&] { tap->setSummoned(true); },
         [&] { tap->setSummoned(false); }},
        {"every mode, then all off",
         [&] {
             tap->setSummoned(true);
             tap->setKeyboardMode(true);
             tap->setTypingMode(true);
         },
         [&] { tap->resetAll("화면 잠금"); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.on();
        desk.drain();
        EXPECT_TRUE(desk.tap().plainKeysWanted());
        r.off();
        desk.drain();
        EXPECT_FALSE(desk.tap().plainKeysWanted());
    }
    // Holding the hold modifiers needs no plain key: those keys are the hot keys.
    feed(modifiers(kHold));
    EXPECT_FALSE(desk.tap().plainKeysWanted());
    feed(modifiers(0));
}

TEST_F(InputTapKeyGrabs, HotKeysTheDesktopHoldsAreLoggedAndKept) {
    desk.tap().setTakenHotKeys({code::m, code::period});
    start();
    EXPECT_EQ(tap->hotKeysTakenByDesktop(), (std::vector<uint16_t>{code::m, code::period}));
    logFlush();
    const QString log = QString::fromUtf8(readAll(Config::dir() + "/larkspindle.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("데스크톱이 먼저 잡은 단축키")) &&
                log.contains(QStringLiteral("Ctrl+Alt+M")) &&
                log.contains(QStringLiteral("Ctrl+Alt+.")))
        << log.toStdString();
}

TEST_F(InputTapKeyGrabs, NothingIsLoggedWhenTheDesktopHoldsNoHotKey) {
    start();
    EXPECT_TRUE(tap->hotKeysTakenByDesktop().empty());
    EXPECT_EQ(logged("데스크톱이 먼저 잡은 단축키"), 0);
}
