#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "platform/Geometry.h"

namespace lark {

// The connected displays, in global top-left coordinates, sorted by left edge, then top
// edge. Main thread only: the list is cached until invalidateDisplays().
class Screens {
public:
    struct Display {
        uint32_t id = 0;
        QString uuid; // "id-<id>" when the system gives none; what a pinned cursor stores
        Rect bounds;
        QString name; // "모니터" when no screen names it
        friend bool operator==(const Display&, const Display&) = default;
    };

    static std::vector<Display> displays();
    static void invalidateDisplays();
    // The point itself when a display contains it (or there are no displays); otherwise
    // the nearest point on a display, the earlier display winning a tie.
    static Point clamp(Point p);
    static std::optional<Display> display(Point containing);
    static std::optional<Display> display(const QString& uuid);
};

} // namespace lark
