#include "platform/Workspace.h"

#include "platform/Processes.h"

namespace lark::platform {

std::optional<RunningApp> Workspace::application(int32_t pid) const {
    for (const auto& app : runningApplications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

ProcessOwner Workspace::owner(int32_t pid, const QString& language,
                              const std::vector<WindowInfo>&) const {
    return owner(pid, language);
}

ProcessOwner Workspace::owner(int32_t pid, const QString&) const {
    // The process itself and at most nine ancestors.
    constexpr int kWalkLimit = 10;
    ProcessOwner o;
    if (const auto self = processes().info(pid); self && !self->name.isEmpty()) {
        o.processId = self->name;
        o.processName = self->name;
    }
    int32_t p = pid;
    for (int examined = 1; examined <= kWalkLimit; ++examined) {
        if (const auto app = application(p); app && !app->bundleId.isEmpty()) {
            o.appId = app->bundleId;
            o.aliases << app->bundleId;
            if (!app->name.isEmpty()) {
                o.appName = app->name;
                o.aliases << app->name;
            }
            break;
        }
        const auto info = processes().info(p);
        if (!info || info->parentPid < 2 || info->parentPid == p || examined == kWalkLimit) break;
        p = info->parentPid;
    }
    return o;
}

std::optional<bool> Workspace::chromiumFamily(int32_t) const {
    return std::nullopt;
}

} // namespace lark::platform
