#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/DesktopPictures.h"
#include "platform/DisplayModes.h"

namespace lark::sim {

// The simulated desktop's main display, display modes and desktop pictures, as a test scripts
// them. Unless scripted: the main display is the one at the global origin, a display's mode
// has as many pixels as its bounds have points and no display has a desktop picture. Safe from
// any thread.
class SimScreenDetails final : public platform::DisplayModes, public platform::DesktopPictures {
public:
    std::optional<uint32_t> mainDisplay() const override;
    std::optional<Size> pixelSize(uint32_t displayId) const override;
    std::optional<QString> pictureFor(uint32_t displayId) const override;

    // nullopt: no display is the main one.
    void setMainDisplay(std::optional<uint32_t> id);
    // nullopt: the display's mode cannot be read.
    void setPixelSize(uint32_t displayId, std::optional<Size> pixels);
    // nullopt: no picture.
    void setPicture(uint32_t displayId, std::optional<QString> path);
    // How often pictureFor was asked.
    int pictureLookups() const;

private:
    mutable std::mutex mutex_;
    std::optional<std::optional<uint32_t>> main_;
    std::map<uint32_t, std::optional<Size>> pixels_;
    std::map<uint32_t, std::optional<QString>> pictures_;
    mutable int pictureLookups_ = 0;
};

} // namespace lark::sim
