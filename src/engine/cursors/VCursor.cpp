#include "engine/cursors/VCursor.h"

#include <cmath>
#include <limits>

#include "engine/cursors/SkinImages.h"
#include "engine/delivery/AXClick.h"
#include "engine/delivery/AXScroll.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/EngineSignals.h"
#include "engine/Screens.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/Pointer.h"
#include "platform/Workspace.h"

namespace lark {

using platform::EventType;

namespace {

// The layer of open pop-up menus: they take presses only through accessibility.
constexpr int64_t kMenuLayer = 101;

EventType downType(MouseButton b) {
    switch (b) {
    case MouseButton::left:
        return EventType::leftMouseDown;
    case MouseButton::right:
        return EventType::rightMouseDown;
    default:
        return EventType::otherMouseDown;
    }
}

EventType upType(MouseButton b) {
    switch (b) {
    case MouseButton::left:
        return EventType::leftMouseUp;
    case MouseButton::right:
        return EventType::rightMouseUp;
    default:
        return EventType::otherMouseUp;
    }
}

EventType draggedType(MouseButton b) {
    switch (b) {
    case MouseButton::left:
        return EventType::leftMouseDragged;
    case MouseButton::right:
        return EventType::rightMouseDragged;
    default:
        return EventType::otherMouseDragged;
    }
}

// Whole points, halves away from zero, kept within what a scroll wheel field holds.
int32_t wheelAmount(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(r, lo, hi));
}

double uptime() {
    return platform::clock().uptime();
}

} // namespace

VCursor::VCursor(const QString& id, const QString& name, const QColor& color, Point pos)
    : name(name), color(color), id_(id), pos_(pos),
      overlay_(std::make_unique<CursorOverlay>(color, name)) {
    overlay_->moveTo(pos_);
}

VCursor::~VCursor() = default;

std::optional<Rect> VCursor::pinBounds() const {
    if (!pin) return std::nullopt;
    const auto display = Screens::display(*pin);
    if (!display) return std::nullopt;
    return display->bounds;
}

void VCursor::place(Point p) {
    pos_ = p;
    overlay_->moveTo(p);
}

void VCursor::setSkinID(std::optional<int64_t> id) {
    if (id == skinID_) return;
    skinID_ = id;
    overlay_->view().setSkin(id ? SkinImages::load(*id) : nullptr);
}

void VCursor::setTarget(const std::optional<Target>& target) {
    const bool changed = target_.has_value() != target.has_value() ||
                         (target_ && target && target_->wid != target->wid);
    target_ = target;
    if (changed) emit EngineSignals::shared().targetChanged();
}

void VCursor::post(EventType type, MouseButton button, uint64_t flags, int64_t clickState,
                   const Target& w) {
    auto event =
        platform::events().createMouse(Injector::source, type, pos_, static_cast<int>(button));
    if (!event) return;
    event->flags = flags;
    event->setField(platform::field::mouseClickState, clickState);
    Injector::stampPointer(*event, w);
    Injector::post(*event, w);
}

void VCursor::moveTo(Point p) {
    move(p, false);
}

void VCursor::moveSoon(Point p) {
    move(p, true);
}

void VCursor::move(Point p, bool soon) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    if (const auto b = pinBounds()) {
        p.x = std::min(std::max(p.x, b->minX()), b->maxX() - 1);
        p.y = std::min(std::max(p.y, b->minY()), b->maxY() - 1);
    } else {
        p = Screens::clamp(p);
    }
    pos_ = p;
    lastUsed = uptime();
    fresh = false;

    if (windowDrag_ || down_) {
        overlay_->moveTo(p);
        if (windowDrag_) {
            windowDrag_->update(pos_);
            return;
        }
        // Every move of a drag is delivered, so the application follows it exactly.
        post(draggedType(down_->button), down_->button, down_->flags, lastClick_.count,
             down_->target);
        return;
    }
    if (!soon) {
        overlay_->moveTo(p);
        hover();
        return;
    }
    overlay_->moveSoon(p);
    if (hoverPending_) return;
    hoverPending_ = true;
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().post([this, alive] {
        if (!alive.expired()) settle();
    });
}

void VCursor::settle() {
    if (!hoverPending_) return;
    hoverPending_ = false;
    // A drag begun since delivers its own moves.
    if (!windowDrag_ && !down_) hover();
}

void VCursor::hover() {
    const double now = platform::clock().uptime();
    if (now - lastHover_ <= kHoverInterval) return;
    const auto w = Injector::window(pos_);
    if (!w) return;
    lastHover_ = now;
    post(EventType::mouseMoved, MouseButton::left, 0, 0, *w);
}

bool VCursor::press(MouseButton button, std::optional<int64_t> clicks, uint64_t flags,
                    const Target* under) {
    if (pressedButton_) return false;
    // A hover still due goes first, as the pointer's motion comes before its press.
    settle();

    if (statusItemFrame) {
        if (const auto frame = statusItemFrame(); frame && frame->contains(pos_)) {
            overlay_->view().pulse();
            if (onStatusItem) onStatusItem();
            return true;
        }
    }

    std::optional<Target> found;
    if (under) {
        found = *under;
    } else {
        Injector::invalidateWindowList();
        found = Injector::window(pos_);
    }
    if (!found) return false;
    const Target w = *found;

    const double now = platform::clock().uptime();
    int64_t c = 1;
    if (clicks && *clicks > 0) {
        c = *clicks;
    } else if (button == lastClick_.button &&
               distance(pos_, lastClick_.pos) < kMultiClickDistance &&
               now - lastClick_.at < platform::pointer().doubleClickInterval()) {
        // A different button starts a new count: a right click after a left one is a
        // single click, as with the real mouse.
        c = std::min<int64_t>(lastClick_.count + 1, 3);
    }
    lastClick_ = {now, pos_, c, button};
    lastUsed = uptime();
    fresh = false;

    overlay_->view().setPressed(true);
    overlay_->view().pulse();
    pressedButton_ = button;

    if (w.layer == kMenuLayer) {
        const bool pressed = button == MouseButton::left && AXClick::pressMenuItem(pos_, w.pid);
        axPressed_ = true;
        return pressed;
    }

    setTarget(w);

    if (button == MouseButton::left && c == 1 && flags == 0) {
        if (auto drag = WindowDrag::begin(pos_, w)) {
            windowDrag_ = std::move(drag);
            return true;
        }
    }

    bool focused = false;
    if (w.pid != platform::workspace().ownPid()) focused = Focus::claim(id_, w);

    // A toolkit that takes no posted clicks is pressed through accessibility or not at all.
    const bool ignoresPosts = platform::events().ignoresPostedClicks(w.pid);
    if (!focused && button == MouseButton::left && c == 1 && !Focus::available() &&
        (ignoresPosts || AXClick::isChromium(w.pid))) {
        if (AXClick::click(pos_, w.pid)) {
            axPressed_ = true;
            return true;
        }
    }
    if (ignoresPosts && !focused) {
        axPressed_ = true; // held all the same, so the release posts nothing either
        return false;
    }

    down_ = Down{button, w, flags};
    post(downType(button), button, flags, c, w);
    return true;
}

void VCursor::release(MouseButton button) {
    if (pressedButton_ != button) return;
    pressedButton_.reset();
    overlay_->view().setPressed(false);

    if (axPressed_) {
        axPressed_ = false;
        return;
    }
    if (windowDrag_) {
        // The throttle may have held the last move back; the window ends where the cursor
        // let go.
        windowDrag_->finish();
        windowDrag_.reset();
        Injector::invalidateWindowList();
        return;
    }
    if (down_) {
        const Down d = *down_;
        down_.reset();
        post(upType(d.button), d.button, d.flags, lastClick_.count, d.target);
    }
}

bool VCursor::scroll(double dx, double dy) {
    settle();
    const auto w = Injector::window(pos_);
    if (!w) return false;
    lastUsed = uptime();
    // A toolkit that drops posted wheels is scrolled through accessibility or not at all (our
    // own windows are never asked through it: the call would wait on this very thread).
    if (w->pid != platform::workspace().ownPid() && platform::events().ignoresPostedWheels(w->pid))
        return AXScroll::scroll(pos_, w->pid, wheelAmount(dx), wheelAmount(dy));
    auto event = platform::events().createScroll(Injector::source, platform::ScrollUnit::pixel, 2,
                                                 wheelAmount(dy), wheelAmount(dx), 0);
    if (!event) return false;
    event->location = pos_;
    event->flags = 0;
    Injector::stampPointer(*event, *w);
    Injector::post(*event, *w);
    return true;
}

} // namespace lark
