#pragma once
#include <QByteArray>
#include <QString>

namespace lark {

// Starts the program at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop.
struct LoginItem {
    // The numbers are those of the status as it is logged. requiresApproval: the entry is
    // there but the user switched it off in the desktop's start-up settings (Hidden=true or
    // X-GNOME-Autostart-enabled=false); only the user turns it on again, there.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    static constexpr const char* kAgentName = "team.quenrol.larkspindle.agent";

    // Writes the entry (enabled) or removes it, even when the state is already the one
    // asked for, and logs the resulting status. False, with the error logged, on failure.
    // An entry the user switched off is left as it is: turning it on is refused (false),
    // turning it off has nothing to do (true).
    static bool set(bool enabled);

    // enabled while the entry exists and is switched on, requiresApproval while it exists
    // switched off, notRegistered without it.
    static Status status();

    // The file of the entry.
    static QString entryPath();

    // The entry's text for a program at `executable`, quoted for the Exec key.
    static QByteArray entryText(const QString& executable);
};

} // namespace lark
