#pragma once
#include <cstdint>
#include <optional>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// The desktop picture the user chose for each display.
class DesktopPictures {
public:
    static constexpr const char* kName = "DesktopPictures";
    virtual ~DesktopPictures() = default;
    // The file (or folder of pictures) the display's desktop picture setting names; nullopt
    // when the display has none or it cannot be told.
    virtual std::optional<QString> pictureFor(uint32_t displayId) const = 0;
};

inline DesktopPictures& desktopPictures() {
    return Installed<DesktopPictures>::get();
}

} // namespace lark::platform
