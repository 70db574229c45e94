#pragma once
#include <optional>

#include "engine/delivery/Target.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

namespace lark {

// A virtual cursor moving or resizing another application's window by its title area or
// edge, the way the real pointer would. Synthetic mouse events do not move a background
// application's windows, so the drag writes the window's position and size through the
// accessibility interface instead. Main thread only.
class WindowDrag {
public:
    enum Edge : int { left = 1, right = 2, top = 4, bottom = 8 };
    // Messaging time-out of the hit test at the press.
    static constexpr double kTimeout = 0.3;
    // Updates closer together than this are held back.
    static constexpr double kMinInterval = 1.0 / 60.0;
    static constexpr double kMinWidth = 120.0;
    static constexpr double kMinHeight = 80.0;

    // nullopt: not a drag handle; the press goes on as a click.
    static std::optional<WindowDrag> begin(Point p, const Target& target);
    void update(Point p); // throttled to 60 per second
    void finish();        // the drag ends: applies the last position the throttle held back

    const platform::AXElement& window() const { return window_; }
    Point start() const { return start_; }
    Rect frame() const { return frame_; }
    // Bits of Edge; 0 means the whole window moves.
    int edges() const { return edges_; }
    // The frame the drag gives the window for a cursor at `p` (no throttle, nothing written).
    Rect frameFor(Point p) const;

private:
    WindowDrag(platform::AXElement window, Point start, Rect frame, int edges)
        : window_(window), start_(start), frame_(frame), edges_(edges) {}
    void apply(Point p);

    platform::AXElement window_;
    Point start_;
    Rect frame_;
    int edges_ = 0;
    double lastSet_ = 0;
    std::optional<Point> heldBack_;
};

} // namespace lark
