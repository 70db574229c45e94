#include "platform/host/HostNetInterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QFileInfo>

namespace lark::host {

namespace {

// The kernel lists every network device under /sys/class/net as a link into the device tree;
// devices with no hardware behind them (bridges, veth pairs, tunnels) sit under "virtual".
bool isVirtual(const QString& interfaceName) {
    const QString target =
        QFileInfo(QStringLiteral("/sys/class/net/") + interfaceName).symLinkTarget();
    return target.contains(QStringLiteral("/devices/virtual/"));
}

} // namespace

std::optional<std::vector<platform::NetAddress>> HostNetInterfaces::addresses() const {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<platform::NetAddress> out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr) continue;
        const int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        char host[1025] = {};
        if (::getnameinfo(it->ifa_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        platform::NetAddress a;
        a.interfaceName = QString::fromLocal8Bit(it->ifa_name);
        a.up = (it->ifa_flags & IFF_UP) != 0;
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        a.ipv4 = family == AF_INET;
        a.address = QString::fromLatin1(host);
        a.running = (it->ifa_flags & IFF_RUNNING) != 0;
        a.virtualDevice = isVirtual(a.interfaceName);
        out.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace lark::host
