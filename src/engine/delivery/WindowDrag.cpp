#include "engine/delivery/WindowDrag.h"

#include "engine/delivery/Injector.h"
#include "platform/Clock.h"

namespace lark {

using namespace platform::ax;

using platform::axAs;
using platform::AXElement;

namespace {

// Window layers above this (the Dock, menus, overlays) are never dragged.
constexpr int64_t kHighestDraggedLayer = 19;
// The resize bands: thinner at the top, where the title bar's own controls begin.
constexpr double kSideBand = 5.0;
constexpr double kTopBand = 3.0;
// How far below the top edge a press still counts as the title area, by what is hit.
constexpr double kTitleDepth = 30.0;
constexpr double kToolbarDepth = 120.0;
constexpr double kUntitledBarDepth = 40.0;

std::optional<Rect> frameOf(const AXElement& e) {
    auto& ax = platform::accessibility();
    const auto origin = axAs<Point>(ax.attribute(e, kPosition));
    if (!origin) return std::nullopt;
    const auto size = axAs<Size>(ax.attribute(e, kSize));
    if (!size) return std::nullopt;
    return Rect{origin->x, origin->y, size->width, size->height};
}

bool settable(const AXElement& e, const QString& name) {
    return platform::accessibility().isSettable(e, name).value_or(false);
}

// Whether a press at depth `ly` below the window's top on `hit` (role `role`) grabs the
// title area, as the real pointer would move the window there.
bool isTitleArea(const AXElement& hit, const QString& role, double ly) {
    auto& ax = platform::accessibility();
    if (role == kWindow) return ly < kTitleDepth;
    if (role == kToolbarRole) return ly < kToolbarDepth;
    if (role == kStaticTextRole && ly < kTitleDepth) {
        const auto parent = axAs<AXElement>(ax.attribute(hit, kParent));
        if (parent && axAs<QString>(ax.attribute(*parent, kRole)) == kWindow) return true;
    }
    if (ly < kUntitledBarDepth && (role == kGroupRole || role == kUnknownRole)) {
        // A control in the bar (it can be pressed) keeps its click.
        const auto actions = ax.actionNames(hit);
        return !(actions && actions->contains(kPress));
    }
    return false;
}

} // namespace

std::optional<WindowDrag> WindowDrag::begin(Point p, const Target& target) {
    if (target.layer > kHighestDraggedLayer) return std::nullopt;
    auto& ax = platform::accessibility();
    const AXElement app = ax.application(target.pid);
    ax.setMessagingTimeout(app, kTimeout);
    const auto hit = ax.elementAt(app, static_cast<float>(p.x), static_cast<float>(p.y));
    if (!hit) return std::nullopt;
    const QString role = axAs<QString>(ax.attribute(*hit, kRole)).value_or(QString());

    const std::optional<AXElement> window =
        role == kWindow ? hit : axAs<AXElement>(ax.attribute(*hit, kWindow));
    if (!window) return std::nullopt;
    const auto frame = frameOf(*window);
    if (!frame || !settable(*window, kPosition)) return std::nullopt;

    const double lx = p.x - frame->minX();
    const double ly = p.y - frame->minY();
    int edges = 0;
    if (lx < kSideBand) edges |= left;
    if (lx > frame->width - kSideBand) edges |= right;
    if (ly < kTopBand) edges |= top;
    if (ly > frame->height - kSideBand) edges |= bottom;

    if (edges != 0) {
        if (!settable(*window, kSize)) return std::nullopt;
        return WindowDrag(*window, p, *frame, edges);
    }
    if (!isTitleArea(*hit, role, ly)) return std::nullopt;
    return WindowDrag(*window, p, *frame, 0);
}

Rect WindowDrag::frameFor(Point p) const {
    const double dx = p.x - start_.x;
    const double dy = p.y - start_.y;
    Rect r = frame_;
    if (edges_ == 0) {
        r.x += dx;
        r.y += dy;
        return r;
    }
    if (edges_ & left) {
        r.x = frame_.minX() + dx;
        r.width = frame_.width - dx;
    }
    if (edges_ & right) r.width += dx;
    if (edges_ & top) {
        r.y = frame_.minY() + dy;
        r.height = frame_.height - dy;
    }
    if (edges_ & bottom) r.height += dy;
    // The origin stays where the edge was pulled: past the minimum the window slides along
    // at its minimum size, as the press frame plus the offset says.
    if (r.width <= kMinWidth) r.width = kMinWidth;
    if (r.height <= kMinHeight) r.height = kMinHeight;
    return r;
}

void WindowDrag::apply(Point p) {
    auto& ax = platform::accessibility();
    const Rect r = frameFor(p);
    ax.setAttribute(window_, kPosition, r.origin());
    if (edges_ != 0) ax.setAttribute(window_, kSize, r.size());
    Injector::invalidateWindowList();
}

void WindowDrag::update(Point p) {
    const double now = platform::clock().uptime();
    if (now - lastSet_ <= kMinInterval) {
        heldBack_ = p;
        return;
    }
    lastSet_ = now;
    heldBack_.reset();
    apply(p);
}

void WindowDrag::finish() {
    // Every update is computed from the press frame, so the last position alone places the
    // window where the cursor let go.
    if (!heldBack_) return;
    const Point p = *heldBack_;
    heldBack_.reset();
    lastSet_ = platform::clock().uptime();
    apply(p);
}

} // namespace lark
