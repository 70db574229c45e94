#pragma once
// What a local X client and its X server have not yet read of what the other wrote: the bytes
// waiting in the sockets of its connections, as the kernel's socket diagnostics tell them. A
// window that answers no ping still shows this way when its program has taken an event in.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lark::host {

class X11ClientQueue {
public:
    // The bytes waiting unread on process `pid`'s connections to an X server, either way (the
    // server's events and replies it has not read, its requests the server has not read);
    // nullopt when it has none that can be seen from here (another machine's client, a process
    // gone, a server in another network namespace).
    std::optional<uint64_t> unread(int32_t pid);
    // Whether the process's main thread sleeps (waits for something) rather than runs.
    static bool asleep(int32_t pid);

private:
    // The socket inodes of the process's connections to an X server, each with the server's
    // end after it.
    static std::vector<uint32_t> connections(int32_t pid);
    std::map<int32_t, std::vector<uint32_t>> known_;
};

} // namespace lark::host
