#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QString>

#include "engine/cursors/CursorOverlay.h"
#include "engine/delivery/Target.h"
#include "engine/delivery/WindowDrag.h"
#include "platform/Events.h"
#include "platform/Geometry.h"

namespace lark {

// Mouse buttons by number: 0 left, 1 right, anything else another button.
enum class MouseButton : int { left = 0, right = 1, center = 2 };

// One virtual pointer beside the real one, whoever drives it. It moves, presses, releases
// and scrolls by posting synthetic mouse events straight to the process that owns the
// window under its tip, so the real pointer, the frontmost application and the user's
// keyboard focus stay where they are. Owned by the cursor registry. Main thread only.
class VCursor {
public:
    // The wall-clock time of a cursor never used (0001-01-01, in seconds since 1970).
    static constexpr double kDistantPast = -62135596800.0;
    // Presses closer than this (in points) may count as one multiple click.
    static constexpr double kMultiClickDistance = 6.0;
    static constexpr double kHoverInterval = 1.0 / 30.0;

    struct Down {
        MouseButton button;
        Target target;
        uint64_t flags = 0;
    };
    struct LastClick {
        double at = 0;
        Point pos;
        int64_t count = 0;
        MouseButton button = MouseButton::left;
    };

    VCursor(const QString& id, const QString& name, const QColor& color, Point pos);
    ~VCursor();
    VCursor(const VCursor&) = delete;
    VCursor& operator=(const VCursor&) = delete;

    // Moves the tip (clamped to the pinned display or to the displays) and hovers, drags
    // or moves the window being dragged.
    void moveTo(Point p);
    // The same move, but its hover follows on the main queue's next turn and its overlay
    // window within a frame: the position (and what reads it) changes now, while the window
    // system's work for the move comes after the caller has answered whoever asked for it.
    // A drag's move is still delivered at once, and a press or scroll sends a hover still
    // due first.
    void moveSoon(Point p);
    // Presses a button at the tip. A click count above 0 forces the click state; none or 0
    // lets the cursor count multiple clicks itself. False when the press reached nothing
    // that acts on it: no window under the tip, a menu without an item there, or a window
    // whose toolkit ignores posted clicks where accessibility could not press either (a
    // second press while a button is held is ignored and also answers false).
    // `under`: the window under the tip as the caller found it in a list fetched afresh just
    // before (and checked the press against); without it the list is fetched again here.
    bool press(MouseButton button, std::optional<int64_t> clicks = std::nullopt, uint64_t flags = 0,
               const Target* under = nullptr);
    // Releases the held button; another button is ignored.
    void release(MouseButton button);
    // Scrolls the window under the tip by whole points. False when it reached nothing: no
    // window under the tip, or a window whose toolkit ignores posted wheels where
    // accessibility could not scroll either.
    bool scroll(double dx, double dy);

    // Puts the tip at `p` as it is (the caller has clamped it) and moves the overlay there,
    // without events and without counting as use.
    void place(Point p);
    // The bounds of the display the cursor is pinned to, if that display is connected.
    std::optional<Rect> pinBounds() const;

    const QString& id() const { return id_; }
    Point pos() const { return pos_; }

    // Setting another skin id loads that skin into the view (none when it cannot be loaded).
    std::optional<int64_t> skinID() const { return skinID_; }
    void setSkinID(std::optional<int64_t> id);
    // The window of the last press that went to a window. A change to another window
    // number (or to or from none) emits EngineSignals::targetChanged.
    const std::optional<Target>& target() const { return target_; }
    void setTarget(const std::optional<Target>& target);

    const std::optional<Down>& down() const { return down_; }
    std::optional<MouseButton> pressedButton() const { return pressedButton_; }
    bool axPressed() const { return axPressed_; }
    const std::optional<WindowDrag>& windowDrag() const { return windowDrag_; }
    double lastHover() const { return lastHover_; }
    const LastClick& lastClick() const { return lastClick_; }

    CursorOverlay& overlay() { return *overlay_; }
    const CursorOverlay& overlay() const { return *overlay_; }

    // Written directly by the registry, the bridge and the automation desk. Writing `name`
    // or `color` leaves the overlay alone: those writers set the view themselves.
    QString name;
    QColor color;
    std::optional<QString> customName;
    std::optional<QString> pin; // the pinned display's uuid
    // When it was last moved, pressed or scrolled, on the uptime clock: it only ever measures
    // how long ago that was.
    double lastUsed = kDistantPast;
    // True until the cursor is first moved or pressed.
    bool fresh = true;

    // The program's own status item, set once at launch: its frame in global top-left
    // coordinates, and what a virtual click on it does instead of posting an event.
    static inline std::function<std::optional<Rect>()> statusItemFrame;
    static inline std::function<void()> onStatusItem;

private:
    void move(Point p, bool soon);
    // The hover a deferred move left due, sent now (nothing when none is due).
    void settle();
    // A mouse move to the window under the tip, at most once per hover interval.
    void hover();
    void post(platform::EventType type, MouseButton button, uint64_t flags, int64_t clickState,
              const Target& w);

    QString id_;
    Point pos_;
    std::optional<int64_t> skinID_;
    std::optional<Target> target_;
    std::optional<Down> down_;
    std::optional<MouseButton> pressedButton_;
    bool axPressed_ = false;
    std::optional<WindowDrag> windowDrag_;
    double lastHover_ = 0;
    bool hoverPending_ = false;
    LastClick lastClick_;
    std::unique_ptr<CursorOverlay> overlay_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
