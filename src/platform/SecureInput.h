#pragma once
#include "platform/Installed.h"

namespace lark::platform {

// Whether some program has asked that key presses go only to the frontmost application (a
// password field): synthetic keys to other windows then go astray. false when unknown.
class SecureInput {
public:
    static constexpr const char* kName = "SecureInput";
    virtual ~SecureInput() = default;
    virtual bool enabled() const = 0;
};

inline SecureInput& secureInput() {
    return Installed<SecureInput>::get();
}

} // namespace lark::platform
