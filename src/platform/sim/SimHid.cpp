#include "platform/sim/SimHid.h"

#include <algorithm>

namespace lark::sim {

using namespace lark::platform;

HidDeviceRef SimHid::plug(HidDeviceInfo info) {
    info.ref = next_++;
    devices_[info.ref] = Device{info};
    order_.push_back(info.ref);
    // A copy: the listener may plug, unplug or watch again while it runs.
    if (auto arrived = listener_.arrived) arrived(info);
    return info.ref;
}

void SimHid::unplug(HidDeviceRef device) {
    if (!devices_.erase(device)) return;
    std::erase(order_, device);
    if (auto removed = listener_.removed) removed(device);
}

void SimHid::refuseOpen(HidDeviceRef device, int32_t status) {
    auto it = devices_.find(device);
    if (it != devices_.end()) it->second.refusal = status;
}

bool SimHid::send(HidDeviceRef device, uint32_t page, uint32_t usage, int64_t value) {
    auto it = devices_.find(device);
    if (it == devices_.end() || !it->second.open) return false;
    if (auto deliver = listener_.value) deliver(device, HidValue{page, usage, value});
    return true;
}

bool SimHid::isOpen(HidDeviceRef device) const {
    auto it = devices_.find(device);
    return it != devices_.end() && it->second.open;
}

bool SimHid::isSeized(HidDeviceRef device) const {
    auto it = devices_.find(device);
    return it != devices_.end() && it->second.open && it->second.seized;
}

int SimHid::opens(HidDeviceRef device) const {
    auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.opens;
}

void SimHid::setListenAllowed(bool allowed) {
    listenAllowed_ = allowed;
}

void SimHid::setAccess(HidDeviceRef device, std::optional<HidAccess> access) {
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    it->second.access = std::move(access);
    if (auto changed = listener_.accessChanged) changed(device);
}

std::optional<HidAccess> SimHid::access(HidDeviceRef device) const {
    auto it = devices_.find(device);
    return it == devices_.end() ? std::nullopt : it->second.access;
}

void SimHid::setModifierFlags(uint64_t flags) {
    modifierFlags_ = flags;
}

void SimHid::watch(Listener listener) {
    listener_ = std::move(listener);
    if (!listener_.arrived) return;
    const auto present = order_;
    for (HidDeviceRef ref : present) {
        auto it = devices_.find(ref);
        if (it == devices_.end()) continue;
        const HidDeviceInfo info = it->second.info;
        if (auto arrived = listener_.arrived) arrived(info);
    }
}

int32_t SimHid::open(HidDeviceRef device, bool seize) {
    auto it = devices_.find(device);
    if (it == devices_.end()) return hidStatus::noDevice;
    Device& d = it->second;
    ++d.opens;
    if (d.refusal != hidStatus::success) return d.refusal;
    d.open = true;
    d.seized = seize;
    return hidStatus::success;
}

void SimHid::close(HidDeviceRef device) {
    auto it = devices_.find(device);
    if (it == devices_.end()) return;
    it->second.open = false;
    it->second.seized = false;
}

} // namespace lark::sim
