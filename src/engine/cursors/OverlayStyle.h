#pragma once

namespace lark {

// How overlays look and behave; the engine bridge writes these from the preferences.
// Main thread only.
struct OverlayStyle {
    // Edge length in points of a skin image; every new cursor view starts with it.
    static inline double size = 48.0;
    // Whether CursorView::pulse() animates a ripple.
    static inline bool ripple = true;
    // Seconds after which the event tap hides idle overlays.
    static inline double hideAfter = 2.0;
    // Window opacity the event tap gives to shown cursors other than the active one.
    static inline double inactiveOpacity = 0.45;
};

} // namespace lark
