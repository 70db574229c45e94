#pragma once
// The sentences the settings and the setup guide show about the desktop session: which one the
// program runs in, which windows it cannot reach there, and what its hot keys reach.
#include "platform/Session.h"

namespace lark::ui {

// The text key for `kind`; null where there is no desktop session to speak of.
const char* sessionNoteKey(platform::SessionKind kind);

// What the hot keys reach in a Wayland session, where they are X11 grabs; null elsewhere (on
// X11 they reach the program whichever window has the focus).
const char* hotKeysNoteKey(platform::SessionKind kind);

// What the screen-reading row says: null where the row's own wording holds (X11, or no screen).
const char* screenReadingKey(platform::SessionKind kind);

} // namespace lark::ui
