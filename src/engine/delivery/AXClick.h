#pragma once
#include <cstdint>

#include "platform/Geometry.h"

namespace lark {

// Two accessibility paths for a virtual press that act on the element under the cursor
// without any pointer event: pressing a menu item, and, in Chromium-family applications and
// in those whose toolkit ignores posted clicks, focusing a text input or pressing a
// pressable element. For those applications it also
// switches on their full accessibility tree (off again at termination).
// Main thread only; each query may block for up to the 0.5 s messaging time-out.
class AXClick {
public:
    // Messaging time-out of every query made here.
    static constexpr double kTimeout = 0.5;

    // True when the element under `p` is, or lies within, a menu item and the press was
    // handled (a disabled item swallows the press and also answers true).
    static bool pressMenuItem(Point p, int32_t pid);
    // Whether the application is built on Chromium: as the workspace tells from the process
    // where it can, else by a renderer component in its bundle. Cached per pid.
    static bool isChromium(int32_t pid);
    // Switches the full accessibility tree on once per Chromium-family process.
    static void prepare(int32_t pid);
    // Focuses a text input or presses the element under `p`; true when that succeeded.
    static bool click(Point p, int32_t pid);
    // Switches the full accessibility tree off again wherever it was switched on.
    static void resetAll();

    // Forgets the Chromium cache and the switched-on processes (tests with several desktops).
    static void resetForTesting();
};

} // namespace lark
