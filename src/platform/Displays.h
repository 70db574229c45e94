#pragma once
#include <cstdint>
#include <vector>

#include <QString>

#include "platform/Geometry.h"
#include "platform/Installed.h"

namespace lark::platform {

struct DisplayInfo {
    uint32_t id = 0;
    QString uuid; // empty when the system gives none
    Rect bounds;  // global top-left coordinates
};

struct ScreenInfo {
    uint32_t number = 0; // the display id this screen shows
    QString localizedName;
};

// The connected displays. Failure (no display system): empty lists.
class Displays {
public:
    static constexpr const char* kName = "Displays";
    virtual ~Displays() = default;
    // Active displays in the order the system gives them.
    virtual std::vector<DisplayInfo> activeDisplays() const = 0;
    // The windowing system's screens, for their names.
    virtual std::vector<ScreenInfo> screens() const = 0;
};

inline Displays& displays() {
    return Installed<Displays>::get();
}

} // namespace lark::platform
