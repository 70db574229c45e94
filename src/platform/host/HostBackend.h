#pragma once
// The Linux host: what Linux really has (XDG folders, files, QScreen, /proc), and
// "unavailable" for the rest (no window list, events go nowhere). Installed once, at
// start-up, for the life of the program. Needs a QGuiApplication for the display list.
#include <cstdint>
#include <memory>

#include <QStringList>

namespace lark::host {

class HostBackend {
public:
    HostBackend();
    ~HostBackend();
    HostBackend(const HostBackend&) = delete;
    HostBackend& operator=(const HostBackend&) = delete;

    // What went wrong while setting up (a user-defaults file that had to be moved aside),
    // one sentence each, for the log.
    QStringList startupProblems() const;
    // Which session the program runs in and what it cannot reach there, for the log.
    QString sessionLine() const;
    // True when the X11 desktop serves windows, delivery, the pointer and the keyboard.
    bool realDesktop() const;
    // On the X11 desktop, serves the event tap from the X server: keys held with `holdFlags`
    // are the hot keys, and events carrying `ownTag` are the program's own. False (the tap
    // stays unavailable) elsewhere or when the server lacks what it needs.
    bool startX11Tap(uint64_t holdFlags, int64_t ownTag);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace lark::host
