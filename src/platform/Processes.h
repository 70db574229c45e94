#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// What the kernel knows of one process.
struct ProcessInfo {
    QString name;          // the kernel's short command name
    int32_t parentPid = 0; // 0 when it has none
};

// A hold on one process, taken once and asked often: whether the process it was taken for
// still runs under its pid. Safe from any thread; asking costs no file read where the
// system can tell it otherwise.
class ProcessHandle {
public:
    enum class State {
        running, // the same process still holds the pid
        gone,    // it has ended (another process may hold the pid now)
        unknown, // it could not be told this time
    };
    virtual ~ProcessHandle() = default;
    virtual int32_t pid() const = 0;
    virtual State state() const = 0;
};

// The kernel's process table. Safe from any thread; never blocks for long.
class Processes {
public:
    static constexpr const char* kName = "Processes";
    virtual ~Processes() = default;
    // nullopt when the process does not exist (any more) or cannot be read.
    virtual std::optional<ProcessInfo> info(int32_t pid) const = 0;
    // When the process started, in the kernel's own units: only compared for equality, to
    // tell a process from a later one that reuses its pid. nullopt when the process does
    // not exist or cannot be read.
    virtual std::optional<uint64_t> startTime(int32_t pid) const = 0;
    // A hold on the process that holds `pid` now. Never null. This default compares start
    // times: a different one means gone, an unreadable one unknown.
    virtual std::shared_ptr<const ProcessHandle> handle(int32_t pid) const;
};

inline Processes& processes() {
    return Installed<Processes>::get();
}

} // namespace lark::platform
