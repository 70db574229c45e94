#pragma once
#include "platform/Installed.h"

namespace lark::platform {

// Whether the program may see what other windows show. Without it the window list still
// lists windows but leaves their titles out.
class ScreenCapture {
public:
    static constexpr const char* kName = "ScreenCapture";
    virtual ~ScreenCapture() = default;
    // Never asks the user; false when it cannot be told.
    virtual bool allowed() const = 0;
};

inline ScreenCapture& screenCapture() {
    return Installed<ScreenCapture>::get();
}

} // namespace lark::platform
