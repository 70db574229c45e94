#pragma once
// Which application a process belongs to on Linux, where no bundle says so: the desktop file
// the session started it from (a systemd user scope, a Flatpak, a Snap), else the program it
// runs (for an interpreter, the script), and the nearest process up the parent chain that
// stands for an application. Reads /proc in the host; tests give fixtures.
#include <cstdint>
#include <map>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/Workspace.h"

namespace lark::host {

// What is read of one process.
struct ProcessFacts {
    int32_t parentPid = 0;
    QString kernelName;           // /proc/PID/comm
    QString executable;           // where /proc/PID/exe points; empty when unreadable
    QStringList arguments;        // the command line, the program's own name first
    QString workingDirectory;     // where /proc/PID/cwd points
    QByteArray cgroup;            // /proc/PID/cgroup
    QByteArray flatpakInfo;       // /.flatpak-info as the process sees it; empty outside one
    QStringList besideExecutable; // the names in the executable's folder
};

class ProcessSource {
public:
    virtual ~ProcessSource() = default;
    // nullopt when the process does not exist (any more) or cannot be read.
    virtual std::optional<ProcessFacts> facts(int32_t pid) const = 0;
    // `path` made absolute against `base` (the process's working folder) with its links
    // resolved where the file can be found.
    virtual QString resolve(const QString& base, const QString& path) const = 0;
    // The names in the folder of the process's executable, as the process sees it.
    virtual QStringList besideExecutable(int32_t pid, const QString& executable) const = 0;
};

// The real /proc.
class ProcSource final : public ProcessSource {
public:
    std::optional<ProcessFacts> facts(int32_t pid) const override;
    QString resolve(const QString& base, const QString& path) const override;
    QStringList besideExecutable(int32_t pid, const QString& executable) const override;
};

// Names of desktop files by their id, as the desktop's menus show them.
class DesktopNames {
public:
    virtual ~DesktopNames() = default;
    // The Name of "<id>.desktop" in `language` where the file has one, else its plain Name;
    // nullopt when no such file is found.
    virtual std::optional<QString> name(const QString& id, const QString& language) const = 0;
};

// Desktop files in the XDG data folders, the Flatpak exports and the Snap folder.
class XdgDesktopNames final : public DesktopNames {
public:
    XdgDesktopNames();
    explicit XdgDesktopNames(QStringList folders) : folders_(std::move(folders)) {}
    std::optional<QString> name(const QString& id, const QString& language) const override;

private:
    QStringList folders_;
};

// The desktop-file id a unit of the user's systemd instance names ("app-<launcher>-<id>-
// <random>.scope", "app-<id>@<random>.service", "snap.<snap>.<app>-<random>.scope"), from
// the innermost unit in a /proc/PID/cgroup text; nullopt when none names one.
std::optional<QString> desktopIdFromCgroup(const QByteArray& cgroup);
// The application id of a /.flatpak-info text.
std::optional<QString> desktopIdFromFlatpakInfo(const QByteArray& info);
// Whether the files beside an executable are Chromium's runtime (Chromium, Chrome, Edge,
// Brave, Vivaldi, Electron applications all ship them).
bool chromiumRuntime(const QStringList& besideExecutable);

// What a process runs: for an interpreter the script (or module, or class), else the
// executable.
struct Program {
    QString id;   // absolute path, or "<interpreter> -m <module>" and the like
    QString name; // shown: the base name of the script or executable
    bool script = false;
};
Program programOf(const ProcessFacts& facts, const ProcessSource& source);

class IdentityResolver {
public:
    IdentityResolver(const ProcessSource& source, const DesktopNames& desktop)
        : source_(source), desktop_(desktop) {}
    // `windowClasses`: the class of a mapped window of each process that has one.
    platform::ProcessOwner owner(int32_t pid, const std::map<int32_t, QString>& windowClasses,
                                 const QString& language) const;
    bool chromiumFamily(int32_t pid) const;

private:
    const ProcessSource& source_;
    const DesktopNames& desktop_;
};

} // namespace lark::host
