#pragma once
#include <QString>

#include "engine/delivery/Target.h"
#include "platform/KeyFocus.h"

namespace lark {

// Key-window focus of a target window for a cursor (the owner, named by its cursor id)
// without activating its application, and giving it back when the owner lets go. Claimed
// windows are kept in "focus.json" so that the next start can hand back what a crash left
// claimed. Main thread only.
class Focus {
public:
    // A claim of the same window within this many seconds posts nothing again.
    static constexpr double kActivationMemo = 1.0;

    // The owner takes `target` as its key window. True when the window is key through the
    // records (or was made key less than a second ago); false when nothing could be posted.
    static bool claim(const QString& owner, const Target& target);
    // The owner gives up its window; it is resigned unless another owner holds a window of
    // the same process.
    static void release(const QString& owner);
    static void releaseAll();
    // At start: hands back what a previous run left claimed, then removes "focus.json".
    static void recover();
    // Whether key-window focus can be given at all.
    static bool available();

    // The record that makes a window key (`key` true) or resigns it.
    static platform::KeyFocusRecord focusRecord(uint32_t wid, bool key);
    // The window-event record, `which` 1 or 2.
    static platform::KeyFocusRecord windowEventRecord(uint32_t wid, uint8_t which);

    // Forgets every claim and the memo without resigning anything (tests).
    static void resetForTesting();
};

} // namespace lark
