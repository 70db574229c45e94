#pragma once
// The running applications as another workspace lists them, with who a process acts for
// and whether it is built on Chromium told the Linux way (desktop files, scripts, windows).
#include <map>
#include <mutex>

#include "platform/host/session/AppIdentity.h"
#include "platform/Workspace.h"

namespace lark::host {

class LinuxWorkspace final : public platform::Workspace {
public:
    LinuxWorkspace(const platform::Workspace& inner, const ProcessSource& source,
                   const DesktopNames& desktop)
        : inner_(inner), resolver_(source, desktop) {}
    int32_t ownPid() const override { return inner_.ownPid(); }
    std::optional<int32_t> frontmostPid() const override { return inner_.frontmostPid(); }
    std::vector<platform::RunningApp> runningApplications() const override {
        return inner_.runningApplications();
    }
    // The windows of the installed window list tell which processes have one.
    platform::ProcessOwner owner(int32_t pid, const QString& language) const override;
    platform::ProcessOwner owner(int32_t pid, const QString& language,
                                 const std::vector<platform::WindowInfo>& windows) const override;
    std::optional<bool> chromiumFamily(int32_t pid) const override;

private:
    const platform::Workspace& inner_;
    IdentityResolver resolver_;
    // Asked for every key typed into a window: answers are kept per process, told from a
    // later one with the same pid by its start time.
    mutable std::mutex mutex_;
    mutable std::map<int32_t, std::pair<uint64_t, bool>> chromium_;
};

} // namespace lark::host
