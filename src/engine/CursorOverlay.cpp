#include "engine/CursorOverlay.h"

#include <algorithm>
#include <cmath>

#include "engine/EngineSettings.h"

namespace lark {

namespace {

// The window never shrinks below this, so short names keep a steady window.
constexpr double kMinWidth = 150;
constexpr double kMinHeight = 64;
constexpr double kMargin = 8;
// Smaller differences are not worth resizing the window for, as it happens on every move.
constexpr double kResizeTolerance = 0.5;

} // namespace

CursorOverlay::CursorOverlay(const QColor& color, const QString& label)
    : view_(std::make_unique<CursorView>(color, label)) {
    QWidget& w = *view_;
    w.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::Tool);
    w.setAttribute(Qt::WA_TranslucentBackground);
    w.setAttribute(Qt::WA_ShowWithoutActivating);
    w.setAttribute(Qt::WA_TransparentForMouseEvents);
    w.setFocusPolicy(Qt::NoFocus);
    w.resize(static_cast<int>(size_.width), static_cast<int>(size_.height));
    sharingType_ = EngineSettings::hideFromCapture() ? SharingType::none : SharingType::readOnly;
    view_->onResize = [this] { fit(); };
    fit();
    w.show();
}

CursorOverlay::~CursorOverlay() {
    view_->onResize = nullptr;
}

QPoint CursorOverlay::toWindowSystem(Point topLeft) {
    // Qt places top-level windows in the same top-left space the displays report, so only
    // the rounding to whole pixels remains.
    return QPoint(static_cast<int>(std::lround(topLeft.x)),
                  static_cast<int>(std::lround(topLeft.y)));
}

void CursorOverlay::fit() {
    const Rect label = view_->labelBox();
    const Rect cursor = view_->cursorBox();
    const double width = std::max({kMinWidth, label.maxX() + kMargin, cursor.maxX() + kMargin});
    const double height = std::max(kMinHeight, label.maxY() + kMargin);
    if (std::abs(size_.width - width) > kResizeTolerance ||
        std::abs(size_.height - height) > kResizeTolerance) {
        size_ = {width, height};
        view_->resize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
    }
    moveTo(at_);
}

void CursorOverlay::moveTo(Point p) {
    at_ = p;
    const Point a = view_->tip();
    origin_ = {p.x - a.x, p.y - a.y};
    view_->move(toWindowSystem(origin_));
}

void CursorOverlay::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible)
        view_->show();
    else
        view_->hide();
}

double CursorOverlay::alpha() const {
    return view_->windowOpacity();
}

void CursorOverlay::setAlpha(double alpha) {
    view_->setWindowOpacity(alpha);
}

} // namespace lark
