#pragma once
#include <optional>
#include <vector>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// One address of one network interface, as the system lists it.
struct NetAddress {
    QString interfaceName; // e.g. "eth0", "wlan0"
    bool up = false;
    bool loopback = false;
    bool ipv4 = false;
    QString address; // numeric text ("192.168.1.20", "fe80::1")
    // The link is working (a cable, a Wi-Fi association, a bridge with a member up); an
    // interface can be up without it.
    bool running = true;
    // No hardware behind it: a bridge, a virtual Ethernet pair, a tunnel.
    bool virtualDevice = false;
};

// The machine's network interfaces. Safe from any thread.
class NetInterfaces {
public:
    static constexpr const char* kName = "NetInterfaces";
    virtual ~NetInterfaces() = default;
    // Every address of every interface, in the system's listing order; nullopt when the
    // list cannot be read.
    virtual std::optional<std::vector<NetAddress>> addresses() const = 0;
};

inline NetInterfaces& netInterfaces() {
    return Installed<NetInterfaces>::get();
}

} // namespace lark::platform
