#include "platform/host/x11/X11PointerMotion.h"

#include <cmath>

namespace lark::host {

namespace {

constexpr double kSame = 0.5;

bool same(double a, double b) {
    return std::fabs(a - b) < kSame;
}

// Every axis the event has, `test` holds for; false when it has none.
template <class Test> bool everyAxis(const X11PointerMotion::Axes& raw, Test test) {
    if (!raw.x && !raw.y) return false;
    return (!raw.x || test(*raw.x, 0)) && (!raw.y || test(*raw.y, 1));
}

} // namespace

void X11PointerMotion::describe(uint16_t device, bool absolute, Range x, Range y) {
    Device& d = devices_[device];
    d.described = true;
    d.x = x;
    d.y = y;
    if (absolute) d.kind = Kind::absolute;
}

X11PointerMotion::Kind X11PointerMotion::kind(uint16_t device) const {
    auto it = devices_.find(device);
    return it == devices_.end() ? Kind::unknown : it->second.kind;
}

bool X11PointerMotion::needsPosition(uint16_t device, const Axes& raw) const {
    if (kind(device) != Kind::unknown) return false;
    return (raw.x && std::fabs(*raw.x) >= kAmbiguous) || (raw.y && std::fabs(*raw.y) >= kAmbiguous);
}

bool X11PointerMotion::placed(uint16_t device) const {
    auto it = devices_.find(device);
    return it != devices_.end() && it->second.lastX && it->second.lastY;
}

void X11PointerMotion::startAt(uint16_t device, Point at) {
    Device& d = devices_[device];
    // Pixels back into the device's own units, for a device with a range.
    auto unscaled = [](const Range& r, double pixels, double screen) {
        if (r.max <= r.min || screen <= 0) return pixels;
        return r.min + pixels * (r.max - r.min) / screen;
    };
    if (!d.lastX) d.lastX = unscaled(d.x, at.x, screen_.x);
    if (!d.lastY) d.lastY = unscaled(d.y, at.y, screen_.y);
    if (!d.lastPosition) d.lastPosition = at;
}

double X11PointerMotion::scaled(const Range& r, double value, double screen) const {
    if (r.max <= r.min) return value;
    return value * screen / (r.max - r.min);
}

Point X11PointerMotion::moved(uint16_t device, const Axes& raw, std::optional<Point> position,
                              bool firm) {
    Device& d = devices_[device];
    if (position && d.kind == Kind::unknown) {
        const Point p = *position;
        const bool atPosition =
            everyAxis(raw, [&](double v, int axis) { return same(v, axis ? p.y : p.x); });
        if (atPosition && firm) {
            // A relative device leaving the screen's top or left edge also ends where its
            // values say; it shows itself only when it moved by something else.
            const bool alsoDistance = everyAxis(raw, [&](double v, int axis) {
                if (!d.lastPosition) return std::fabs(v) < kAmbiguous;
                const double from = axis ? d.lastPosition->y : d.lastPosition->x;
                return same(v, (axis ? p.y : p.x) - from);
            });
            if (!alsoDistance) d.kind = Kind::absolute;
        } else if (atPosition) {
            d.kind = Kind::absolute;
        } else if (firm) {
            d.kind = Kind::relative;
        }
    }
    if (position && firm) d.lastPosition = position;

    Point out;
    if (d.kind == Kind::absolute) {
        if (raw.x && d.lastX) out.x = scaled(d.x, *raw.x - *d.lastX, screen_.x);
        if (raw.y && d.lastY) out.y = scaled(d.y, *raw.y - *d.lastY, screen_.y);
    } else {
        out = {raw.x.value_or(0), raw.y.value_or(0)};
    }
    // Kept for an unknown device too: once it shows itself absolute, it counts from here.
    if (raw.x) d.lastX = raw.x;
    if (raw.y) d.lastY = raw.y;
    return out;
}

} // namespace lark::host
