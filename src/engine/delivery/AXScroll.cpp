#include "engine/delivery/AXScroll.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/Accessibility.h"

namespace lark {

using namespace platform::ax;

using platform::axAs;
using platform::AXElement;

namespace {

// How far up from the element under the cursor the scrolled area is looked for.
constexpr int kMaxLevels = 8;

struct Bar {
    AXElement element;
    bool vertical = false;
    Rect frame;
};

QString roleOf(const AXElement& e) {
    return axAs<QString>(platform::accessibility().attribute(e, kRole)).value_or(QString());
}

std::vector<AXElement> childrenOf(const AXElement& e) {
    return axAs<std::vector<AXElement>>(platform::accessibility().attribute(e, kChildren))
        .value_or(std::vector<AXElement>());
}

std::optional<Rect> frameOf(const AXElement& e) {
    auto& ax = platform::accessibility();
    const auto at = axAs<Point>(ax.attribute(e, kPosition));
    const auto size = axAs<Size>(ax.attribute(e, kSize));
    if (!at || !size) return std::nullopt;
    return Rect{at->x, at->y, size->width, size->height};
}

std::optional<Bar> barOf(const AXElement& e) {
    if (roleOf(e) != kScrollBarRole) return std::nullopt;
    const auto frame = frameOf(e);
    if (!frame) return std::nullopt;
    // A toolkit that does not say how its bar lies shows it by its shape.
    const auto orientation = axAs<QString>(platform::accessibility().attribute(e, kOrientation));
    const bool vertical =
        orientation ? *orientation == kVerticalOrientation : frame->height > frame->width;
    return Bar{e, vertical, *frame};
}

// The scroll bars that belong to `area`: its own children, and the children of a child that
// holds them (Qt puts each bar in a container of its own). The bars of a scroll area inside
// it are that area's, not this one's.
std::vector<Bar> barsOf(const AXElement& area) {
    std::vector<Bar> bars;
    for (const AXElement& child : childrenOf(area)) {
        if (auto bar = barOf(child)) {
            bars.push_back(*bar);
            continue;
        }
        if (roleOf(child) == kScrollAreaRole) continue;
        for (const AXElement& inner : childrenOf(child))
            if (auto bar = barOf(inner)) bars.push_back(*bar);
    }
    return bars;
}

// A bar scrolls what lies beside it: a vertical one the rows across its height, a horizontal
// one the columns across its width.
bool alongside(const Bar& bar, Point p) {
    const Rect& f = bar.frame;
    return bar.vertical ? p.y >= f.minY() && p.y < f.maxY() : p.x >= f.minX() && p.x < f.maxX();
}

bool move(const Bar& bar, int32_t points) {
    auto& ax = platform::accessibility();
    const auto value = axAs<double>(ax.attribute(bar.element, kValue));
    const auto low = axAs<double>(ax.attribute(bar.element, kMinValue));
    const auto high = axAs<double>(ax.attribute(bar.element, kMaxValue));
    if (!value || !low || !high || *high < *low) return false;
    double step = axAs<double>(ax.attribute(bar.element, kValueIncrement)).value_or(0);
    if (!(step > 0)) step = (*high - *low) / 20;
    const double by = AXScroll::notches(points) * AXScroll::kStepsPerNotch * step;
    // A wheel turned up (a positive amount) brings the top into view: the bar goes down.
    const double to = std::clamp(points > 0 ? *value - by : *value + by, *low, *high);
    if (to == *value) return true;
    return ax.setAttribute(bar.element, kValue, to);
}

} // namespace

int AXScroll::notches(int32_t points) {
    const int64_t d = std::llabs(static_cast<int64_t>(points));
    if (d == 0) return 0;
    return static_cast<int>(std::clamp<int64_t>((d + 5) / 10, 1, 10));
}

bool AXScroll::scroll(Point p, int32_t pid, int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return false;
    auto& ax = platform::accessibility();
    const AXElement app = ax.application(pid);
    ax.setMessagingTimeout(app, kTimeout);
    std::optional<AXElement> current =
        ax.elementAt(app, static_cast<float>(p.x), static_cast<float>(p.y));
    for (int level = 0; current && level < kMaxLevels; ++level) {
        std::optional<Bar> vertical, horizontal;
        for (const Bar& bar : barsOf(*current)) {
            if (!alongside(bar, p)) continue;
            auto& slot = bar.vertical ? vertical : horizontal;
            if (!slot) slot = bar;
        }
        if ((dy == 0 || vertical) && (dx == 0 || horizontal)) {
            bool moved = true;
            if (dy != 0) moved = move(*vertical, dy) && moved;
            if (dx != 0) moved = move(*horizontal, dx) && moved;
            return moved;
        }
        const QString role = roleOf(*current);
        // Above the window lies another window or the application: nothing scrolls there.
        if (role == kWindow || role == kApplicationRole) return false;
        current = axAs<AXElement>(ax.attribute(*current, kParent));
    }
    return false;
}

} // namespace lark
