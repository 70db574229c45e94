#pragma once
#include <QString>

namespace lark {

// The places where the user grants the engine's permissions.
struct Permissions {
    static constexpr const char* kAccessibility = "Privacy_Accessibility";
    static constexpr const char* kInputMonitoring = "Privacy_ListenEvent";
    static constexpr const char* kScreenRecording = "Privacy_ScreenCapture";

    // Opens the settings pane of that permission. This desktop has no such panes: the
    // request is logged and nothing opens.
    static void open(const QString& anchor);
};

} // namespace lark
