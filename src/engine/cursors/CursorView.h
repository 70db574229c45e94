#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>

#include "platform/Geometry.h"

namespace lark {

class SkinImages;

// Draws one virtual cursor: its skin image (or a drawn arrow), the ripple after a click and
// the rounded name tag with an optional status badge. All geometry is in the view's own
// top-left coordinates, in points. Main thread only.
class CursorView : public QWidget {
    Q_OBJECT
public:
    CursorView(const QColor& color, const QString& label);
    ~CursorView() override;

    // Redraws only: the colour never changes the size.
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    // Each of these redraws and calls onResize when the value really changes.
    QString label() const { return label_; }
    void setLabel(const QString& label);
    std::optional<QString> badge() const { return badge_; }
    void setBadge(const std::optional<QString>& badge);
    bool pressed() const { return pressed_; }
    void setPressed(bool pressed);
    // Null draws the arrow. Compared by object, as skins are shared and never change.
    const std::shared_ptr<const SkinImages>& skin() const { return skin_; }
    void setSkin(std::shared_ptr<const SkinImages> skin);
    // Edge length of the skin image in points.
    double size() const { return size_; }
    void setSize(double size);

    // Called when the drawing may need another window size.
    std::function<void()> onResize;

    // Starts (or restarts) the click ripple, unless ripples are switched off.
    void pulse();
    // Ripple progress from 0 to 1, or -1 when none runs.
    double ripple() const { return ripple_; }
    // Ripple tickers running in the whole program (each view runs at most one).
    static int runningRippleTimers();

    // --- derived geometry
    // The skin's hot spot for the state drawn, scaled from the 128-pixel frame.
    Point hotSpot() const;
    // The point of the view that sits on the cursor position.
    Point tip() const;
    // Where the arrow or the skin image is drawn.
    Rect cursorBox() const;
    QString tagText() const;
    Rect labelBox() const;

    // Cuts the window down to what is drawn, for a window system that shows a translucent
    // window's clear pixels black (X11 without a compositor). The shape follows every change
    // of the drawing, the ripple included.
    void setShaped(bool shaped);
    bool shaped() const { return shaped_; }
    // The pixels drawn at least half opaque, in the view's coordinates. Each drawing is
    // worked out once: a click and its ripple come back to the same few drawings, and
    // working one out takes longer than anything else the click does on this thread.
    QRegion drawnRegion();

    // The name tag's font: the system font at 10.5 points, semibold.
    static const QFont& tagFont();

    // Ripple timing: a tick every 1/60 s adds 1/18, so a ripple lasts 18 ticks.
    static constexpr double kRippleTick = 1.0 / 60.0;
    static constexpr double kRippleStep = 1.0 / 18.0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct RippleTicker;
    void changedShape();
    void nameForAccessibility();
    void reshape();
    void draw(class QPainter& p) const;
    void stopRipple();
    static void tick(std::shared_ptr<RippleTicker> ticker);
    const QImage* stateImage() const;
    // Where the tag text's baseline goes so that its line sits in the middle of the pill.
    double tagBaseline(const Rect& tag) const;
    void drawArrow(class QPainter& p, Point at) const;

    QColor color_;
    QString label_;
    std::optional<QString> badge_;
    bool pressed_ = false;
    std::shared_ptr<const SkinImages> skin_;
    double size_;
    double ripple_ = -1;
    std::shared_ptr<RippleTicker> rippleTimer_;
    bool shaped_ = false;
    // What a drawing depends on, and the regions of the drawings already worked out.
    struct Drawing {
        bool pressed;
        double ripple;
        QRgb color;
        double size;
        QSize box;
        QString label;
        std::optional<QString> badge;
        std::shared_ptr<const SkinImages> skin;
        bool operator==(const Drawing&) const = default;
    };
    Drawing drawing() const;
    QRegion workOutRegion() const;
    std::vector<std::pair<Drawing, QRegion>> regions_;
};

} // namespace lark
