#pragma once
#include "platform/NetInterfaces.h"

namespace lark::host {

// The real interfaces, read with getifaddrs; addresses rendered with getnameinfo.
class HostNetInterfaces final : public platform::NetInterfaces {
public:
    std::optional<std::vector<platform::NetAddress>> addresses() const override;
};

} // namespace lark::host
