#include "engine/cursors/CursorOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <xcb/xcb.h>

#include <QGuiApplication>

#include "engine/cursors/X11OverlayMoves.h"
#include "engine/EngineSettings.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Session.h"

namespace lark {

namespace {

// The window never shrinks below this, so short names keep a steady window.
constexpr double kMinWidth = 150;
constexpr double kMinHeight = 64;
constexpr double kMargin = 8;
// Smaller differences are not worth resizing the window for, as it happens on every move.
constexpr double kResizeTolerance = 0.5;

// Whether the window system shows a translucent window's clear pixels as they are stored
// (black): so on X11 while no compositor owns the screen's _NET_WM_CM_S selection.
bool clearPixelsShowBlack() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return false;
    int display = 0, screen = 0;
    char* host = nullptr;
    if (xcb_parse_display(nullptr, &host, &display, &screen)) std::free(host);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool none = owner && owner->owner == XCB_NONE;
    std::free(owner);
    std::free(atom);
    return none;
}

// Tells the toolkit the window has no frame. An override-redirect window never gets one, but
// Qt on X11 asks after every move of a top-level window; without the window manager's
// answer on the window itself it walks the window tree for it, three more round trips to
// the server for each move of the cursor.
void declareNoFrame(QWidget& w) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c)) return;
    static const QByteArray name = QByteArrayLiteral("_NET_FRAME_EXTENTS");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom) return;
    const uint32_t none[4] = {0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(w.winId()), atom->atom,
                        XCB_ATOM_CARDINAL, 32, 4, none);
    std::free(atom);
}

} // namespace

CursorOverlay::CursorOverlay(const QColor& color, const QString& label)
    : view_(std::make_unique<CursorView>(color, label)) {
    QWidget& w = *view_;
    // Override-redirect on X11: a managed window would be framed, and the frame takes the
    // clicks meant for the window below; it would also show in taskbars and stay on one
    // workspace. The input shape is emptied by the transparent-for-input flag.
    w.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                     Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                     Qt::X11BypassWindowManagerHint | Qt::Tool);
    w.setAttribute(Qt::WA_TranslucentBackground);
    w.setAttribute(Qt::WA_ShowWithoutActivating);
    w.setAttribute(Qt::WA_TransparentForMouseEvents);
    w.setFocusPolicy(Qt::NoFocus);
    w.resize(static_cast<int>(size_.width), static_cast<int>(size_.height));
    sharingType_ = EngineSettings::hideFromCapture() ? SharingType::none : SharingType::readOnly;
    view_->onResize = [this] { fit(); };
    fit();
    view_->setShaped(clearPixelsShowBlack());
    declareNoFrame(w);
    if (X11OverlayMoves* moves = X11OverlayMoves::instance()) moves->adopt(&w);
    if (platform::cursorWindowsShown()) w.show();
}

CursorOverlay::~CursorOverlay() {
    view_->onResize = nullptr;
    if (X11OverlayMoves* moves = X11OverlayMoves::instance()) moves->forget(view_.get());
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
        const QSize pixels(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
        if (pixels != view_->QWidget::size()) {
            // Placed and resized in one: a resize alone would go out at the place Qt last
            // knew, which moves made without Qt leave behind.
            const Point a = view_->tip();
            origin_ = {at_.x - a.x, at_.y - a.y};
            if (X11OverlayMoves* moves = X11OverlayMoves::instance()) {
                moves->cancel(view_.get());
                moves->handBack(view_.get(), true);
            }
            view_->setGeometry(QRect(toWindowSystem(origin_), pixels));
            return;
        }
    }
    moveTo(at_);
}

void CursorOverlay::moveTo(Point p) {
    at_ = p;
    const Point a = view_->tip();
    origin_ = {p.x - a.x, p.y - a.y};
    place();
}

void CursorOverlay::moveSoon(Point p) {
    at_ = p;
    const Point a = view_->tip();
    origin_ = {p.x - a.x, p.y - a.y};
    // Moves asked for before the window follows end in one move to the last place. Each
    // move of the window costs the window system (and the windows it uncovers) far more
    // than the program, and a screen shows no more than one place per frame. On X11 the
    // window's mover alone gathers them, whether the window exists yet or not (a window not
    // made yet is placed without a word to the server): waiting here too would hold a move
    // back twice.
    if (X11OverlayMoves::instance()) {
        place();
        return;
    }
    if (placing_) return;
    placing_ = true;
    const double wait = placedAt_ + kPlaceInterval - platform::clock().uptime();
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().postAfter(wait, [this, alive] {
        if (alive.expired()) return;
        placing_ = false;
        place();
    });
}

void CursorOverlay::place() {
    placedAt_ = platform::clock().uptime();
    // Once the window exists on X11, it moves without Qt (see X11OverlayMoves).
    X11OverlayMoves* moves =
        view_->testAttribute(Qt::WA_WState_Created) ? X11OverlayMoves::instance() : nullptr;
    if (moves)
        moves->move(view_.get(), toWindowSystem(origin_));
    else
        view_->move(toWindowSystem(origin_));
}

void CursorOverlay::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (X11OverlayMoves* moves = X11OverlayMoves::instance()) moves->handBack(view_.get(), false);
    if (visible && !platform::cursorWindowsShown()) return;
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
