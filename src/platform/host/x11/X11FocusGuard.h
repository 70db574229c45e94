#pragma once
// Keeps the user's keyboard focus and input where they are while a press is posted to
// another program's window. Toolkits answer a press in ways that take them: Qt asks the
// window manager to activate its window on any press that reaches a window that is not its
// focus window, and a press that opens a pop-up menu grabs the keyboard and the pointer.
// So around each posted press: a Qt window is first told it has the focus (only Qt hears
// it), so it asks for no activation; the user's keyboard, and for presses that may open a
// menu the pointer, are held back (grabbed in synchronous mode: what they do waits in the
// server, nothing is lost), so a pop-up menu the press opens gets no grab; the target
// is pinged to learn when it has handled the press (more than once: a toolkit may answer a
// ping before it has delivered what came before it); an activation it took all the same is
// given back to the user's window; then the held input goes on to where it belongs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct xcb_connection_t xcb_connection_t;

namespace lark::host {

class X11FocusGuard {
public:
    // Its own connection to `display` (null: $DISPLAY). Null when no X server answers.
    static std::unique_ptr<X11FocusGuard> open(const char* display = nullptr);
    ~X11FocusGuard();
    X11FocusGuard(const X11FocusGuard&) = delete;
    X11FocusGuard& operator=(const X11FocusGuard&) = delete;

    // What happened around one press.
    struct Outcome {
        bool held = false;     // the user's keyboard (and maybe pointer) was held back meanwhile
        bool answered = false; // the target answered the pings after the press
        bool restored = false; // the target took the activation and it was given back
    };

    // Runs `post`, which must send the press to `target` (a top-level client window) and,
    // when `ping` is not empty, send those 32 bytes to `target` with an empty event mask
    // after it, over the same connection, and flush. Returns once the target has handled
    // the press (or a short wait has passed) and the user's window is active again. `lend`:
    // tell the target first that it has the focus (a Qt window); `holdPointer`: hold the
    // pointer back too (a press that may open a menu).
    // `taken` stands in for the answer of a target that cannot be pinged: whether it has
    // taken in what was sent to it (nullopt: that cannot be told, and the press is given
    // kUnpingedMs).
    using Post = std::function<void(const char* ping)>;
    using Taken = std::function<std::optional<bool>()>;
    Outcome around(uint32_t target, bool lend, bool holdPointer, const Post& post,
                   const Taken& taken = {});

    // Returns once `target` has handled everything sent to it so far, or `timeoutMs` has
    // passed (false). `send` must send the 32 bytes of a ping to `target` with an empty event
    // mask on the connection the rest went by, and flush; a target that cannot be pinged is
    // asked of `taken` instead, for up to `timeoutMs` too.
    bool handled(uint32_t target, const Post& send, const Taken& taken, int timeoutMs);

    // How long the target may take to answer before the user's input goes on regardless
    // (short of a double click's interval: the next press waits for this one).
    static constexpr int kAnswerMs = 150;
    // A target that cannot be pinged and whose intake cannot be seen: how long its press is
    // given.
    static constexpr int kUnpingedMs = 60;
    // A target that cannot be pinged: how long it may take to take a press in.
    static constexpr int kTakenMs = 150;
    // How long a window typed into may take to catch up before keycodes its keys were typed
    // on are bound anew (past it, the window is taken for hung).
    static constexpr int kSettleMs = 2000;
    // A window typed into that cannot be pinged: how many times in a row, this far apart, it
    // must show it has taken in what was sent before it counts as caught up.
    static constexpr int kSettledTimes = 4;
    static constexpr long kSettledPauseUs = 1000;
    // How long the window manager may take to carry out an activation.
    static constexpr int kActivationMs = 300;
    // A window told it has the focus is not told again for this long (a double click's
    // second press must not wait for it).
    static constexpr int kLentMs = 3000;

private:
    struct Impl;
    explicit X11FocusGuard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace lark::host
