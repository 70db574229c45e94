#pragma once
#include <memory>

#include <QColor>
#include <QPoint>
#include <QString>

#include "engine/cursors/CursorView.h"
#include "platform/Geometry.h"

namespace lark {

// The click-through window that shows one virtual cursor: frameless, always on top,
// transparent for input, never focused, sized to what its view draws and placed so that the
// view's tip sits on the cursor position. Main thread only.
class CursorOverlay {
public:
    // Whether screen captures may see the window. Linux gives a window no such choice; the
    // value is kept for the settings that change it.
    enum class SharingType : int { none = 0, readOnly = 1 };
    // The level and Space behaviour a cursor window asks for (the cursor level; all Spaces,
    // stationary, outside window cycling, beside full-screen windows). Kept as asked: Linux
    // window managers offer only "stays on top", which the window has.
    static constexpr int kCursorWindowLevel = 19;
    static constexpr unsigned kCollectionBehavior = 1 | 16 | 64 | 256;

    CursorOverlay(const QColor& color, const QString& label);
    ~CursorOverlay();
    CursorOverlay(const CursorOverlay&) = delete;
    CursorOverlay& operator=(const CursorOverlay&) = delete;

    CursorView& view() { return *view_; }
    const CursorView& view() const { return *view_; }
    // The top-level widget (the view is its own window).
    QWidget& window() { return *view_; }

    // Places the window so that the tip lies on `p` (global top-left coordinates).
    void moveTo(Point p);
    // Takes `p` as the position at once (at(), frame()) and moves the window on the main
    // queue: on its next turn, or once a frame has passed since the window last moved. On
    // X11 the window's mover alone gathers the moves (X11OverlayMoves), so that no move is
    // held back twice.
    void moveSoon(Point p);
    // The shortest time between two moves of the window that moveSoon makes (60 Hz), where
    // no mover of the window system's gathers them.
    static constexpr double kPlaceInterval = 1.0 / 60.0;
    // The last position moved to; (0, 0) at first.
    Point at() const { return at_; }

    // Shows or hides the window; an unchanged value does nothing. Where cursor windows are
    // not shown at all (platform::cursorWindowsShown) the value is kept and the window stays
    // hidden.
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    double alpha() const;
    void setAlpha(double alpha);

    SharingType sharingType() const { return sharingType_; }
    void setSharingType(SharingType type) { sharingType_ = type; }
    int level() const { return kCursorWindowLevel; }
    unsigned collectionBehavior() const { return kCollectionBehavior; }

    // The window's frame in global top-left coordinates, unrounded.
    Rect frame() const { return {origin_.x, origin_.y, size_.width, size_.height}; }

    // Where a window whose top-left corner is at `p` (global top-left coordinates) goes in
    // the window system's coordinates. The one place that converts.
    static QPoint toWindowSystem(Point topLeft);

private:
    void fit();
    // Moves the window to where the position puts it.
    void place();

    std::unique_ptr<CursorView> view_;
    Point at_;
    bool visible_ = true;
    SharingType sharingType_ = SharingType::readOnly;
    Point origin_;
    Size size_{150, 64};
    bool placing_ = false; // a move of the window is queued
    double placedAt_ = -1; // uptime of the window's last move
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
