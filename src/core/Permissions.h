#pragma once
#include <QString>

namespace lark {

// What the engine needs of the desktop, and how the user gives it on Linux. The anchors name
// the three needs wherever the interface refers to them.
struct Permissions {
    static constexpr const char* kAccessibility = "Privacy_Accessibility";
    static constexpr const char* kInputMonitoring = "Privacy_ListenEvent";
    static constexpr const char* kScreenRecording = "Privacy_ScreenCapture";

    // The command that lets this account read /dev/input's event devices; a new login is
    // needed before it counts.
    static constexpr const char* kInputGroupCommand = "sudo usermod -aG input $USER";
    // The same through a udev rule, for a system where the group is not wanted.
    static constexpr const char* kInputUdevRule =
        "KERNEL==\"event*\", SUBSYSTEM==\"input\", TAG+=\"uaccess\"";

    // Switches the session's accessibility on (org.a11y.Status.IsEnabled on the session bus),
    // which makes the accessibility bus start and programs join it. False when the session
    // bus or its accessibility service does not answer.
    static bool switchOnAccessibility();

    // Acts on the need named by `anchor`: accessibility is switched on; the others have
    // nothing a program can switch, so the request is only logged.
    static void open(const QString& anchor);
};

} // namespace lark
