#pragma once
#include <QByteArray>
#include <QString>

namespace lark {

// Starts the program at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/team.quenrol.larkspindle.agent.desktop.
struct LoginItem {
    // The numbers are those of the status as it is logged.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    static constexpr const char* kAgentName = "team.quenrol.larkspindle.agent";

    // Writes the entry (enabled) or removes it, even when the state is already the one
    // asked for, and logs the resulting status. False, with the error logged, on failure.
    static bool set(bool enabled);

    // enabled while the entry exists and is not hidden, notRegistered otherwise.
    static Status status();

    // The file of the entry.
    static QString entryPath();

    // The entry's text for a program at `executable`, quoted for the Exec key.
    static QByteArray entryText(const QString& executable);
};

} // namespace lark
