#include "platform/Workspace.h"

namespace lark::platform {

std::optional<RunningApp> Workspace::application(int32_t pid) const {
    for (const auto& app : runningApplications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

} // namespace lark::platform
