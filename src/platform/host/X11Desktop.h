#pragma once
// The real desktop on X11: the window list, delivery of synthetic events to one window, the
// real pointer and the running applications, over a connection of the program's own (not
// the toolkit's), so that what it sends can later be told from everybody else's input.
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "platform/Events.h"
#include "platform/Pointer.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

namespace lark::host {

class X11Connection;
class X11TextTyper;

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
    // The list with the frames and clients, front to back.
    std::optional<std::vector<X11Window>> windows() const;
    // In a Wayland session the list holds only the X11 windows XWayland shows: native
    // Wayland windows are not in it, and a point where it sees none is a native window or the
    // bare desktop, which X11 input never reaches.
    void setWaylandSession(bool wayland) { waylandSession_ = wayland; }
    platform::Reach reach(bool windowSeen) const override;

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
    // Waits until the server has handled everything sent so far (one round trip).
    void sync() const;

private:
    explicit X11Desktop(std::unique_ptr<X11Connection> connection);
    std::unique_ptr<X11Connection> x_;
    std::unique_ptr<X11TextTyper> typer_; // made on the first text typed
    bool waylandSession_ = false;
};

} // namespace lark::host
