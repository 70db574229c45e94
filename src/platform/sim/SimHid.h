#pragma once
// Simulated pointing devices: a test plugs and unplugs them, makes an open fail with a
// status, and sends input values, which reach the listener only while the device is open.
// Main thread only, like the devices it stands for.
#include <map>
#include <vector>

#include "platform/Hid.h"

namespace lark::sim {

using platform::HidDeviceInfo;
using platform::HidDeviceRef;

class SimHid final : public platform::Hid {
public:
    // Attaches a device (its ref is given here; info.ref is ignored) and reports it.
    HidDeviceRef plug(HidDeviceInfo info);
    // Detaches a device; an open one is closed with it.
    void unplug(HidDeviceRef device);
    // Every open of this device fails with `status` until set back to success.
    void refuseOpen(HidDeviceRef device, int32_t status);
    // Delivers one value if the device is open; returns whether it was delivered.
    bool send(HidDeviceRef device, uint32_t page, uint32_t usage, int64_t value);
    bool isOpen(HidDeviceRef device) const;
    bool isSeized(HidDeviceRef device) const;
    int opens(HidDeviceRef device) const; // attempts, failed ones included
    void setListenAllowed(bool allowed);
    // What access() tells of the device from now on; the listener hears that it changed.
    void setAccess(HidDeviceRef device, std::optional<platform::HidAccess> access);
    void setModifierFlags(uint64_t flags);

    void watch(Listener listener) override;
    int32_t open(HidDeviceRef device, bool seize) override;
    void close(HidDeviceRef device) override;
    bool listenAllowed() const override { return listenAllowed_; }
    std::optional<platform::HidAccess> access(HidDeviceRef device) const override;
    uint64_t modifierFlags() const override { return modifierFlags_; }

private:
    struct Device {
        HidDeviceInfo info;
        int32_t refusal = platform::hidStatus::success;
        bool open = false;
        bool seized = false;
        int opens = 0;
        std::optional<platform::HidAccess> access;
    };
    std::map<HidDeviceRef, Device> devices_;
    std::vector<HidDeviceRef> order_;
    Listener listener_;
    HidDeviceRef next_ = 1;
    bool listenAllowed_ = true;
    uint64_t modifierFlags_ = 0;
};

} // namespace lark::sim
