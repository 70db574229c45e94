#include <gtest/gtest.h>

#include <ostream>

#include "engine/Config.h"
#include "engine/delivery/AXClick.h"
#include "engine/delivery/AXText.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/typing/TypeQueue.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/TextApps.h"

using namespace lark;
using platform::AXRange;
using platform::AXValue;
using platform::Event;
using platform::EventType;
using Mode = sim::SimAccessibility::WriteMode;
using Op = TypeQueue::Op;

namespace {

constexpr int32_t kNotes = 300;
constexpr int32_t kChrome = 400;
constexpr int32_t kFinder = 500;  // frontmost
constexpr int32_t kPreview = 600; // in the background, nothing focused: typing falls back
const QString kOwner = QStringLiteral("local-1");
const QString kFull = QStringLiteral("보낼 글자가 너무 많이 쌓여 버림");

Target targetOf(int32_t pid, uint32_t wid) {
    return {pid, wid, {100, 100, 800, 600}, "App", "", 0};
}

// What a test reads of one posted key event.
struct Key {
    EventType type;
    uint16_t code;
    uint64_t flags;
    QString unicode;
    friend bool operator==(const Key&, const Key&) = default;
    friend void PrintTo(const Key& k, std::ostream* os) {
        *os << (k.type == EventType::keyDown ? "down "
                : k.type == EventType::keyUp ? "up "
                                             : "? ")
            << k.code << " flags " << std::hex << k.flags << std::dec << " '"
            << k.unicode.toStdString() << "'";
    }
};
std::vector<Key> press(uint16_t code, uint64_t flags = 0, const QString& text = {}) {
    return {{EventType::keyDown, code, flags, text}, {EventType::keyUp, code, flags, text}};
}
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Event captured(EventType type, uint16_t code, uint64_t flags) {
    Event e;
    e.type = type;
    e.source = platform::SourceState::hidSystem;
    e.flags = flags;
    e.setField(platform::field::keyboardKeycode, code);
    return e;
}
Op rawDown(uint16_t code, uint64_t flags = 0) {
    return TypeQueue::Raw{captured(EventType::keyDown, code, flags)};
}
Op rawUp(uint16_t code, uint64_t flags = 0) {
    return TypeQueue::Raw{captured(EventType::keyUp, code, flags)};
}

int logged(const QString& line) {
    logFlush();
    return QString::fromUtf8(test::readAll(Config::dir() + "/larkspindle.log")).count(line);
}

class TypeQueueTest : public ::testing::Test {
protected:
    TypeQueueTest() {
        desk.addProcess(kFinder, "Finder");
        desk.addProcess(kPreview, "Preview");
        desk.setFrontmost(kFinder);
    }

    // Background windows cannot be made key: steps go through accessibility.
    void backgroundOnly() { desk.keyFocus().setAvailable(false); }

    // The key events that reached `pid`. Every event the queue posts must be stamped for
    // the target's window and tagged, or the program's own tap would catch it again.
    std::vector<Key> keysAt(int32_t pid, uint32_t wid) {
        std::vector<Key> out;
        for (const auto& [to, e] : desk.posted()) {
            EXPECT_EQ(e.field(platform::field::windowNumber), to == pid ? wid : 0) << "field 51";
            EXPECT_EQ(e.field(platform::field::sourceUserData), Injector::kEventTag) << "field 42";
            if (to != pid) continue;
            out.push_back({e.type, e.keyCode(), e.flags, e.unicode});
        }
        return out;
    }

    sim::SimDesktop desk;
    test::TextApp notes{desk, kNotes, "Notes"};
    test::TextApp chrome{desk, kChrome, "Chrome", true};
    const Target toNotes = targetOf(kNotes, 31);
    const Target toChrome = targetOf(kChrome, 41);
};

} // namespace

TEST_F(TypeQueueTest, CapacityAcceptsOrDropsComposerBatchesWhole) {
    backgroundOnly();
    struct Case {
        const char* name;
        size_t waiting;
        size_t batch; // 0: a single step
        bool accepted;
    };
    const Case cases[] = {
        {"one step with 1999 waiting", 1999, 0, true},
        {"one step with 2000 waiting", 2000, 0, false},
        {"two edits with 1998 waiting", 1998, 2, true},
        {"three edits with 1998 waiting: none of them", 1998, 3, false},
        {"three edits with 1997 waiting", 1997, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeQueue queue;
        // The first step falls back to key events (nothing focused in Preview), so the queue
        // pauses and the rest wait.
        ASSERT_TRUE(queue.push(TypeQueue::Text{"x"}, targetOf(kPreview, 51), kOwner));
        ASSERT_TRUE(queue.running());
        for (size_t i = 0; i < c.waiting; ++i)
            ASSERT_TRUE(queue.push(TypeQueue::Backspace{0}, toNotes, kOwner));
        ASSERT_EQ(queue.waiting(), c.waiting);
        const int before = logged(kFull);
        bool accepted;
        if (c.batch == 0) {
            accepted = queue.push(TypeQueue::Text{"y"}, toNotes, kOwner);
        } else {
            std::vector<Composer::Edit> edits{Composer::Edit::backspace(1),
                                              Composer::Edit::insert("가")};
            if (c.batch == 3) edits.push_back(Composer::Edit::insert("나"));
            accepted = queue.push(edits, toNotes, kOwner);
        }
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(queue.waiting(), c.waiting + (c.accepted ? std::max<size_t>(c.batch, 1) : 0));
        EXPECT_EQ(logged(kFull) - before, c.accepted ? 0 : 1);
    }
}

TEST_F(TypeQueueTest, ARunOfRefusedStepsIsToldAtItsStartAndItsSizeAtItsEnd) {
    backgroundOnly();
    TypeQueue queue;
    ASSERT_TRUE(queue.push(TypeQueue::Text{"x"}, targetOf(kPreview, 51), kOwner));
    while (queue.waiting() < TypeQueue::kCapacity)
        ASSERT_TRUE(queue.push(TypeQueue::Backspace{0}, toNotes, kOwner));
    const int before = logged(kFull);
    for (int i = 0; i < 500; ++i)
        EXPECT_FALSE(queue.push(TypeQueue::Text{"y"}, toNotes, kOwner));
    EXPECT_EQ(logged(kFull) - before, 1);
    for (int i = 0; i < 100 && queue.waiting() > 0; ++i)
        desk.advance(10); // the queue drains
    ASSERT_EQ(queue.waiting(), 0u);
    EXPECT_TRUE(queue.push(TypeQueue::Text{"z"}, toNotes, kOwner));
    EXPECT_EQ(logged(kFull + " (모두 500개)"), 1);
    EXPECT_EQ(logged(kFull) - before, 2);
}

TEST_F(TypeQueueTest, ComposerEditsGoOutInOrder) {
    TypeQueue queue;
    notes.showCaret("", 0);
    backgroundOnly();
    queue.push({Composer::Edit::insert("ㄱ")}, toNotes, kOwner);
    queue.push({Composer::Edit::backspace(1), Composer::Edit::insert("가")}, toNotes, kOwner);
    queue.push({Composer::Edit::insert("나")}, toNotes, kOwner);
    EXPECT_EQ(notes.text(), "가나");
    EXPECT_FALSE(queue.running());
}

TEST_F(TypeQueueTest, TextGoesOutInChunksThatKeepSurrogatePairsTogether) {
    const QString emoji = QStringLiteral("\U0001F600");
    const QString letters15 = QString(15, 'a');
    struct Case {
        const char* name;
        QString text;
        std::vector<QString> chunks;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"16 letters", QString(16, 'a'), {QString(16, 'a')}},
        {"17 letters", QString(17, 'a'), {QString(16, 'a'), "a"}},
        {"16th unit starts an emoji", letters15 + emoji, {letters15, emoji}},
        {"16th unit starts an emoji, more after",
         letters15 + emoji + "b",
         {letters15, emoji + "b"}},
        {"an emoji ends exactly at 16",
         QString(14, 'a') + emoji + "b",
         {QString(14, 'a') + emoji, "b"}},
        {"emoji only", QString(emoji).repeated(9), {emoji.repeated(8), emoji}},
    };
    TypeQueue queue;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypeQueue::chunks(c.text), c.chunks);
        // On the key-event route each chunk is one press of key code 0 carrying the chunk.
        desk.clearInboxes();
        queue.push(TypeQueue::Text{c.text}, toNotes, kOwner);
        std::vector<Key> expected;
        for (const QString& chunk : c.chunks)
            expected = expected + press(0, 0, chunk);
        EXPECT_EQ(keysAt(kNotes, toNotes.wid), expected);
    }
}

TEST_F(TypeQueueTest, RouteFollowsTheClaimAndTheFrontmostApplication) {
    struct Case {
        bool focusAvailable;
        std::optional<int32_t> frontmost;
        bool keyEvents;
    };
    const Case cases[] = {
        {true, std::nullopt, true},   {true, kNotes, true},  {true, kFinder, true},
        {false, std::nullopt, false}, {false, kNotes, true}, {false, kFinder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "focus " << c.focusAvailable << " frontmost " << c.frontmost.value_or(0));
        Focus::resetForTesting();
        desk.keyFocus().setAvailable(c.focusAvailable);
        desk.setFrontmost(c.frontmost);
        desk.clearInboxes();
        notes.showCaret("ab", 2);
        TypeQueue queue;
        queue.push(TypeQueue::Text{"c"}, toNotes, kOwner);
        EXPECT_EQ(keysAt(kNotes, toNotes.wid), c.keyEvents ? press(0, 0, "c") : std::vector<Key>{});
        EXPECT_EQ(notes.text(), c.keyEvents ? "ab" : "abc");
    }
}

TEST_F(TypeQueueTest, KeyEventRoute) {
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<Key> keys;
    };
    const uint64_t cmd = platform::flag::command, shift = platform::flag::shift;
    const Case cases[] = {
        {"backspace(3)", {TypeQueue::Backspace{3}}, press(51) + press(51) + press(51)},
        {"backspace(0)", {TypeQueue::Backspace{0}}, {}},
        {"key with shift", {TypeQueue::Key{"left", true}}, press(123, shift)},
        {"unknown key", {TypeQueue::Key{"f13", false}}, {}},
        {"shortcut", {TypeQueue::Shortcut{"s", false}}, press(1, cmd)},
        {"shortcut with shift", {TypeQueue::Shortcut{"z", true}}, press(6, cmd | shift)},
        {"unknown letter", {TypeQueue::Shortcut{"1", false}}, {}},
        {"captured keys, down and up alike", {rawDown(1, cmd), rawUp(1, cmd)}, press(1, cmd)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.clearInboxes();
        TypeQueue queue;
        for (const auto& op : c.ops)
            queue.push(op, toNotes, kOwner);
        EXPECT_EQ(keysAt(kNotes, toNotes.wid), c.keys);
        EXPECT_FALSE(queue.running()) << "the key-event route never pauses";
    }
}

TEST(TypeQueue, AccessibilityRoute) {
    const uint64_t cmd = platform::flag::command, shift = platform::flag::shift;
    struct Case {
        const char* name;
        QString role;
        std::vector<Op> ops;
        QString after;         // the field's text afterwards ("abc", caret after b, before)
        std::vector<Key> keys; // what was posted
        QStringList actions;   // performed on the field
        std::function<void(test::TextApp&)> script = [](test::TextApp&) {};
    };
    const Case cases[] = {
        {"enter in a text area: a line feed",
         "AXTextArea",
         {TypeQueue::Key{"enter"}},
         "ab\nc",
         {},
         {}},
        {"enter elsewhere: confirm",
         "AXTextField",
         {TypeQueue::Key{"enter"}},
         "abc",
         {},
         {"AXConfirm"}},
        {"enter, confirm fails: Return posted",
         "AXTextField",
         {TypeQueue::Key{"enter"}},
         "abc",
         press(36),
         {"AXConfirm"},
         [](auto& a) { a.ax.setActionFails(a.field, "AXConfirm", true); }},
        {"esc in a text area: cancel",
         "AXTextArea",
         {TypeQueue::Key{"esc"}},
         "abc",
         {},
         {"AXCancel"}},
        {"tab in a text field: Tab posted",
         "AXTextField",
         {TypeQueue::Key{"tab"}},
         "abc",
         press(48),
         {}},
        {"tab in a text area", "AXTextArea", {TypeQueue::Key{"tab"}}, "ab\tc", {}, {}},
        {"forward delete", "AXTextField", {TypeQueue::Key{"delete"}}, "ab", {}, {}},
        {"forward delete with a selection: only the selection",
         "AXTextField",
         {TypeQueue::Key{"delete"}},
         "c",
         {},
         {},
         [](auto& a) {
             a.ax.set(a.field, "AXSelectedTextRange", AXRange{0, 2});
         }},
        {"left then type",
         "AXTextField",
         {TypeQueue::Key{"left"}, TypeQueue::Text{"X"}},
         "aXbc",
         {},
         {}},
        {"shift-right then type over it",
         "AXTextField",
         {TypeQueue::Key{"right", true}, TypeQueue::Text{"X"}},
         "abX",
         {},
         {}},
        {"space: posted", "AXTextField", {TypeQueue::Key{"space"}}, "abc", press(49), {}},
        {"backspace(1)", "AXTextField", {TypeQueue::Backspace{1}}, "ac", {}, {}},
        {"backspace(0): nothing", "AXTextField", {TypeQueue::Backspace{0}}, "abc", {}, {}},
        {"captured Command-V: pasted",
         "AXTextField",
         {rawDown(9, cmd), rawUp(9, cmd)},
         "abPASTEc",
         {},
         {}},
        {"captured Command-S: copies of down and up",
         "AXTextField",
         {rawDown(1, cmd), rawUp(1, cmd)},
         "abc",
         press(1, cmd),
         {}},
        {"captured Return: confirm, its key-up dropped",
         "AXTextField",
         {rawDown(36), rawUp(36)},
         "abc",
         {},
         {"AXConfirm"}},
        {"captured Return, confirm fails: one press, not an extra key-up",
         "AXTextField",
         {rawDown(36), rawUp(36)},
         "abc",
         press(36),
         {"AXConfirm"},
         [](auto& a) { a.ax.setActionFails(a.field, "AXConfirm", true); }},
        {"captured Backspace", "AXTextField", {rawDown(51), rawUp(51)}, "ac", {}, {}},
        {"captured letter: copies of down and up",
         "AXTextField",
         {rawDown(0, shift), rawUp(0, shift)},
         "abc",
         press(0, shift),
         {}},
        {"a key-up whose key-down came before this queue saw it",
         "AXTextField",
         {rawUp(4)},
         "abc",
         {{EventType::keyUp, 4, 0, {}}},
         {}},
        {"Command-A then type",
         "AXTextField",
         {TypeQueue::Shortcut{"a"}, TypeQueue::Text{"X"}},
         "X",
         {},
         {}},
        {"Command-A then type the field's own value: kept once",
         "AXTextField",
         {TypeQueue::Shortcut{"a"}, TypeQueue::Text{"abc"}},
         "abc",
         {},
         {}},
        {"selected text ignored, value not settable: typed as keys",
         "AXTextField",
         {TypeQueue::Text{"XY"}},
         "abc",
         press(0, 0, "XY"),
         {},
         [](auto& a) {
             a.script("AXSelectedText", {Mode::ignore});
             a.ax.setSettable(a.field, "AXValue", false);
         }},
        {"selected text ignored, value not settable: Backspace pressed",
         "AXTextField",
         {TypeQueue::Backspace{1}},
         "abc",
         press(51),
         {},
         [](auto& a) {
             a.script("AXSelectedText", {Mode::ignore});
             a.ax.setSettable(a.field, "AXValue", false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk2; // a fresh desktop per case: roles and scripts do not carry over
        Focus::resetForTesting();
        AXClick::resetForTesting();
        AXText::resetForTesting();
        desk2.addProcess(kFinder, "Finder");
        desk2.setFrontmost(kFinder);
        desk2.keyFocus().setAvailable(false);
        desk2.pasteboard().put(QStringLiteral("PASTE"));
        test::TextApp app(desk2, kNotes, "Notes", false, c.role);
        app.ax.setActions(app.field, {"AXConfirm", "AXCancel"});
        app.showCaret("abc", 2);
        c.script(app);
        const Target toNotes = targetOf(kNotes, 31);
        TypeQueue queue;
        for (const auto& op : c.ops)
            queue.push(op, toNotes, kOwner);
        desk2.advance(1);
        EXPECT_EQ(app.text(), c.after);
        std::vector<Key> keys;
        for (const auto& [to, e] : desk2.posted()) {
            EXPECT_EQ(to, kNotes);
            EXPECT_EQ(e.field(platform::field::windowNumber), toNotes.wid);
            EXPECT_EQ(e.field(platform::field::sourceUserData), Injector::kEventTag);
            keys.push_back({e.type, e.keyCode(), e.flags, e.unicode});
        }
        EXPECT_EQ(keys, c.keys);
        QStringList actions;
        for (const auto& p : app.ax.performed())
            actions << p.action;
        EXPECT_EQ(actions, c.actions);
    }
}

TEST_F(TypeQueueTest, CopyAndCutThroughThePasteboard) {
    backgroundOnly();
    TypeQueue queue;
    notes.show("hello", {1, 3});
    queue.push(TypeQueue::Shortcut{"c"}, toNotes, kOwner);
    EXPECT_EQ(desk.pasteboard().held(), QString("ell"));
    EXPECT_EQ(notes.text(), "hello");
    desk.pasteboard().put(std::nullopt);
    queue.push(TypeQueue::Shortcut{"x"}, toNotes, kOwner);
    EXPECT_EQ(desk.pasteboard().held(), QString("ell"));
    EXPECT_EQ(notes.text(), "ho");
    // A cut that cannot reach the pasteboard keeps the text (Command-X goes as a key).
    notes.show("hello", {1, 3});
    desk.pasteboard().setWritable(false);
    queue.push(TypeQueue::Shortcut{"x"}, toNotes, kOwner);
    desk.advance(1);
    EXPECT_EQ(notes.text(), "hello");
    EXPECT_EQ(keysAt(kNotes, toNotes.wid), press(7, platform::flag::command));
}

TEST_F(TypeQueueTest, PauseAfterKeyEventsOnTheAccessibilityRouteRunsOnTheVirtualClock) {
    backgroundOnly();
    const Target toPreview = targetOf(kPreview, 51); // nothing focused there: events go out
    TypeQueue queue;
    queue.push(TypeQueue::Text{"a"}, toPreview, kOwner);
    queue.push(TypeQueue::Text{"b"}, toPreview, kOwner);
    queue.push(TypeQueue::Text{"c"}, toNotes, kOwner);
    EXPECT_EQ(keysAt(kPreview, 51), press(0, 0, "a"));
    desk.advance(TypeQueue::kKeyEventPause - 0.001);
    EXPECT_EQ(keysAt(kPreview, 51), press(0, 0, "a"));
    desk.advance(0.001);
    EXPECT_EQ(keysAt(kPreview, 51), press(0, 0, "a") + press(0, 0, "b"));
    EXPECT_EQ(notes.text(), "<none>") << "still waiting behind the second pause";
    desk.advance(TypeQueue::kKeyEventPause);
    EXPECT_EQ(notes.text(), "c");
    EXPECT_FALSE(queue.running());
    EXPECT_EQ(desk.pendingWork(), 0u);

    // Steps done through accessibility go back to back.
    queue.push(TypeQueue::Text{"d"}, toNotes, kOwner);
    queue.push(TypeQueue::Text{"e"}, toNotes, kOwner);
    EXPECT_EQ(notes.text(), "cde");
    EXPECT_EQ(desk.pendingWork(), 0u);
}

TEST_F(TypeQueueTest, AContinuationOutlivingTheQueueDoesNothing) {
    backgroundOnly();
    {
        TypeQueue queue;
        queue.push(TypeQueue::Text{"a"}, targetOf(kPreview, 51), kOwner);
        queue.push(TypeQueue::Text{"b"}, targetOf(kPreview, 51), kOwner);
    }
    desk.advance(1);
    EXPECT_EQ(keysAt(kPreview, 51), press(0, 0, "a"));
}

TEST_F(TypeQueueTest, AnApplicationThatNormalisesOrIsSlowNeverGetsTheTextTwice) {
    backgroundOnly();
    struct Case {
        const char* name;
        test::TextApp* app;
        const char* attribute;
        sim::SimAccessibility::WriteScript script;
        QString after;
    };
    const Case cases[] = {
        {"rewrite normalised",
         &chrome,
         "AXValue",
         {Mode::normalise, 0,
          [](const AXValue& v) { return AXValue(std::get<QString>(v).toUpper()); }},
         "ABXYC"},
        {"rewrite shown after 0.4 s", &chrome, "AXValue", {Mode::late, 0.4}, "abXYc"},
        {"selected text shown after 0.1 s", &notes, "AXSelectedText", {Mode::late, 0.1}, "abXYc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.clearInboxes();
        c.app->showCaret("abc", 2);
        c.app->script(c.attribute, c.script);
        TypeQueue queue;
        queue.push(TypeQueue::Text{"XY"}, targetOf(c.app->pid, 61), kOwner);
        desk.advance(1);
        EXPECT_EQ(c.app->text(), c.after);
        EXPECT_TRUE(keysAt(c.app->pid, 61).empty()) << "no key events after a written edit";
        c.app->script(c.attribute, {Mode::apply});
    }
    // The same for deletions.
    chrome.showCaret("abc", 2);
    chrome.script("AXValue", {Mode::late, 0.4});
    desk.clearInboxes();
    TypeQueue queue;
    queue.push(TypeQueue::Backspace{1}, toChrome, kOwner);
    desk.advance(1);
    EXPECT_EQ(chrome.text(), "ac");
    EXPECT_TRUE(keysAt(kChrome, toChrome.wid).empty());
}

TEST_F(TypeQueueTest, StepsThatTakeTimeLeaveTheMainThreadBetweenTurns) {
    // Each edit waits about 10 ms for the application to show it: one push of many edits
    // sends what fits in a turn and leaves the rest for the next turns, in order.
    notes.showCaret("", 0);
    backgroundOnly();
    notes.script("AXSelectedText", {Mode::late, 0.005});
    std::vector<Composer::Edit> edits;
    for (const char* letter : {"a", "b", "c", "d", "e", "f"})
        edits.push_back(Composer::Edit::insert(letter));
    TypeQueue queue;
    ASSERT_TRUE(queue.push(edits, toNotes, kOwner));
    EXPECT_LT(notes.text().size(), 6) << "every edit went out in the pushing call";
    EXPECT_GT(queue.waiting(), 0u);
    EXPECT_TRUE(queue.running());
    desk.advance(1);
    EXPECT_EQ(notes.text(), "abcdef");
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_FALSE(queue.running());

    // Pushed one at a time, as a phone's messages come in one turn: after one slow edit the
    // others only join the queue.
    const std::vector<char> letters{'g', 'h', 'i', 'j'};
    for (char letter : letters)
        ASSERT_TRUE(queue.push(TypeQueue::Text{QString(QChar(letter))}, toNotes, kOwner));
    EXPECT_LT(notes.text().size(), 10) << "every push went out at once";
    desk.advance(1);
    EXPECT_EQ(notes.text(), "abcdefghij");
}

TEST_F(TypeQueueTest, AKeyUpFollowsItsKeyDownAcrossRoutes) {
    notes.ax.setActions(notes.field, {"AXConfirm"});
    notes.showCaret("abc", 3);
    TypeQueue queue;
    // Return goes down while the window cannot be made key: confirmed through accessibility.
    backgroundOnly();
    queue.push(rawDown(36), toNotes, kOwner);
    // By its key-up the window holds key focus: the up alone must not reach the application.
    desk.keyFocus().setAvailable(true);
    queue.push(rawUp(36), toNotes, kOwner);
    // A key that went down as a copy comes up as a copy, whichever route the up takes.
    queue.push(rawDown(1), toNotes, kOwner);
    backgroundOnly();
    queue.push(rawUp(1), toNotes, kOwner);
    desk.advance(1);
    EXPECT_EQ(keysAt(kNotes, toNotes.wid), press(1));
    ASSERT_EQ(notes.ax.performed().size(), 1u);
    EXPECT_EQ(notes.ax.performed()[0].action, "AXConfirm");
}

TEST_F(TypeQueueTest, EventsTheQueueMakesComeFromTheEnginesOwnSource) {
    // The private source keeps the user's held modifiers out of the events; copies of
    // captured events keep the source they came with.
    const Target toPreview = targetOf(kPreview, 51); // nothing focused there: events go out
    for (bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "key-event route" : "accessibility route, falling back");
        desk.keyFocus().setAvailable(focused);
        desk.clearInboxes();
        TypeQueue queue;
        for (const Op& op :
             std::vector<Op>{TypeQueue::Text{"hi"}, TypeQueue::Backspace{1}, TypeQueue::Key{"up"},
                             TypeQueue::Shortcut{"s"}, rawDown(1, platform::flag::command)})
            queue.push(op, toPreview, kOwner);
        desk.advance(1);
        const auto posted = desk.posted();
        ASSERT_EQ(posted.size(), 9u);
        for (size_t i = 0; i < posted.size(); ++i) {
            const Event& e = posted[i].second;
            EXPECT_EQ(posted[i].first, kPreview);
            EXPECT_EQ(e.field(platform::field::windowNumber), 51);
            EXPECT_EQ(e.field(platform::field::sourceUserData), Injector::kEventTag);
            EXPECT_EQ(e.source, i + 1 < posted.size() ? platform::SourceState::privateState
                                                      : platform::SourceState::hidSystem)
                << "event " << i;
        }
    }
}

TEST_F(TypeQueueTest, AKeyUpIsNeverDroppedOnceItsKeyDownWasTaken) {
    backgroundOnly();
    const Target toPreview = targetOf(kPreview, 51);
    struct Push {
        Op op;
        bool accepted;
    };
    struct Case {
        const char* name;
        size_t waiting;
        std::vector<Push> pushes;
    };
    const Op text = TypeQueue::Text{"y"};
    const Case cases[] = {
        {"a key-down keeps a place for its key-up",
         1998,
         {{rawDown(4), true}, {text, false}, {rawUp(4), true}}},
        {"no place for both: the key-down is refused", 1999, {{rawDown(4), false}}},
        {"a repeated key-down needs no second place",
         1997,
         {{rawDown(4), true}, {rawDown(4), true}, {rawDown(4), false}, {rawUp(4), true}}},
        {"two keys held, both key-ups come",
         1996,
         {{rawDown(4), true},
          {rawDown(5), true},
          {text, false},
          {rawUp(5), true},
          {rawUp(4), true}}},
        {"after its key-up the place is free again",
         1997,
         {{rawDown(4), true}, {rawUp(4), true}, {text, true}, {text, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeQueue queue;
        ASSERT_TRUE(queue.push(TypeQueue::Text{"x"}, toPreview, kOwner)); // pauses the queue
        for (size_t i = 0; i < c.waiting; ++i)
            ASSERT_TRUE(queue.push(TypeQueue::Backspace{0}, toNotes, kOwner));
        for (size_t i = 0; i < c.pushes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(queue.push(c.pushes[i].op, toPreview, kOwner), c.pushes[i].accepted);
            EXPECT_LE(queue.waiting(), TypeQueue::kCapacity);
        }
    }
    // The held keys reach the application down and up, after everything before them.
    desk.clearInboxes();
    TypeQueue queue;
    queue.push(TypeQueue::Text{"x"}, toPreview, kOwner);
    for (size_t i = 0; i < 1998; ++i)
        queue.push(TypeQueue::Backspace{0}, toNotes, kOwner);
    ASSERT_TRUE(queue.push(rawDown(4), toPreview, kOwner));
    ASSERT_FALSE(queue.push(TypeQueue::Text{"y"}, toPreview, kOwner));
    ASSERT_TRUE(queue.push(rawUp(4), toPreview, kOwner));
    desk.advance(2000 * TypeQueue::kKeyEventPause); // every Backspace{0} pauses
    EXPECT_EQ(keysAt(kPreview, 51), press(0, 0, "x") + press(4));
}

TEST_F(TypeQueueTest, AnApplicationThatIgnoresSelectedTextWritesHoldsUpOnlyItsFirstStep) {
    // Value writes work, selected-text writes are accepted and dropped: waiting for each of
    // them would block the main thread a quarter of a second per step.
    backgroundOnly();
    notes.showCaret("", 0);
    notes.script("AXSelectedText", {Mode::ignore});
    TypeQueue queue;
    const double start = desk.uptime();
    for (int i = 0; i < 40; ++i)
        queue.push(TypeQueue::Text{"ab"}, toNotes, kOwner);
    queue.push(TypeQueue::Backspace{1}, toNotes, kOwner);
    desk.drain(); // the steps left for the next turns
    EXPECT_LE(desk.uptime() - start, 0.25 + 1e-6) << "one wait, for the first step";
    EXPECT_FALSE(queue.running());
    EXPECT_EQ(notes.text(), QString("ab").repeated(40).chopped(1));
    EXPECT_TRUE(keysAt(kNotes, toNotes.wid).empty());
}

TEST_F(TypeQueueTest, AccessibilityEditsOnlyWhenTheFocusIsInTheTargetWindow) {
    backgroundOnly();
    struct Case {
        const char* name;
        std::function<void()> script;
        bool throughAccessibility;
    };
    const Case cases[] = {
        {"focus in the target window", [] {}, true},
        {"focus in another window of the application",
         [this] {
             const auto other = notes.addWindowWithField({900, 100, 400, 300});
             notes.ax.set(notes.ax.app(kNotes), "AXFocusedUIElement", other);
         },
         false},
        {"the focused element's window cannot be read",
         [this] { notes.ax.setReadFails(notes.field, "AXWindow", true); }, false},
        {"the window's frame cannot be read",
         [this] { notes.ax.setReadFails(notes.window, "AXSize", true); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes.ax.set(notes.ax.app(kNotes), "AXFocusedUIElement", notes.field);
        notes.ax.setReadFails(notes.field, "AXWindow", false);
        notes.ax.setReadFails(notes.window, "AXSize", false);
        c.script();
        notes.showCaret("ab", 2);
        desk.clearInboxes();
        TypeQueue queue;
        queue.push(TypeQueue::Text{"c"}, toNotes, kOwner);
        desk.advance(1);
        EXPECT_EQ(notes.text(), c.throughAccessibility ? "abc" : "ab");
        EXPECT_EQ(keysAt(kNotes, toNotes.wid),
                  c.throughAccessibility ? std::vector<Key>{} : press(0, 0, "c"));
    }
}

// Two windows of one application on the same frame (two maximised documents), the focus in
// the first: the frame cannot tell them apart, so the title must. Where nothing tells them
// apart, the step goes as key events for its own window, never into the other document.
TEST_F(TypeQueueTest, TwoWindowsOnOneFrameAreToldApartByTheirTitles) {
    backgroundOnly();
    struct Case {
        const char* name;
        QString firstTitle, secondTitle; // as the window list and accessibility show them
        bool focusedTitleReadable;
        bool intoFirst;            // the first window holds the focus, the second is its twin
        bool throughAccessibility; // else key events for the window typed into
    };
    const Case cases[] = {
        {"into the twin without the focus", "one", "two", true, false, false},
        {"into the window with the focus", "one", "two", true, true, true},
        {"twins with the same title", "Untitled", "Untitled", true, true, false},
        {"a title that cannot be read", "one", "two", false, true, false},
    };
    int32_t pid = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An application of its own for each case, with two windows on one frame.
        ++pid;
        const uint32_t first = static_cast<uint32_t>(pid) * 10 + 1, second = first + 1;
        test::TextApp app{desk, pid, QStringLiteral("Editor%1").arg(pid)};
        const auto twinField = app.addWindowWithField(test::kWindowFrame);
        const auto twin = platform::axAs<platform::AXElement>(app.ax.get(twinField, "AXWindow"));
        ASSERT_TRUE(twin);
        desk.addWindow(pid, {first, 0, test::kWindowFrame, c.firstTitle});
        desk.addWindow(pid, {second, 0, test::kWindowFrame, c.secondTitle});
        app.ax.set(app.window, "AXTitle", c.firstTitle);
        app.ax.set(*twin, "AXTitle", c.secondTitle);
        app.ax.setReadFails(app.window, "AXTitle", !c.focusedTitleReadable);
        app.showCaret("one", 3);
        app.show(twinField, "", {0, 0});
        desk.clearInboxes();

        const uint32_t wid = c.intoFirst ? first : second;
        const Target to{
            pid, wid, test::kWindowFrame, "Editor", c.intoFirst ? c.firstTitle : c.secondTitle, 0};
        TypeQueue queue;
        queue.push(TypeQueue::Text{"TWO"}, to, "local-2");
        desk.advance(1);
        EXPECT_EQ(app.text(), c.throughAccessibility ? "oneTWO" : "one");
        EXPECT_EQ(app.textOf(twinField), "") << "the twin's field is never edited from here";
        size_t keys = 0;
        for (const auto& [receiver, e] : desk.posted())
            if (receiver == pid && e.type == EventType::keyDown) {
                EXPECT_EQ(e.field(platform::field::windowNumber), wid);
                ++keys;
            }
        EXPECT_EQ(keys > 0, !c.throughAccessibility);
    }
}

TEST_F(TypeQueueTest, TwoCursorsTypingIntoTwoWindowsOfOneApplicationKeepTheirTexts) {
    backgroundOnly();
    const Rect otherFrame{900, 100, 400, 300};
    const auto other = notes.addWindowWithField(otherFrame);
    notes.showCaret("", 0); // the application's focus is here, in the first window
    notes.show(other, "", {0, 0});
    const Target toOther{kNotes, 32, otherFrame, "Notes", "", 0};
    TypeQueue queue;
    for (const char* pair : {"aA", "bB", "cC"}) {
        queue.push(TypeQueue::Text{QString(pair[0])}, toNotes, "local-1");
        queue.push(TypeQueue::Text{QString(pair[1])}, toOther, "local-2");
    }
    desk.advance(1);
    EXPECT_EQ(notes.text(), "abc");
    // The second window gets its letters as key events for that window, never as an edit of
    // the first one.
    EXPECT_EQ(keysAt(kNotes, toOther.wid), press(0, 0, "A") + press(0, 0, "B") + press(0, 0, "C"));
}
