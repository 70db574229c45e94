#pragma once
#include <cstdint>

#include "platform/Geometry.h"

namespace lark {

// Scrolling through accessibility, for applications whose toolkit ignores posted wheels: the
// scroll bar of the scrolled area under the cursor is moved as a wheel would move it. Main
// thread only; each query may block for up to the 0.5 s messaging time-out.
class AXScroll {
public:
    // Messaging time-out of every query made here.
    static constexpr double kTimeout = 0.5;
    // Scroll-bar steps one wheel notch moves, as toolkits scroll three lines a notch.
    static constexpr double kStepsPerNotch = 3;

    // Scrolls the area under `p` by `dx`, `dy` points (positive: towards the top and the
    // left, as a wheel turned up). False when no scroll bar of that area answers for every
    // direction asked for, or a write to one failed; a bar already at its end still counts as
    // scrolled, as a wheel turned there does.
    static bool scroll(Point p, int32_t pid, int32_t dx, int32_t dy);

    // The wheel notches a scroll of `points` makes: one per 10 points to the nearest, at
    // least one and at most ten, as the posted wheel counts them.
    static int notches(int32_t points);
};

} // namespace lark
