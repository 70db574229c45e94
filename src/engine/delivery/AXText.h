#pragma once
#include <cstdint>
#include <optional>

#include <QString>

#include "engine/delivery/Target.h"
#include "platform/Accessibility.h"

namespace lark {

// Editing the focused text element of another application through accessibility, without
// that application being frontmost. Positions and lengths handed to accessibility are
// UTF-16 code units; "characters" the user counts (Backspace presses, arrow steps) are
// grapheme clusters. The only state kept is which processes were seen to ignore
// selected-text writes. Main thread only: every query may block up to the 0.4 s messaging
// time-out, and an edit may wait up to 0.25 s for the application to show it (once per
// process for an application that ignores selected-text writes: afterwards it is rewritten
// at once).
class AXText {
public:
    // Messaging time-out of every query made here.
    static constexpr double kTimeout = 0.4;
    // How an edit is confirmed: the value is read up to this many times, this far apart.
    static constexpr int kConfirmReads = 26;
    static constexpr double kConfirmInterval = 0.01;

    // What became of an edit. Only `failed` may be followed by another way of making the
    // same edit: after `unconfirmed` the application accepted a rewrite of its value and may
    // still show it (late, or normalised), so doing the edit again could type it twice.
    enum class Edit {
        failed,      // nothing changed: nothing was written, or a write was ignored and
                     // could not be made another way
        applied,     // written and seen in the value (or the value needed no change)
        unconfirmed, // the value was rewritten, but never read back as expected
    };

    // Replaces the selection (or inserts at the caret) with `text`.
    static Edit insert(const QString& text, int32_t pid);
    // Deletes the selection, or the `n` characters before the caret.
    static Edit deleteBackward(int n, int32_t pid);
    // Moves the caret `n` characters (negative: left), or with `extend` moves only the end
    // of the selection. True when the new selection was set.
    static bool moveCaret(int n, bool extend, int32_t pid);
    // Selects the whole value.
    static bool selectAll(int32_t pid);
    static std::optional<QString> selectedText(int32_t pid);
    static std::optional<QString> role(int32_t pid);
    // The application's focused element, asked with the messaging time-out set.
    static std::optional<platform::AXElement> focused(int32_t pid);
    // Whether the focused element of the target's application lies in the target window: the
    // window's frame is the target's and, when another window of the application shares that
    // frame, its title is the target's alone. False when that cannot be read or told apart:
    // an edit made through accessibility would then land wherever the application's focus is.
    static bool focusedIn(const Target& target);

    // Forgets what was learnt about processes (tests).
    static void resetForTesting();

private:
    // Sets the selected text; `applied` when the value shows the edit (or needed no change),
    // `unconfirmed` when the application accepted the write but never showed it (it is then
    // remembered as one that ignores such writes), `failed` when nothing was written.
    static Edit writeSelection(const platform::AXElement& e, int32_t pid,
                               const std::optional<QString>& old, const QString& text,
                               bool changesNothing);

    // Rewrites the whole value of `e`, `range` of `old` replaced by `text`, then puts the
    // caret right after the new text once the value reads back.
    static Edit replace(const platform::AXElement& e, const QString& old,
                        const platform::AXRange& range, const QString& text);

    // The UTF-16 position `n` characters (grapheme clusters) away from `position` in
    // `text`, stopping at either end.
    static int64_t stepCharacters(const QString& text, int64_t position, int n);
};

} // namespace lark
