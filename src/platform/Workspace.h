#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

struct RunningApp {
    int32_t pid = 0;
    QString name;
    QString bundleId;   // empty when unknown
    QString bundlePath; // empty when unknown
};

// Running applications and the frontmost one.
class Workspace {
public:
    static constexpr const char* kName = "Workspace";
    virtual ~Workspace() = default;
    virtual int32_t ownPid() const = 0;
    // nullopt when no application is frontmost or it cannot be known.
    virtual std::optional<int32_t> frontmostPid() const = 0;
    // Empty when unknown.
    virtual std::vector<RunningApp> runningApplications() const = 0;
    // The application with this pid, if it is running.
    std::optional<RunningApp> application(int32_t pid) const;
};

inline Workspace& workspace() {
    return Installed<Workspace>::get();
}

} // namespace lark::platform
