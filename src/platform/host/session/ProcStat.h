#pragma once
// Reading Linux's /proc/<pid>/stat and /proc/<pid>/comm.
#include <cstdint>
#include <optional>

#include <QByteArray>

#include "platform/Processes.h"

namespace lark::host {

struct ProcStat {
    int32_t parentPid = 0;
    uint64_t startTime = 0; // clock ticks after boot (field 22)
    char state = 0;         // R, S, D, T (stopped), t (held by a tracer), Z ... (field 3)
};

// Parses one line of /proc/<pid>/stat. The command name sits in parentheses and may itself
// hold blanks and parentheses, so the fields are counted from the last ')'. nullopt when
// the text is not such a line.
std::optional<ProcStat> parseProcStat(const QByteArray& text);

// Whether the process is stopped (by a signal or a tracer) now: it answers nobody until it
// is continued, however long one waits. False when it cannot be read.
bool isStopped(int32_t pid);

class HostProcesses final : public platform::Processes {
public:
    std::optional<platform::ProcessInfo> info(int32_t pid) const override;
    std::optional<uint64_t> startTime(int32_t pid) const override;
    // A pidfd on the process: asking whether it still runs is one poll, no file read.
    // Where no pidfd can be opened (an old kernel, no descriptors left), start times are
    // compared instead.
    std::shared_ptr<const platform::ProcessHandle> handle(int32_t pid) const override;
};

} // namespace lark::host
