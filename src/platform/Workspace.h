#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/Installed.h"
#include "platform/WindowList.h"

namespace lark::platform {

struct RunningApp {
    int32_t pid = 0;
    QString name;
    QString bundleId;   // empty when unknown
    QString bundlePath; // empty when unknown
};

// Who a process acts for, as the user knows it: the application it belongs to and the
// program it runs. Every part is missing when it cannot be found.
struct ProcessOwner {
    std::optional<QString> appId;       // identity of the owning application (rule keys)
    std::optional<QString> appName;     // its name as shown
    std::optional<QString> processId;   // identity of the program the process runs
    std::optional<QString> processName; // its name as shown
    QStringList aliases; // every name the owning application goes by, for lists of apps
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
    // Who `pid` acts for, with names shown in `language` ("ko", "en") where the application
    // has them. This default walks up the parent chain (the process and at most nine
    // ancestors) to the nearest running application with a bundle identifier; the process
    // part is the kernel's name of the process.
    virtual ProcessOwner owner(int32_t pid, const QString& language) const;
    // The same, told from `windows` (the on-screen list as the caller just read it) where the
    // answer depends on which processes have windows, so the list is not read once more.
    virtual ProcessOwner owner(int32_t pid, const QString& language,
                               const std::vector<WindowInfo>& windows) const;
    // Whether the process runs a Chromium-family application (whose accessibility tree is
    // built only on request); nullopt when this backend cannot tell from the process, so the
    // caller looks into the application's bundle.
    virtual std::optional<bool> chromiumFamily(int32_t pid) const;
};

inline Workspace& workspace() {
    return Installed<Workspace>::get();
}

} // namespace lark::platform
