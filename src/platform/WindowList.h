#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "platform/Geometry.h"
#include "platform/Installed.h"

namespace lark::platform {

// One entry of the window server's list. Every field is optional, as the system may leave
// any of them out; numbers are kept wide so that callers can check their ranges.
struct WindowInfo {
    std::optional<int64_t> ownerPid;
    std::optional<int64_t> number;
    std::optional<int64_t> layer;
    std::optional<Rect> bounds;
    std::optional<double> alpha;
    std::optional<QString> ownerName;
    std::optional<QString> name; // the title
};

// The window server's window list, front to back.
class WindowList {
public:
    static constexpr const char* kName = "WindowList";
    virtual ~WindowList() = default;
    // The on-screen windows, desktop elements excluded. nullopt when the list cannot be
    // had (no permission, no window server).
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() const = 0;
    // The entry of one window, if the server still knows it (an empty list otherwise).
    // nullopt when the list cannot be had.
    virtual std::optional<std::vector<WindowInfo>> windowIncluding(uint32_t number) const = 0;
};

inline WindowList& windowList() {
    return Installed<WindowList>::get();
}

} // namespace lark::platform
