#pragma once
// What the monitor page shows, copied from the engine at one moment: the displays, the real
// pointer and who holds it, the gate, the user's and the automation cursors with the windows
// they act on, the recent AI activity and the ordinary windows on screen. The snapshot holds
// copies only, so the page and its map never touch an engine object.
//
// Building one is split in two: `readMonitorFacts` copies what the engine and the desktop
// report (each lock taken only for its copy), and `buildMonitorSnapshot` turns those facts
// into the snapshot without asking anything else, so every rule can be checked from a table
// of facts. Main thread only.
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>

#include "core/EngineBridge.h"
#include "engine/delivery/Target.h"
#include "engine/gate/AgentGate.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "platform/Geometry.h"
#include "platform/WindowList.h"
#include "remote/AutoRole.h"

namespace lark {

struct MonitorSnapshot {
    struct Display {
        QString id; // the display's uuid, as a pinned cursor stores it
        QString label;
        Rect rect;
        bool main = false;
        QString pixels; // "2880×1800"
        friend bool operator==(const Display&, const Display&) = default;
    };
    struct Win {
        QString app;
        QString title;
        Rect rect;
        QString display; // label of the display holding the centre; empty: none
        friend bool operator==(const Win&, const Win&) = default;
    };
    struct Mine {
        QString id;
        QString name;
        QColor color;
        Point pos;
        int64_t skinID = 1;
        bool active = false;
        std::optional<Win> target;
        friend bool operator==(const Mine&, const Mine&) = default;
    };
    struct Activity {
        int id = 0;    // position in the log, 0 for the newest
        double at = 0; // wall clock, seconds since 1970
        QString text;
        bool blocked = false;
        friend bool operator==(const Activity&, const Activity&) = default;
    };

    static constexpr const char* kOwnerAI = "AI";
    static constexpr const char* kOwnerHuman = "사람";
    static constexpr const char* kOwnerIdle = "쉬는 중";
    // An input younger than this holds the pointer.
    static constexpr double kRecentSeconds = 3.0;
    static constexpr size_t kLogLines = 30;

    std::vector<Display> displays;
    Point realCursor;
    QString owner = QString::fromUtf8(kOwnerIdle);
    std::optional<QString> agentName;
    std::optional<Win> agentWindow;
    std::optional<QString> agentLast;
    std::optional<double> agentAt; // wall clock
    QString gate;
    bool summoned = false;
    std::vector<Mine> mine;
    std::vector<Mine> autos;
    std::map<QString, QString> autoRanks;
    bool autoPaused = false;
    std::vector<Activity> log;
    bool titlesHidden = false;
    std::vector<Win> windows; // back to front

    friend bool operator==(const MonitorSnapshot&, const MonitorSnapshot&) = default;
};

// Everything a snapshot is made from, as the engine and the desktop reported it.
struct MonitorFacts {
    struct Display {
        Screens::Display display;
        bool main = false;
        std::optional<Size> pixels; // none: no display mode could be read
    };
    struct Cursor {
        QString id;
        QString name;
        QColor color;
        Point pos;
        std::optional<int64_t> skinID;
        std::optional<Target> target;
    };

    std::vector<Display> displays; // in the order of the display list
    std::vector<EngineBridge::DisplayOption> options;
    Point realCursor;
    bool summoned = false;
    std::vector<InputTap::AgentEvent> agentEvents; // oldest first
    // Wall clock; -infinity before the person's first pointer use.
    double humanPointerAt = -std::numeric_limits<double>::infinity();
    double now = 0; // wall clock
    AgentGate::Policy policy = AgentGate::Policy::ask;
    bool gatePending = false;
    std::vector<Cursor> locals;
    int activeIndex = 0;
    std::vector<AutoRole> roles;
    std::map<QString, Cursor> cursors; // the registry's cursors by id
    bool autoPaused = false;
    std::vector<AutoEvent> deskEvents; // oldest first
    bool captureAllowed = true;
    std::optional<std::vector<platform::WindowInfo>> windows; // front to back
    // The frontmost ordinary window under a point.
    std::function<std::optional<Target>(Point)> windowAt;
    // The name shown for a process.
    std::function<QString(int32_t)> processName;
    // The interface-language text of one of the tap's input words ("클릭", "막힘"); none keeps
    // the Korean word.
    std::function<QString(const QString&)> word;
};

MonitorSnapshot buildMonitorSnapshot(const MonitorFacts& facts);

// The facts of the running program; none before the delegate exists.
std::optional<MonitorFacts> readMonitorFacts();

// A fresh snapshot of the running program; the empty snapshot before the delegate exists.
MonitorSnapshot monitorSnapshot();

} // namespace lark
