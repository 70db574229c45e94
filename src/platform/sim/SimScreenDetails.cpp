#include "platform/sim/SimScreenDetails.h"

#include "platform/Displays.h"

namespace lark::sim {

std::optional<uint32_t> SimScreenDetails::mainDisplay() const {
    {
        std::lock_guard l(mutex_);
        if (main_) return *main_;
    }
    // As the system has it: the main display is the one whose corner is the global origin.
    for (const auto& d : platform::displays().activeDisplays())
        if (d.bounds.x == 0 && d.bounds.y == 0) return d.id;
    return std::nullopt;
}

std::optional<Size> SimScreenDetails::pixelSize(uint32_t displayId) const {
    {
        std::lock_guard l(mutex_);
        if (auto it = pixels_.find(displayId); it != pixels_.end()) return it->second;
    }
    for (const auto& d : platform::displays().activeDisplays())
        if (d.id == displayId) return d.bounds.size();
    return std::nullopt;
}

std::optional<QString> SimScreenDetails::pictureFor(uint32_t displayId) const {
    std::lock_guard l(mutex_);
    ++pictureLookups_;
    if (auto it = pictures_.find(displayId); it != pictures_.end()) return it->second;
    return std::nullopt;
}

void SimScreenDetails::setMainDisplay(std::optional<uint32_t> id) {
    std::lock_guard l(mutex_);
    main_ = id;
}

void SimScreenDetails::setPixelSize(uint32_t displayId, std::optional<Size> pixels) {
    std::lock_guard l(mutex_);
    pixels_[displayId] = pixels;
}

void SimScreenDetails::setPicture(uint32_t displayId, std::optional<QString> path) {
    std::lock_guard l(mutex_);
    pictures_[displayId] = std::move(path);
}

int SimScreenDetails::pictureLookups() const {
    std::lock_guard l(mutex_);
    return pictureLookups_;
}

} // namespace lark::sim
