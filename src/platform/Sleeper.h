#pragma once
#include "platform/Installed.h"

namespace lark::platform {

// Blocks the calling thread for a short while, for the few places that must poll another
// process synchronously (a write that another application applies a little later). The
// main queue does not run meanwhile. Never fails.
class Sleeper {
public:
    static constexpr const char* kName = "Sleeper";
    virtual ~Sleeper() = default;
    virtual void sleep(double seconds) = 0;
};

inline Sleeper& sleeper() {
    return Installed<Sleeper>::get();
}

} // namespace lark::platform
