#pragma once
// How far the user's hand moved a pointer device, from the raw motion X reports for it.
// A relative device (a mouse, a trackpad) reports how far it moved; an absolute one (a
// tablet, a virtual machine's pointer, a nested X server's) reports where it is. Some
// absolute devices call their axes relative all the same, so a device's kind is also
// learnt from the position its motion moved the pointer to: raw values equal to that
// position are positions. Taking positions for distances throws the cursor to the screen's
// far corner; taking distances for positions only mis-steps, so a device stays unknown
// until a position shows what it is, and small values of an unknown device are taken as
// distances. Not thread-safe: the tap's thread owns it.
#include <cstdint>
#include <map>
#include <optional>

#include "platform/Geometry.h"

namespace lark::host {

class X11PointerMotion {
public:
    struct Axes {
        std::optional<double> x, y;
    };
    // An axis of an absolute device: its values run from min to max across the screen (no
    // range, min >= max: its values are screen pixels).
    struct Range {
        double min = 0, max = 0;
    };
    enum class Kind { unknown, relative, absolute };

    explicit X11PointerMotion(Point screenSize = {1, 1}) : screen_(screenSize) {}
    void setScreenSize(Point size) { screen_ = size; }

    // What the device says of its x and y axes (XIQueryDevice's valuator classes).
    void describe(uint16_t device, bool absolute, Range x, Range y);
    void describe(uint16_t device, bool absolute) { describe(device, absolute, {0, 0}, {0, 0}); }
    Kind kind(uint16_t device) const;

    // Raw values this large cannot be told apart without a position: a relative device
    // seldom moves this far in one event, an absolute one is seldom this close to the corner.
    static constexpr double kAmbiguous = 64;
    // Whether the raw motion `raw` of `device` needs the position it moved the pointer to
    // before its distance is known (call moved() with it), or moved() can do without.
    bool needsPosition(uint16_t device, const Axes& raw) const;
    // The distance in pixels of one raw motion of `device`. `position`: where the device's
    // pointer is after it (its own when it is grabbed and floats, the real pointer's when it
    // is attached), which teaches the device's kind. `firm`: the position belongs to this
    // very event (a grabbed device's own motion event); an attached device's position is
    // read a moment later, after motion that may have followed, so only a match counts.
    Point moved(uint16_t device, const Axes& raw, std::optional<Point> position = std::nullopt,
                bool firm = false);
    // Whether the device's last values are known (an absolute device's next motion counts
    // from them).
    bool placed(uint16_t device) const;
    // A device that floats off the real pointer at `at` (grabbed) starts from there.
    void startAt(uint16_t device, Point at);

private:
    struct Device {
        Kind kind = Kind::unknown;
        bool described = false;
        Range x, y;
        std::optional<double> lastX, lastY; // an absolute device's last values
        std::optional<Point> lastPosition;  // the last firm position
    };
    double scaled(const Range& r, double value, double screen) const;

    Point screen_;
    std::map<uint16_t, Device> devices_;
};

} // namespace lark::host
