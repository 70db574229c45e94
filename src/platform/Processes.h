#pragma once
#include <cstdint>
#include <optional>

#include <QString>

#include "platform/Installed.h"

namespace lark::platform {

// What the kernel knows of one process.
struct ProcessInfo {
    QString name;          // the kernel's short command name
    int32_t parentPid = 0; // 0 when it has none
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
};

inline Processes& processes() {
    return Installed<Processes>::get();
}

} // namespace lark::platform
