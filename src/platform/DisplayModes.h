#pragma once
#include <cstdint>
#include <optional>

#include "platform/Geometry.h"
#include "platform/Installed.h"

namespace lark::platform {

// What the display system tells beyond a display's bounds: which display is the main one
// and how many pixels its current mode has.
class DisplayModes {
public:
    static constexpr const char* kName = "DisplayModes";
    virtual ~DisplayModes() = default;
    // The id of the main display; nullopt when there is none or it cannot be told.
    virtual std::optional<uint32_t> mainDisplay() const = 0;
    // The pixel width and height of the display's current mode; nullopt when no mode can be
    // read (an unknown id, a display that went away).
    virtual std::optional<Size> pixelSize(uint32_t displayId) const = 0;
};

inline DisplayModes& displayModes() {
    return Installed<DisplayModes>::get();
}

} // namespace lark::platform
