#pragma once
// The simulated desktop: every platform interface in memory, installed for as long as the
// object lives. A test states the desktop, acts, advances the virtual clock and reads
// what arrived where. Not copyable; one at a time.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QJsonValue>
#include <QTemporaryDir>

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Displays.h"
#include "platform/Events.h"
#include "platform/JsonDefaults.h"
#include "platform/Keyboard.h"
#include "platform/MainQueue.h"
#include "platform/Paths.h"
#include "platform/Pointer.h"
#include "platform/Processes.h"
#include "platform/Session.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimHid.h"
#include "platform/sim/SimKeyFocus.h"
#include "platform/sim/SimNetInterfaces.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreenDetails.h"
#include "platform/sim/SimTap.h"
#include "platform/Sleeper.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

namespace lark::sim {

using platform::DisplayInfo;
using platform::Event;
using platform::EventType;
using platform::WindowInfo;

struct DisplaySpec {
    uint32_t id = 1;
    Rect bounds;
    QString uuid; // empty: the system gives none
    QString name; // empty: no screen carries a name for this display
};

struct WindowSpec {
    uint32_t wid = 0;
    int64_t layer = 0;
    Rect bounds;
    QString title;
    std::optional<double> alpha = 1.0;
};

class SimDesktop {
public:
    SimDesktop();
    ~SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // The one desktop alive now, or null.
    static SimDesktop* current();

    // --- time and the main queue
    // Advances the virtual clock by `seconds`, running every piece of main-queue work that
    // falls due, in due order, with the clock set to its due time while it runs.
    void advance(double seconds);
    // Runs the work that is due now (and the work it posts for now), without moving time.
    void drain() { advance(0); }
    double uptime() const;
    double now() const;
    void setNow(double secondsSince1970);
    size_t pendingWork() const;

    // --- displays
    void addDisplay(const DisplaySpec& display);
    void setDisplays(const std::vector<DisplaySpec>& displays);

    // --- processes and windows (list order is front to back)
    void addProcess(int32_t pid, const QString& name, const QString& bundleId = {},
                    const QString& bundlePath = {});
    void removeProcess(int32_t pid);
    // What the kernel tells of a process. Unless set: the command name is the process's
    // name, the parent is 1, and the start time grows with every addProcess, so that a pid
    // removed and added again is a new process.
    void setProcessParent(int32_t pid, int32_t parentPid);
    void setProcessCommand(int32_t pid, const QString& command);
    void setProcessStartTime(int32_t pid, uint64_t startTime);
    // Adds a window behind every window already there.
    void addWindow(int32_t pid, const WindowSpec& window);
    // Adds a window in front of every window already there.
    void addWindowInFront(int32_t pid, const WindowSpec& window);
    // Adds a raw entry, fields as given (for malformed entries).
    void addRawWindow(const WindowInfo& entry);
    void removeWindow(uint32_t wid);
    void setWindowBounds(uint32_t wid, const Rect& bounds);
    void setWindowListAvailable(bool available);
    // The session (none unless set): through XWayland the list holds only X11 windows, so a
    // point where it shows none cannot be reached; without XWayland nothing can.
    void setSession(platform::SessionKind kind);
    int windowListFetches() const;
    std::vector<WindowInfo> windows() const;

    // --- events
    std::vector<Event> inbox(int32_t pid) const;
    // Every posted event in posting order with its receiving pid.
    std::vector<std::pair<int32_t, Event>> posted() const;
    void clearInboxes();
    void setEventCreationFails(bool fails);
    void setWindowLocationSetter(bool present);
    // The process's toolkit takes no posted pointer events (they still land in its inbox).
    void setIgnoresPostedClicks(int32_t pid, bool ignores);
    // Its toolkit takes no posted wheel events (they still land in its inbox).
    void setIgnoresPostedWheels(int32_t pid, bool ignores);

    // --- workspace
    int32_t ownPid() const;
    void setOwnPid(int32_t pid);
    void setFrontmost(std::optional<int32_t> pid);

    // --- folders and preferences
    QString dataHome() const;
    QString configHome() const;
    platform::JsonDefaults& userDefaults();
    void setForeignPref(const QString& suite, const QString& key, const QJsonValue& value);

    // --- the real pointer (never moved by the engine) and pointer settings
    Point realPointer() const;
    void setRealPointer(Point p);
    void setDoubleClickInterval(double seconds); // 0.5 s unless set

    // --- accessibility trees and the key-focus door
    SimAccessibility& accessibility();
    SimKeyFocus& keyFocus();

    // --- the general pasteboard, and synchronous waits (they move the virtual clock)
    SimPasteboard& pasteboard();
    int sleeps() const;

    // --- keyboard (starts on the US layout, platform::kUsInputSource)
    // Selects an input source by id, e.g. platform::kKorean2SetInputSource; the keys still
    // translate through the US layout beneath it.
    void setInputSource(const QString& id);
    // An input method in use (as a Linux desktop reports one), or none: the input source
    // above decides again. Tells the keyboard's listener at once.
    void setInputMethod(std::optional<platform::InputSource> method);
    // false: the layout cannot be read and every translation fails.
    void setKeyboardLayoutReadable(bool readable);

    // --- pointing devices (none attached at first)
    SimHid& hid();

    // --- the event tap, attaching the real pointer, modifier state and secure input
    SimTap& tap();

    // --- network interfaces (a loopback and "eth0" 192.168.1.20 unless scripted)
    SimNetInterfaces& netInterfaces();

    // --- screen recording (not granted unless set)
    SimScreenCapture& screenCapture();

    // --- the main display, display modes and desktop pictures
    SimScreenDetails& screenDetails();

    struct State; // shared with the interface implementations

private:
    std::unique_ptr<State> state_;
};

} // namespace lark::sim
