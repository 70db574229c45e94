#pragma once
// The session's input on X11, for the event tap. X has no tap at the head of the stream, so
// each kind of input comes from where X shows it, and a verdict takes effect where X lets a
// client hold input back:
// - keys: a synchronous passive grab of every key but the modifier keys with the hold
//   modifiers (Shift, Caps Lock and Num Lock on top of each), and, while a mode that takes
//   plain keys is on, with no modifier and with Control, Alt or Super alone: such a key
//   waits for the verdict; "pass" replays it to the focused window, "swallow" keeps it. Other
//   keys are never held (a stopped program never freezes the keyboard outside those modes):
//   they, the releases of passed keys and the modifier keys come from XInput2 raw events
//   (seen only). A callback that keeps the keyboard waiting over a second (the time the
//   server takes over our own grabs aside) switches the tap off, as a slow tap is switched
//   off elsewhere; a hold the gate asked for stays.
// - the user's pointer: XInput2 raw events of the hardware devices (seen only). Detaching
//   the pointer grabs those devices: they float, move no pointer and reach no window, and
//   their raw events and motion come to the grab while the virtual cursor follows them.
//   Absolute devices (tablets, virtual machines, nested servers) move it by the change of
//   their position.
// - other programs: the RECORD extension shows their SendEvent, WarpPointer and XTest
//   requests; X-Resource names the sender's process. A swallowed pointer event of another
//   program grabs the XTest device, which holds back every later XTest pointer event until an
//   event of an allowed sender passes. SendEvent and WarpPointer cannot be held back: they
//   are only seen.
// - our own requests (the desktop backend's posting connection) carry our tag.
#include <cstdint>
#include <memory>
#include <set>

#include "platform/EventTap.h"
#include "platform/host/x11/tap/X11TapOptions.h"
#include "platform/Pointer.h"
#include "platform/SecureInput.h"

namespace lark::host {

namespace x11tap {
struct Core;
}

class X11Tap final : public platform::EventTap,
                     public platform::PointerAssociation,
                     public platform::ModifierState,
                     public platform::SecureInput {
public:
    using Options = X11TapOptions;

    // Connects to `display` (null: $DISPLAY). Null when no X server answers or it lacks
    // RECORD, XInputExtension 2.2, XTEST, X-Resource or XKB.
    static std::unique_ptr<X11Tap> open(const char* display, Options options);
    ~X11Tap() override;

    // One tap at a time: null while another port of this object exists.
    std::unique_ptr<platform::TapPort> create(uint64_t mask, Callback callback) override;

    // Detached: the devices that carry the user's pointer input are grabbed by us. 0, or the
    // grab's status (1 already grabbed, 2 invalid time, 3 not viewable, 4 frozen), or
    // kFailure when the server is gone.
    int32_t associate(bool attached) override;
    uint64_t flags() const override;
    // X has no such request that another client could make.
    bool enabled() const override { return false; }

    // For the log and tests: the XTest pointer is held for the gate; the pointer is detached.
    bool agentPointerHeld() const;
    bool detached() const;
    // The server records other programs' requests for the running port: until then an XTest
    // key cannot be matched with its sender (the recording starts a moment after run()).
    bool recording() const;
    // The hot keys (Mac key codes) another client (the desktop) had grabbed with the hold
    // modifiers before us: pressing them reaches that client, not the tap.
    std::set<uint16_t> takenHotKeys() const;

    using Core = x11tap::Core;

private:
    explicit X11Tap(std::shared_ptr<Core> core);
    std::shared_ptr<Core> core_;
};

} // namespace lark::host
