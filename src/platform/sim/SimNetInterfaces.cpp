#include "platform/sim/SimNetInterfaces.h"

namespace lark::sim {

SimNetInterfaces::SimNetInterfaces() {
    addresses_ = {
        {QStringLiteral("lo"), true, true, true, QStringLiteral("127.0.0.1")},
        {QStringLiteral("eth0"), true, false, true, QStringLiteral("192.168.1.20")},
    };
}

std::optional<std::vector<platform::NetAddress>> SimNetInterfaces::addresses() const {
    std::lock_guard l(mutex_);
    if (!readable_) return std::nullopt;
    return addresses_;
}

void SimNetInterfaces::setAddresses(std::vector<platform::NetAddress> addresses) {
    std::lock_guard l(mutex_);
    addresses_ = std::move(addresses);
}

void SimNetInterfaces::setReadable(bool readable) {
    std::lock_guard l(mutex_);
    readable_ = readable;
}

} // namespace lark::sim
