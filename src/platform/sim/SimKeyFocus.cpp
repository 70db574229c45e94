#include "platform/sim/SimKeyFocus.h"

namespace lark::sim {

SimKeyFocus::SimKeyFocus(std::function<bool(int32_t)> isRunning)
    : isRunning_(std::move(isRunning)) {}

void SimKeyFocus::setAvailable(bool available) {
    std::lock_guard l(mutex_);
    available_ = available;
}

void SimKeyFocus::setSerialMissing(int32_t pid, bool missing) {
    std::lock_guard l(mutex_);
    if (missing)
        missing_.insert(pid);
    else
        missing_.erase(pid);
}

std::vector<SimKeyFocus::Posted> SimKeyFocus::records() const {
    std::lock_guard l(mutex_);
    return records_;
}

void SimKeyFocus::clearRecords() {
    std::lock_guard l(mutex_);
    records_.clear();
}

bool SimKeyFocus::available() const {
    std::lock_guard l(mutex_);
    return available_;
}

std::optional<ProcessSerial> SimKeyFocus::processSerial(int32_t pid) {
    {
        std::lock_guard l(mutex_);
        if (!available_ || missing_.count(pid)) return std::nullopt;
    }
    if (!isRunning_(pid)) return std::nullopt;
    return serialOf(pid);
}

int32_t SimKeyFocus::postRecord(const ProcessSerial& to, const KeyFocusRecord& record) {
    std::lock_guard l(mutex_);
    if (!available_) return -1;
    Posted p;
    p.to = to;
    p.record = record;
    if (to.high == 0 && to.low >= 0x10000u) p.pid = static_cast<int32_t>(to.low - 0x10000u);
    records_.push_back(p);
    return 0;
}

} // namespace lark::sim
