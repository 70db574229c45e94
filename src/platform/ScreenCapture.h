#pragma once
#include "platform/Installed.h"

namespace lark::platform {

// Whether this program may read what other programs' windows show (a screen recording).
// Asking never prompts the user.
class ScreenCapture {
public:
    static constexpr const char* kName = "ScreenCapture";
    virtual ~ScreenCapture() = default;
    virtual bool allowed() const = 0;
};

// false when no backend answers: a program that cannot tell may not assume it can.
inline bool screenCaptureAllowed() {
    const ScreenCapture* capture = Installed<ScreenCapture>::peek();
    return capture && capture->allowed();
}

} // namespace lark::platform
