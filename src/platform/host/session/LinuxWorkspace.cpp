#include "platform/host/session/LinuxWorkspace.h"

#include "platform/Processes.h"
#include "platform/WindowList.h"

namespace lark::host {

namespace {

// Notifications, tooltips and our own overlays sit at this layer and above: no application
// is named after them.
constexpr int64_t kOverlayLayer = 1000;

std::map<int32_t, QString> windowClasses(const std::vector<platform::WindowInfo>& windows) {
    std::map<int32_t, QString> out;
    for (const platform::WindowInfo& w : windows) {
        if (!w.ownerPid || *w.ownerPid <= 0 || *w.ownerPid > INT32_MAX) continue;
        if (w.layer.value_or(0) >= kOverlayLayer || !w.ownerName) continue;
        // Front to back: the frontmost window of a process names it.
        out.emplace(static_cast<int32_t>(*w.ownerPid), *w.ownerName);
    }
    return out;
}

} // namespace

platform::ProcessOwner LinuxWorkspace::owner(int32_t pid, const QString& language) const {
    auto* list = platform::Installed<platform::WindowList>::peek();
    const auto windows = list ? list->onScreenWindows() : std::nullopt;
    return owner(pid, language, windows.value_or(std::vector<platform::WindowInfo>{}));
}

platform::ProcessOwner
LinuxWorkspace::owner(int32_t pid, const QString& language,
                      const std::vector<platform::WindowInfo>& windows) const {
    return resolver_.owner(pid, windowClasses(windows), language);
}

std::optional<bool> LinuxWorkspace::chromiumFamily(int32_t pid) const {
    const auto started = platform::processes().startTime(pid);
    if (!started) return false;
    {
        std::lock_guard l(mutex_);
        if (auto it = chromium_.find(pid); it != chromium_.end() && it->second.first == *started)
            return it->second.second;
    }
    const bool answer = resolver_.chromiumFamily(pid);
    std::lock_guard l(mutex_);
    chromium_[pid] = {*started, answer};
    return answer;
}

} // namespace lark::host
