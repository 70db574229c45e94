#pragma once
// The real desktop on X11: the window list, delivery of synthetic events to one window, the
// real pointer and the running applications, over a connection of the program's own (not
// the toolkit's), so that what it sends can later be told from everybody else's input.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/Events.h"
#include "platform/host/x11/X11ClientQueue.h"
#include "platform/Pointer.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

class QSocketNotifier;
typedef struct xcb_connection_t xcb_connection_t;

namespace lark::host {

class X11Connection;

// Follows the root's children beside the window list, from the reports the list's own
// connection receives. The server writes every report once to each connection that watches
// the root, and wakes it: at each move of a cursor's window that is one write and one wake-up
// more per watcher, so the watchers share one connection and one reader.
class X11RootWatcher {
public:
    virtual ~X11RootWatcher() = default;
    // Every report the connection reads (an xcb_generic_event_t), those about the root's
    // children with the root as their `event`. Called with the desktop's lock held on
    // whichever thread takes the reports in: note what matters and return at once.
    virtual void report(const void* event) = 0;
};
class X11FocusGuard;
class X11TextTyper;
class X11Delivery;

// One top-level window as the list sees it, with what the backend needs beyond WindowInfo.
struct X11Window {
    platform::WindowInfo info;
    uint32_t client = 0; // the application's window (the number the engine uses)
    uint32_t frame = 0;  // the child of the root that holds it (the client itself, unframed)
    bool overrideRedirect = false;
};

class X11Desktop final : public platform::WindowList,
                         public platform::Events,
                         public platform::Pointer,
                         public platform::Workspace {
public:
    // Connects to `display` (null: $DISPLAY). Null when no X server answers.
    static std::unique_ptr<X11Desktop> open(const char* display = nullptr);
    ~X11Desktop() override;

    // --- WindowList
    std::optional<std::vector<platform::WindowInfo>> onScreenWindows() const override;
    std::optional<std::vector<platform::WindowInfo>>
    windowIncluding(uint32_t number) const override;
    // The list with the frames and clients, front to back. Kept from the server's reports of
    // what changed and read again only when something it holds did; what the server did
    // before the call is always in it.
    std::optional<std::vector<X11Window>> windows() const;
    // How many times the list was read from the server whole.
    int64_t wholeReads() const { return reads_; }
    // In a Wayland session the list holds only the X11 windows XWayland shows: native
    // Wayland windows are not in it, and a point where it sees none is a native window or the
    // bare desktop, which X11 input never reaches.
    void setWaylandSession(bool wayland) { waylandSession_ = wayland; }
    platform::Reach reach(bool windowSeen) const override;
    void beginLookAhead() override;
    void endLookAhead() override;

    // --- Events
    std::optional<platform::Event> createMouse(platform::SourceState source,
                                               platform::EventType type, Point location,
                                               int button) override;
    std::optional<platform::Event> createKey(platform::SourceState source, uint16_t keyCode,
                                             bool down) override;
    std::optional<platform::Event> createScroll(platform::SourceState source,
                                                platform::ScrollUnit unit, int wheelCount,
                                                int32_t wheel1, int32_t wheel2,
                                                int32_t wheel3) override;
    bool hasWindowLocationSetter() const override { return true; }
    void setWindowLocation(platform::Event& event, Point windowLocation) override;
    // Sends the event to the window in its field 51 (the target's client window): pointer
    // events to the deepest window under the event's point inside it, keys to the window
    // itself. Events without a window of `pid` are dropped.
    void postToPid(int32_t pid, const platform::Event& event) override;
    // GTK takes no posted pointer events at all: a process with GTK loaded is asked of
    // accessibility instead. Read from the process's mapped libraries, once per process.
    bool ignoresPostedClicks(int32_t pid) const override;
    // Qt and GTK take their wheels from the input extension only, never as sent button 4-7
    // presses (Qt takes sent clicks all the same).
    bool ignoresPostedWheels(int32_t pid) const override;
    // A press into another program's window and typed text are delivered on a thread of
    // their own (X11Delivery); these follow them.
    uint64_t deliveryMark() const override;
    void whenDelivered(uint64_t mark, std::function<void()> done) override;
    bool arrived(uint64_t since, uint64_t mark) const override;

    // --- Pointer
    Point location() const override;
    double doubleClickInterval() const override;

    // --- Workspace
    int32_t ownPid() const override;
    std::optional<int32_t> frontmostPid() const override;
    std::vector<platform::RunningApp> runningApplications() const override;

    // The X keycode for a Mac virtual key code, by key position (0 when there is none).
    static uint8_t keycodeFor(uint16_t macKeyCode);
    // The X modifier state for the engine's flag bits.
    static uint16_t stateFor(uint64_t flags);

    // Our own connection's client id base: requests carrying it are ours.
    uint32_t clientBase() const;
    // Waits until what was posted has gone out and the server has handled everything sent
    // so far (one round trip).
    void sync() const;

    // Hands every report from now on to `watcher` as well (null: to none). The watcher may
    // make requests of its own on connection(), never read its events, and after a reply it
    // waited for calls takeReports(): reports read in meanwhile no longer wake the reader.
    void setRootWatcher(X11RootWatcher* watcher);
    void takeReports();
    xcb_connection_t* connection() const;
    uint32_t root() const;

    // The file that lists the keycodes bound for typing right now. Keycodes an earlier run
    // left bound there (it was killed) are given back at once; the number given back.
    int useKeyLedger(const QString& path);

private:
    explicit X11Desktop(std::unique_ptr<X11Connection> connection);
    std::optional<std::vector<X11Window>> readWindows() const;
    // Until the server has handled everything sent so far on the connection.
    void roundTrip() const;
    // Until the server has answered request `sequence` (already sent).
    void await(unsigned sequence) const;
    // Takes what the server reported into the kept list; `mend` lets a plain move be
    // followed in place, otherwise anything the list holds marks it for reading again.
    void absorbEvents() const;
    void absorb(const void* event, bool mend) const; // an xcb_generic_event_t
    X11RootWatcher* watcher_ = nullptr;              // under cacheMutex_
    std::unique_ptr<X11Connection> x_;
    // A window beside the root that is in the kept list: its size, the window just below it
    // and its application window's offset from it, for following its moves.
    struct Placed {
        int index = -1;
        uint16_t width = 0, height = 0;
        uint32_t below = 0;
        double clientDx = 0, clientDy = 0;
    };
    mutable std::mutex cacheMutex_;
    mutable std::optional<std::vector<X11Window>> cache_;
    mutable bool dirty_ = true;
    mutable std::map<uint32_t, Placed> placed_;
    mutable int64_t reads_ = 0;
    // The round trip a look-ahead started, and the thread whose look-ups may take it.
    struct Ahead {
        unsigned sequence = 0;
        std::thread::id thread;
    };
    mutable std::optional<Ahead> ahead_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Used on the delivery thread only.
    std::unique_ptr<X11TextTyper> typer_; // made on the first text typed
    std::unique_ptr<X11FocusGuard> guard_;
    X11ClientQueue clientQueue_;
    // Whether a window that answers no ping has taken in what was sent to it (see
    // X11FocusGuard::Taken), for process `pid`.
    std::function<std::optional<bool>()> taken(int32_t pid);
    // Returns once `target` (of process `pid`) has handled what was sent to it (true), or
    // kTypedCatchUpMs have passed or the desktop is ending (false).
    bool settle(uint32_t target, int32_t pid);
    // How long typing waits for a window to handle the keys typed so far before their
    // keycodes may be bound anew: a loaded machine holds a program that redraws a long text
    // for every key well beyond the wait for a click.
    static constexpr int kTypedCatchUpMs = 20000;
    // That wait is asked in spells this long, so that the end of the program never waits
    // out the whole of it for a stopped window.
    static constexpr int kCatchUpSpellMs = 1000;
    // Set as the desktop ends: a window still behind is waited for no more.
    std::atomic<bool> ending_{false};
    // The window whose typing stopped because it fell behind, and the mark of the last job
    // queued by then: the rest of that text (queued with it) is dropped rather than typed
    // after the gap. Used on the delivery thread only.
    struct Cut {
        uint32_t window = 0;
        uint64_t through = 0;
    };
    std::optional<Cut> cut_;
    // Borrowed keycodes are being given back (typing paused). Delivery thread only.
    bool restoring_ = false;
    // Since when the keycodes wait to go back for a window still behind (a stopped program):
    // they stay bound while it may yet come back, up to kTypedCatchUpMs, or it would read
    // the keymap without them and lose characters in the middle of what it shows. Delivery
    // thread only.
    std::optional<std::chrono::steady_clock::time_point> behindSince_;
    std::unique_ptr<X11Delivery> delivery_;
    // The marks of the latest presses that were not seen taken in (see arrived()).
    void lost(uint64_t mark);
    mutable std::mutex lostMutex_;
    std::deque<uint64_t> lost_;
    QString keyLedger_;
    // The toolkit a process draws its windows with, read from its mapped libraries once
    // per process: pid -> (its start time, the toolkit).
    enum class Toolkit { other, gtk, qt };
    Toolkit toolkitOf(int32_t pid) const;
    mutable std::map<int32_t, std::pair<QByteArray, Toolkit>> toolkits_;
    bool waylandSession_ = false;
};

} // namespace lark::host
