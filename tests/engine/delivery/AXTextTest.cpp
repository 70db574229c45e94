#include <gtest/gtest.h>

#include "engine/delivery/AXClick.h"
#include "engine/delivery/AXText.h"
#include "support/QtPrinters.h"
#include "support/TextApps.h"

using namespace lark;
using platform::AXRange;
using platform::AXValue;
using Edit = AXText::Edit;
using Mode = sim::SimAccessibility::WriteMode;

namespace {

constexpr int32_t kNotes = 300;  // takes selected-text writes
constexpr int32_t kChrome = 400; // Chromium family: whole-value rewrites only

// 👍 with a medium skin tone: two scalars, four UTF-16 units, one character to the user.
const QString kThumb = QStringLiteral("\U0001F44D\U0001F3FD");

// Waits are polls 10 ms apart: a late write is seen at the first poll at or after it lands.
constexpr double kOnePoll = AXText::kConfirmInterval + 1e-9;

class AXTextTest : public ::testing::Test {
protected:
    sim::SimDesktop desk;
    test::TextApp notes{desk, kNotes, "Notes"};
    test::TextApp chrome{desk, kChrome, "Chrome", true};
};

sim::SimAccessibility::WriteScript upperCase() {
    return {Mode::normalise, 0,
            [](const AXValue& v) { return AXValue(std::get<QString>(v).toUpper()); }};
}

} // namespace

TEST_F(AXTextTest, DeleteBackwardTakesWholeCharacters) {
    struct Case {
        const char* name;
        QString text;
        AXRange selection;
        int n;
        Edit result;
        QString after;
        int64_t caret;
    };
    const Case cases[] = {
        {"가나: one syllable", "가나", {2, 0}, 1, Edit::applied, "가", 1},
        {"emoji with skin tone: the whole emoji", "a" + kThumb, {5, 0}, 1, Edit::applied, "a", 1},
        {"more than the text", "ab", {2, 0}, 5, Edit::applied, "", 0},
        {"caret at 0: nothing to do", "ab", {0, 0}, 1, Edit::applied, "ab", 0},
        {"mid text", "abcd", {3, 0}, 2, Edit::applied, "ad", 1},
        {"a selection goes whatever n", "hello", {1, 3}, 1, Edit::applied, "ho", 1},
        {"n = 0", "ab", {2, 0}, 0, Edit::failed, "ab", 2},
        {"caret past the end", "ab", {3, 0}, 1, Edit::failed, "ab", 3},
    };
    for (test::TextApp* app : {&notes, &chrome}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (app == &chrome ? " (rewrite)" : ""));
            app->show(c.text, c.selection);
            EXPECT_EQ(AXText::deleteBackward(c.n, app->pid), c.result);
            EXPECT_EQ(app->text(), c.after);
            EXPECT_EQ(app->selection(), (AXRange{c.caret, 0}));
            if (c.after == c.text) {
                EXPECT_TRUE(app->ax.writes().empty());
            }
            if (app == &chrome) {
                EXPECT_EQ(app->writesOf("AXSelectedText"), 0u);
            }
        }
    }
    // The ordinary application edits its selection, never its whole value.
    notes.showCaret("가나", 2);
    AXText::deleteBackward(1, kNotes);
    EXPECT_EQ(notes.writesOf("AXValue"), 0u);
}

TEST_F(AXTextTest, DeleteBackwardWithoutFocusOrValueFails) {
    notes.showCaret("ab", 2);
    notes.ax.setReadFails(notes.field, "AXSelectedTextRange", true);
    EXPECT_EQ(AXText::deleteBackward(1, kNotes), Edit::failed);
    notes.ax.setReadFails(notes.field, "AXSelectedTextRange", false);
    notes.ax.unset(notes.ax.app(kNotes), "AXFocusedUIElement");
    EXPECT_EQ(AXText::deleteBackward(1, kNotes), Edit::failed);
    EXPECT_EQ(notes.text(), "ab");
    EXPECT_EQ(notes.ax.messagingTimeout(kNotes), 0.4);
}

TEST_F(AXTextTest, AFailedDeletionLeavesTheSelectionWhereItWas) {
    // The characters were selected, but neither the selected-text write nor a rewrite took:
    // the caller's Backspace presses must start from the caret, not from a selection.
    notes.showCaret("abcdef", 6);
    notes.script("AXSelectedText", {Mode::fail});
    notes.ax.setSettable(notes.field, "AXValue", false);
    EXPECT_EQ(AXText::deleteBackward(3, kNotes), Edit::failed);
    EXPECT_EQ(notes.text(), "abcdef");
    EXPECT_EQ(notes.selection(), (AXRange{6, 0}));
}

TEST(AXText, InsertPaths) {
    struct Case {
        const char* name;
        std::function<void(test::TextApp&)> script;
        Edit result;
        QString after;
        std::optional<AXRange> selection;
        size_t valueWrites;
        double waited; // virtual seconds the call took
    };
    const Case cases[] = {
        {"selected text taken", [](auto&) {}, Edit::applied, "abXc", AXRange{3, 0}, 0, 0},
        {"selected text not settable: rewrite",
         [](auto& a) { a.ax.setSettable(a.field, "AXSelectedText", false); }, Edit::applied, "abXc",
         AXRange{3, 0}, 1, 0},
        {"selected text write fails: rewrite",
         [](auto& a) { a.script("AXSelectedText", {Mode::fail}); }, Edit::applied, "abXc",
         AXRange{3, 0}, 1, 0},
        {"selected text accepted and ignored: rewrite after waiting for it",
         [](auto& a) { a.script("AXSelectedText", {Mode::ignore}); }, Edit::applied, "abXc",
         AXRange{3, 0}, 1, 0.25},
        {"selected text applied late: once, no rewrite",
         [](auto& a) {
             a.script("AXSelectedText", {Mode::late, 0.1});
         },
         Edit::applied, "abXc", AXRange{3, 0}, 0, 0.1},
        {"nothing settable",
         [](auto& a) {
             a.ax.setSettable(a.field, "AXSelectedText", false);
             a.ax.setSettable(a.field, "AXValue", false);
         },
         Edit::failed, "abc", AXRange{2, 0}, 0, 0},
        {"ignored and no rewrite possible: nothing changed, so failed",
         [](auto& a) {
             a.script("AXSelectedText", {Mode::ignore});
             a.ax.setSettable(a.field, "AXValue", false);
         },
         Edit::failed, "abc", AXRange{2, 0}, 0, 0.25},
        {"no focused element", [](auto& a) { a.ax.unset(a.ax.app(a.pid), "AXFocusedUIElement"); },
         Edit::failed, "abc", AXRange{2, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk2;     // a fresh application per case: scripts do not carry over
        AXText::resetForTesting(); // nor what was learnt of the last one
        test::TextApp app(desk2, kNotes, "Notes");
        app.showCaret("abc", 2);
        c.script(app);
        const double start = desk2.uptime();
        EXPECT_EQ(AXText::insert("X", kNotes), c.result);
        EXPECT_NEAR(desk2.uptime() - start, c.waited, kOnePoll);
        desk2.advance(1); // anything late has landed now
        EXPECT_EQ(app.text(), c.after);
        EXPECT_EQ(app.selection(), c.selection);
        EXPECT_EQ(app.writesOf("AXValue"), c.valueWrites);
    }
}

TEST(AXText, TypingOverASelectionThatHoldsTheSameTextKeepsItOnce) {
    struct Case {
        const char* name;
        QString text;
        AXRange selection;
        QString typed;
    };
    const Case cases[] = {
        {"the whole value", "hello", {0, 5}, "hello"},
        {"one letter inside", "cat", {1, 1}, "a"},
        {"a Korean syllable", "가나다", {1, 1}, "나"},
    };
    struct App {
        const char* name;
        bool chromium;
        bool ignoresSelectedText;
    };
    const App apps[] = {
        {"selected text taken", false, false},
        {"selected text ignored, value rewritable", false, true},
        {"Chromium: rewrite", true, false},
    };
    for (const auto& a : apps) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(a.name) + ": " + c.name);
            sim::SimDesktop desk;
            AXText::resetForTesting();
            test::TextApp app(desk, kNotes, "Notes", a.chromium);
            if (a.ignoresSelectedText) app.script("AXSelectedText", {Mode::ignore});
            app.show(c.text, c.selection);
            const double start = desk.uptime();
            EXPECT_EQ(AXText::insert(c.typed, kNotes), Edit::applied);
            EXPECT_EQ(desk.uptime(), start) << "no wait for a change that cannot come";
            desk.advance(1);
            EXPECT_EQ(app.text(), c.text);
            const int64_t end = c.selection.location + c.typed.size();
            EXPECT_EQ(app.selection(), (AXRange{end, 0})) << "the caret after the typed text";
            if (!a.chromium) {
                EXPECT_EQ(app.writesOf("AXValue"), 0u) << "nothing to rewrite";
            }
        }
    }
}

TEST_F(AXTextTest, AProcessThatIgnoresSelectedTextWritesIsWaitedForOnce) {
    // Each edit would otherwise block the main thread for the whole confirmation wait.
    struct Case {
        const char* name;
        std::function<Edit()> edit;
        QString after; // from "abc", caret after b, each time
    };
    const Case cases[] = {
        {"insert", [] { return AXText::insert("X", kNotes); }, "abXc"},
        {"delete backward", [] { return AXText::deleteBackward(1, kNotes); }, "ac"},
    };
    uint64_t started = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXText::resetForTesting();
        notes.script("AXSelectedText", {Mode::ignore});
        struct Round {
            const char* name;
            double waited;
        };
        for (const Round& r : {Round{"first edit: waits", 0.25}, Round{"then: rewrites at once", 0},
                               Round{"and again", 0}}) {
            SCOPED_TRACE(r.name);
            notes.showCaret("abc", 2);
            const double start = desk.uptime();
            EXPECT_EQ(c.edit(), Edit::applied);
            EXPECT_NEAR(desk.uptime() - start, r.waited, kOnePoll);
            EXPECT_EQ(notes.text(), c.after);
        }
        // Another process under the same pid is tried afresh, and one that does take the
        // write is not rewritten.
        desk.setProcessStartTime(kNotes, ++started);
        notes.script("AXSelectedText", {Mode::apply});
        notes.showCaret("abc", 2);
        EXPECT_EQ(c.edit(), Edit::applied);
        EXPECT_EQ(notes.text(), c.after);
        EXPECT_EQ(notes.writesOf("AXValue"), 0u);
    }
}

TEST_F(AXTextTest, InsertOfNothingAtACaretChangesNothing) {
    notes.showCaret("abc", 1);
    const double start = desk.uptime();
    EXPECT_EQ(AXText::insert("", kNotes), Edit::applied);
    EXPECT_EQ(desk.uptime(), start) << "no waiting for a change that cannot come";
    EXPECT_EQ(notes.text(), "abc");
    EXPECT_EQ(notes.writesOf("AXValue"), 0u);
    // With a selection, the empty text removes it.
    notes.show("abc", {0, 2});
    EXPECT_EQ(AXText::insert("", kNotes), Edit::applied);
    EXPECT_EQ(notes.text(), "c");
}

TEST_F(AXTextTest, ChromiumRewritesTheValueAndPlacesTheCaretAfterTheText) {
    chrome.show("hello world", {6, 5});
    EXPECT_EQ(AXText::insert("there", kChrome), Edit::applied);
    EXPECT_EQ(chrome.text(), "hello there");
    EXPECT_EQ(chrome.selection(), (AXRange{11, 0}));
    EXPECT_EQ(chrome.writesOf("AXSelectedText"), 0u);
    const auto writes = chrome.ax.writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].attribute, "AXValue");
    EXPECT_EQ(writes[1].attribute, "AXSelectedTextRange") << "the caret after the value";
    // Without a readable selection there is nothing to splice into.
    chrome.ax.setReadFails(chrome.field, "AXSelectedTextRange", true);
    EXPECT_EQ(AXText::insert("x", kChrome), Edit::failed);
}

TEST_F(AXTextTest, RewriteReportsAppliedUnconfirmedOrFailedOnTheVirtualClock) {
    struct Case {
        const char* name;
        sim::SimAccessibility::WriteScript script;
        bool valueSettable;
        Edit result;
        double waited;
        QString after1s;
        bool caretWritten;
    };
    const Case cases[] = {
        {"applied at once", {Mode::apply}, true, Edit::applied, 0, "abXc", true},
        {"applied after 0.1 s", {Mode::late, 0.1}, true, Edit::applied, 0.1, "abXc", true},
        {"normalised", upperCase(), true, Edit::unconfirmed, 0.25, "ABXC", false},
        {"slower than 0.25 s", {Mode::late, 0.4}, true, Edit::unconfirmed, 0.25, "abXc", false},
        {"ignored", {Mode::ignore}, true, Edit::unconfirmed, 0.25, "abc", false},
        {"refused", {Mode::fail}, true, Edit::failed, 0, "abc", false},
        {"not settable", {Mode::apply}, false, Edit::failed, 0, "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chrome.showCaret("abc", 2);
        chrome.script("AXValue", c.script);
        chrome.ax.setSettable(chrome.field, "AXValue", c.valueSettable);
        const double start = desk.uptime();
        EXPECT_EQ(AXText::insert("X", kChrome), c.result);
        EXPECT_NEAR(desk.uptime() - start, c.waited, kOnePoll);
        desk.advance(1);
        EXPECT_EQ(chrome.text(), c.after1s);
        EXPECT_EQ(chrome.writesOf("AXSelectedTextRange"), c.caretWritten ? 1u : 0u);
        if (c.caretWritten) {
            EXPECT_EQ(chrome.selection(), (AXRange{3, 0}));
        }
    }
    // 26 reads, 25 waits of 10 ms.
    chrome.ax.setSettable(chrome.field, "AXValue", true);
    const int before = desk.sleeps();
    chrome.showCaret("abc", 2);
    chrome.script("AXValue", {Mode::ignore});
    AXText::insert("X", kChrome);
    EXPECT_EQ(desk.sleeps() - before, 25);
}

TEST_F(AXTextTest, MoveCaret) {
    struct Case {
        const char* name;
        QString text;
        AXRange from;
        int n;
        bool extend;
        AXRange to;
    };
    const Case cases[] = {
        {"left past the start", "abcdef", {2, 0}, -5, false, {0, 0}},
        {"right at the end stays", "abc", {3, 0}, 1, false, {3, 0}},
        {"right", "abc", {1, 0}, 1, false, {2, 0}},
        {"selection collapses to its start", "abcdef", {1, 2}, -1, false, {1, 0}},
        {"selection collapses to its end", "abcdef", {1, 2}, 1, false, {3, 0}},
        {"extend right", "abcdef", {1, 2}, 1, true, {1, 3}},
        {"extend past the end", "abc", {1, 1}, 5, true, {1, 2}},
        {"shrink below nothing keeps the start", "abcdef", {2, 2}, -3, true, {2, 0}},
        {"over an emoji, never into it", "a" + kThumb + "b", {1, 0}, 1, false, {5, 0}},
        {"back over an emoji", "a" + kThumb + "b", {5, 0}, -1, false, {1, 0}},
        {"extend over an emoji", "a" + kThumb, {0, 1}, 1, true, {0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes.show(c.text, c.from);
        EXPECT_TRUE(AXText::moveCaret(c.n, c.extend, kNotes));
        EXPECT_EQ(notes.selection(), c.to);
    }
    notes.ax.setSettable(notes.field, "AXSelectedTextRange", false);
    notes.show("abc", {1, 0});
    EXPECT_FALSE(AXText::moveCaret(1, false, kNotes));
    EXPECT_EQ(notes.selection(), (AXRange{1, 0}));
}

TEST_F(AXTextTest, SelectAllSelectedTextAndRole) {
    notes.show("가나다", {1, 1});
    EXPECT_EQ(AXText::selectedText(kNotes), QString("나"));
    EXPECT_EQ(AXText::role(kNotes), QString("AXTextField"));
    EXPECT_TRUE(AXText::selectAll(kNotes));
    EXPECT_EQ(notes.selection(), (AXRange{0, 3}));
    EXPECT_EQ(AXText::selectedText(kNotes), QString("가나다"));

    notes.ax.setReadFails(notes.field, "AXValue", true);
    EXPECT_FALSE(AXText::selectAll(kNotes));
    notes.ax.unset(notes.ax.app(kNotes), "AXFocusedUIElement");
    EXPECT_EQ(AXText::selectedText(kNotes), std::nullopt);
    EXPECT_EQ(AXText::role(kNotes), std::nullopt);
}
