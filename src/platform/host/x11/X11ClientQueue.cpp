#include "platform/host/x11/X11ClientQueue.h"

#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lark::host {

namespace {

struct SocketInfo {
    std::string name;
    uint32_t peer = 0;
    uint32_t unread = 0;
};

// One request to the kernel's unix socket diagnostics: every socket (inode 0) or the one
// with inode `ino`. Calls `each` for every answer; false when the kernel answered nothing.
template <class Each> bool ask(uint32_t ino, uint32_t show, Each each) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return false;
    struct {
        nlmsghdr head;
        unix_diag_req req;
    } msg{};
    msg.head.nlmsg_len = sizeof msg;
    msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.head.nlmsg_flags = NLM_F_REQUEST | (ino ? 0 : NLM_F_DUMP);
    msg.req.sdiag_family = AF_UNIX;
    msg.req.udiag_states = ~0u;
    msg.req.udiag_ino = ino;
    msg.req.udiag_show = show;
    msg.req.udiag_cookie[0] = msg.req.udiag_cookie[1] = ~0u;
    bool any = false;
    if (::send(fd, &msg, sizeof msg, 0) == ssize_t(sizeof msg)) {
        alignas(nlmsghdr) char buf[32768];
        for (bool more = true; more;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    more = false;
                    break;
                }
                const auto* m = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
                SocketInfo info;
                int left = int(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
                for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(m) + 1);
                     RTA_OK(a, left); a = RTA_NEXT(a, left)) {
                    const char* data = static_cast<const char*>(RTA_DATA(a));
                    const size_t len = RTA_PAYLOAD(a);
                    if (a->rta_type == UNIX_DIAG_NAME)
                        info.name.assign(data, len);
                    else if (a->rta_type == UNIX_DIAG_PEER && len >= 4)
                        std::memcpy(&info.peer, data, 4);
                    else if (a->rta_type == UNIX_DIAG_RQLEN && len >= sizeof(unix_diag_rqlen))
                        info.unread = reinterpret_cast<const unix_diag_rqlen*>(data)->udiag_rqueue;
                }
                any = true;
                each(m->udiag_ino, info);
            }
            if (ino) break;
        }
    }
    ::close(fd);
    return any;
}

} // namespace

std::vector<uint32_t> X11ClientQueue::connections(int32_t pid) {
    std::set<uint32_t> own;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return {};
    while (const dirent* e = ::readdir(d)) {
        char target[64];
        const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        unsigned long ino = 0;
        if (std::sscanf(target, "socket:[%lu]", &ino) == 1) own.insert(uint32_t(ino));
    }
    ::closedir(d);
    if (own.empty()) return {};
    std::unordered_map<uint32_t, SocketInfo> all;
    ask(0, UDIAG_SHOW_NAME | UDIAG_SHOW_PEER,
        [&](uint32_t ino, const SocketInfo& info) { all[ino] = info; });
    std::vector<uint32_t> out;
    for (uint32_t ino : own) {
        const auto mine = all.find(ino);
        if (mine == all.end() || !mine->second.peer) continue;
        const auto server = all.find(mine->second.peer);
        // The server's end carries the name of the socket it listens on.
        if (server != all.end() && server->second.name.find("/.X11-unix/X") != std::string::npos) {
            out.push_back(ino);
            out.push_back(mine->second.peer);
        }
    }
    return out;
}

std::optional<uint64_t> X11ClientQueue::unread(int32_t pid) {
    if (pid <= 0) return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto it = known_.find(pid);
        if (it == known_.end() || attempt > 0) {
            if (known_.size() > 256) known_.clear();
            it = known_.insert_or_assign(pid, connections(pid)).first;
        }
        if (it->second.empty()) return std::nullopt;
        uint64_t total = 0;
        bool all = true;
        for (uint32_t ino : it->second)
            all = ask(ino, UDIAG_SHOW_RQLEN,
                      [&](uint32_t, const SocketInfo& info) { total += info.unread; }) &&
                  all;
        // A connection gone (a pid used again): look the process's connections up again.
        if (all) return total;
    }
    return std::nullopt;
}

bool X11ClientQueue::asleep(int32_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const char* end = std::strrchr(buf, ')');
    return end && end[1] == ' ' && end[2] != 'R';
}

} // namespace lark::host
