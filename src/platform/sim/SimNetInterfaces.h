#pragma once
#include <mutex>

#include "platform/NetInterfaces.h"

namespace lark::sim {

// Network interfaces as a test scripts them. Starts with a loopback and one private
// address on "eth0".
class SimNetInterfaces final : public platform::NetInterfaces {
public:
    SimNetInterfaces();
    std::optional<std::vector<platform::NetAddress>> addresses() const override;

    void setAddresses(std::vector<platform::NetAddress> addresses);
    // false: listing fails (nullopt).
    void setReadable(bool readable);

private:
    mutable std::mutex mutex_;
    std::vector<platform::NetAddress> addresses_;
    bool readable_ = true;
};

} // namespace lark::sim
