#pragma once
#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// The per-user base folders. Both answers are absolute paths and never empty; the folders
// themselves may not exist yet (callers create what they use).
class Paths {
public:
    static constexpr const char* kName = "Paths";
    virtual ~Paths() = default;
    // $XDG_DATA_HOME, else ~/.local/share: where the application-support folder lives.
    virtual QString dataHome() const = 0;
    // $XDG_CONFIG_HOME, else ~/.config: where the user defaults live.
    virtual QString configHome() const = 0;
};

inline Paths& paths() {
    return Installed<Paths>::get();
}

} // namespace lark::platform
