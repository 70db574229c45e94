#pragma once
#include <QByteArray>
#include <QString>

namespace lark {

// The program's desktop entry, which tells the desktop that "larkspindle:" addresses open
// with this program: $XDG_DATA_HOME/applications/team.quenrol.larkspindle.desktop, and the
// default handler of x-scheme-handler/larkspindle in $XDG_CONFIG_HOME/mimeapps.list. The
// desktop then starts a second copy with the address, which hands it to the running one.
struct UrlScheme {
    static constexpr const char* kDesktopId = "team.quenrol.larkspindle.desktop";
    static constexpr const char* kMimeType = "x-scheme-handler/larkspindle";

    static QString entryPath();
    static QString mimeAppsPath();

    // The entry's text for a program at `executable`, shown in the menu with the image at
    // `icon` (a file: the folder copy has no icon in the desktop's theme) under Utilities
    // and Accessibility, as the package's entry is.
    static QByteArray entryText(const QString& executable, const QString& icon);

    // `mimeApps` with our entry as the default handler of the scheme, added to the
    // "[Default Applications]" group (made when missing). A default the user already chose
    // for the scheme is kept: the text comes back unchanged.
    static QByteArray withDefaultHandler(const QByteArray& mimeApps);

    // Writes the entry (only when its text differs) and the default handler (only when none
    // is set). False, with the error logged, when a file cannot be written.
    static bool registerHandler(const QString& executable, const QString& icon);
};

} // namespace lark
