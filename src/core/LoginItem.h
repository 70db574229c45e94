#pragma once
#include <optional>

#include <QByteArray>
#include <QString>

#include "core/Installation.h"

namespace lark {

// Starts the program at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop.
struct LoginItem {
    // The numbers are those of the status as it is logged. requiresApproval: the entry is
    // there but the user switched it off in the desktop's start-up settings (Hidden=true or
    // X-GNOME-Autostart-enabled=false); only the user turns it on again, there. notFound: the
    // entry is there and on, but the program it starts is not (a folder copy moved, a package
    // purged), so nothing starts at login.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    static constexpr const char* kAgentName = "team.quenrol.larkspindle.agent";

    // Writes the entry (enabled) or removes it, even when the state is already the one
    // asked for, and logs the resulting status. False, with the error logged, on failure.
    // An entry the user switched off is left as it is: turning it on is refused (false),
    // turning it off has nothing to do (true).
    static bool set(bool enabled);

    // enabled while the entry exists, is switched on and starts a program that is there;
    // requiresApproval while it exists switched off; notFound while it is on but its program
    // is gone; notRegistered without it.
    static Status status();

    // Why a copy installed as `kind` may not change the user's autostart (a text key), or
    // nothing when it may. The settings, the setup guide and "--login" all ask this.
    static std::optional<QString> unavailableFor(InstallKind kind);

    // The file of the entry.
    static QString entryPath();

    // The entry's text for a program at `executable`, quoted for the Exec key.
    static QByteArray entryText(const QString& executable);
};

} // namespace lark
