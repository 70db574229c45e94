#pragma once
// The Linux host's main display and display modes from Qt's screens. The desktop picture is not
// something the desktops share in one place, so every display shows without one.
#include "platform/DesktopPictures.h"
#include "platform/DisplayModes.h"

namespace lark::host {

class HostScreenDetails final : public platform::DisplayModes, public platform::DesktopPictures {
public:
    // Qt's primary screen.
    std::optional<uint32_t> mainDisplay() const override;
    // The screen's size in device pixels.
    std::optional<Size> pixelSize(uint32_t displayId) const override;
    std::optional<QString> pictureFor(uint32_t) const override { return std::nullopt; }
};

} // namespace lark::host
