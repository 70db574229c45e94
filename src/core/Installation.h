#pragma once
#include <QString>

namespace lark {

// How the running copy of the program was put on this computer, which decides what it may
// change about itself: whether it can put itself in the user's autostart, whether it tells
// the desktop about its addresses itself, and whether the self-updater may replace it.
enum class InstallKind {
    // A build tree, or an executable without its installed files around it: it registers
    // nothing and is never replaced.
    notInstalled,
    // The self-contained folder the updater installs and replaces: the executable beside its
    // resource bundle.
    folder,
    // An install into a prefix (bin/ and share/larkspindle/), whose desktop entry is installed
    // beside it; whoever installed it updates it.
    system,
    // The same, made for a package manager (the .deb), which updates it.
    package,
};

struct Installation {
    // The kind of the copy whose executable lies in `executableFolder`.
    static InstallKind kindOf(const QString& executableFolder);
    // The running program's, found once.
    static InstallKind current();

    // The name of the program's executable in an install folder.
    static constexpr const char* kExecutable = "larkspindle";
    // An install folder: the executable, its bundle and the bundle's info file with a version.
    // Empty when `folder` is not one; otherwise the version it holds.
    static QString folderVersion(const QString& folder);
};

} // namespace lark
