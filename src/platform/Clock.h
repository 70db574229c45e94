#pragma once
#include "platform/Installed.h"

namespace lark::platform {

// Time as the engine sees it. Never fails.
class Clock {
public:
    static constexpr const char* kName = "Clock";
    virtual ~Clock() = default;
    // Seconds of steady system uptime: never goes back, unaffected by clock changes.
    virtual double uptime() const = 0;
    // Wall-clock time in seconds since 1970-01-01 00:00:00 UTC.
    virtual double now() const = 0;
};

inline Clock& clock() {
    return Installed<Clock>::get();
}

// Seconds between 1970-01-01 and 2001-01-01, the reference date of persisted records.
constexpr double kReferenceDateOffset = 978307200.0;

} // namespace lark::platform
