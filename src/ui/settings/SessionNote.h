#pragma once
// The sentence the permissions tab and the setup guide show about the desktop session: which
// one the program runs in, and which windows it cannot reach there.
#include "platform/Session.h"

namespace lark::ui {

// The text key for `kind`; null where there is no desktop session to speak of.
const char* sessionNoteKey(platform::SessionKind kind);
// Where the shortcut tab's combinations reach in a session of `kind` (a text key); null where
// the tab has nothing true to say about it.
const char* shortcutsNoteKey(platform::SessionKind kind);

} // namespace lark::ui
