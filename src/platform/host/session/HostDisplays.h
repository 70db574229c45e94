#pragma once
// The displays of the Linux host, as QScreen reports them, each with an identity that stays
// with the monitor: a cursor pinned to a monitor finds it again after another one is
// unplugged, whatever position the screens now have in Qt's list.
#include <vector>

#include <QString>

#include "platform/Displays.h"

namespace lark::host {

// What the windowing system tells about one connected monitor.
struct MonitorFacts {
    QString connector; // the output it is plugged into ("HDMI-1", "DP-2"); may be empty
    QString serial;    // the monitor's serial number; often empty
    QString model;     // for its name
    Rect bounds;       // global top-left coordinates
};

// The displays for these monitors, in the same order. The uuid is derived from the
// connector name and, where there is one, the serial number, so it is the same for the
// same monitor on the same connector in every run; no two monitors share one (a key seen
// twice is told apart by its order). The id is taken from the uuid, so it stays too.
std::vector<platform::DisplayInfo> identifyDisplays(const std::vector<MonitorFacts>& monitors);

// The names shown for the displays above: the model, or the connector when there is none.
std::vector<platform::ScreenInfo> nameDisplays(const std::vector<MonitorFacts>& monitors);

class ScreenDisplays final : public platform::Displays {
public:
    std::vector<platform::DisplayInfo> activeDisplays() const override;
    std::vector<platform::ScreenInfo> screens() const override;
};

} // namespace lark::host
