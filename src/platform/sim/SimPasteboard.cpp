#include "platform/sim/SimPasteboard.h"

namespace lark::sim {

void SimPasteboard::put(std::optional<QString> text) {
    std::lock_guard l(mutex_);
    text_ = std::move(text);
}

std::optional<QString> SimPasteboard::held() const {
    std::lock_guard l(mutex_);
    return text_;
}

void SimPasteboard::setWritable(bool writable) {
    std::lock_guard l(mutex_);
    writable_ = writable;
}

int SimPasteboard::writes() const {
    std::lock_guard l(mutex_);
    return writes_;
}

std::optional<QString> SimPasteboard::string() const {
    return held();
}

bool SimPasteboard::setString(const QString& text) {
    std::lock_guard l(mutex_);
    if (!writable_) return false;
    text_ = text;
    ++writes_;
    return true;
}

} // namespace lark::sim
