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

// Whether input sent to a point lands in what the user sees there.
enum class Reach {
    yes,       // the list sees every window, so its answer (a window or none) is the truth
    unseen,    // the list saw no window there, and it cannot see every kind of window: a
               // window of another kind, or the bare desktop, is there, and neither takes input
    noDesktop, // no other program's window can be reached in this session at all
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
    // Whether input at a point lands, given whether this list showed a window there.
    virtual Reach reach(bool windowSeen) const {
        (void)windowSeen;
        return Reach::yes;
    }
    // A request has just come in whose look-ups must see the desktop as it stood at that
    // moment. A list that has to ask its server to be sure of that asks now, so the answer is
    // on its way while the request is read; look-ups on the same thread until endLookAhead()
    // take that answer instead of asking again. Without a server to ask, nothing to do.
    virtual void beginLookAhead() {}
    virtual void endLookAhead() {}
};

inline WindowList& windowList() {
    return Installed<WindowList>::get();
}

} // namespace lark::platform
