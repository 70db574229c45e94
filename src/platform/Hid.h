#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// A pointing device as long as it stays attached; a device plugged in again is a new one.
using HidDeviceRef = uint64_t;

// Status of opening a device, with the Mac's numbers (the engine shows and logs them).
namespace hidStatus {
constexpr int32_t success = 0;
constexpr int32_t error = static_cast<int32_t>(0xE00002BC);
constexpr int32_t noDevice = static_cast<int32_t>(0xE00002C0);
constexpr int32_t exclusiveAccess = static_cast<int32_t>(0xE00002C5);
constexpr int32_t notPermitted = static_cast<int32_t>(0xE00002E2);
} // namespace hidStatus

// Usage pages and usages of the values a mouse sends.
namespace hidUsage {
constexpr uint32_t genericDesktopPage = 1;
constexpr uint32_t x = 48;
constexpr uint32_t y = 49;
constexpr uint32_t wheel = 56;
constexpr uint32_t buttonPage = 9; // usages 1 (left) to 5
constexpr uint32_t consumerPage = 12;
constexpr uint32_t acPan = 568; // horizontal scrolling
} // namespace hidUsage

// What the system tells of a device; a property it does not give is left empty.
struct HidDeviceInfo {
    HidDeviceRef ref = 0;
    std::optional<QString> product;
    std::optional<int64_t> vendorId;
    std::optional<int64_t> productId;
    std::optional<QString> transport; // "USB", "Bluetooth", "SPI" ...
    bool builtIn = false;             // the system marks it as part of the machine
    // Where it is attached (the port it is plugged into, and its serial where it has one):
    // what tells two devices of the same model apart.
    std::optional<QString> location;
};

// Who may read a device, as the system tells it: what a user who cannot read it is told.
struct HidAccess {
    QString node;  // the file that is opened ("/dev/input/event5")
    QString owner; // the file's owner and group, by name (by number when nameless)
    QString group;
    uint32_t mode = 0;          // its permission bits (0640 ...)
    bool readable = false;      // this program may open it for reading now
    bool inGroupNow = false;    // this program runs with the file's group
    bool inGroupListed = false; // the user is a member of that group (counts from a new login)
    friend bool operator==(const HidAccess&, const HidAccess&) = default;
};

// One input value of an opened device: relative for the axes and the wheels, 1 or 0 for a
// button held or let go.
struct HidValue {
    uint32_t page = 0;
    uint32_t usage = 0;
    int64_t value = 0;
    friend bool operator==(const HidValue&, const HidValue&) = default;
};

// The pointing devices (mice) attached to the machine. Every callback runs on the main
// thread. A backend without access to devices reports none and fails every open.
class Hid {
public:
    static constexpr const char* kName = "Hid";
    virtual ~Hid() = default;

    struct Listener {
        std::function<void(const HidDeviceInfo&)> arrived;
        std::function<void(HidDeviceRef)> removed;
        // Only for devices this listener opened.
        std::function<void(HidDeviceRef, const HidValue&)> value;
        // Who may read the device changed (the system set its permissions a moment after it
        // came): an open that failed may succeed now.
        std::function<void(HidDeviceRef)> accessChanged;
    };
    // Starts reporting devices to `listener`, replacing any earlier one: the devices attached
    // now arrive before this returns, later ones as they come and go. An empty listener
    // stops the reports.
    virtual void watch(Listener listener) = 0;
    // Opens a device; with `seize`, exclusively, so its input no longer reaches the real
    // pointer. Returns hidStatus::success or the reason it failed (notPermitted when the
    // user may not read input devices, exclusiveAccess when another program holds it).
    virtual int32_t open(HidDeviceRef device, bool seize) = 0;
    // Closes an opened device; its values stop. Unknown or closed devices are ignored.
    virtual void close(HidDeviceRef device) = 0;

    // Whether this program may read input devices at all (the input-monitoring permission).
    virtual bool listenAllowed() const = 0;
    // Who may read this device; nullopt where the system does not say (or it is gone).
    virtual std::optional<HidAccess> access(HidDeviceRef device) const {
        (void)device;
        return std::nullopt;
    }
    // The modifier keys held now on the session's keyboards, as event flag bits
    // (shift 0x20000, control 0x40000, option 0x80000, command 0x100000); 0 when unknown.
    virtual uint64_t modifierFlags() const = 0;
};

inline Hid& hid() {
    return Installed<Hid>::get();
}

} // namespace lark::platform
