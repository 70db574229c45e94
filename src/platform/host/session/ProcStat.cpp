#include "platform/host/session/ProcStat.h"

#include <cerrno>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>

namespace lark::host {

namespace {

std::optional<QByteArray> readProcFile(int32_t pid, const char* leaf) {
    if (pid <= 0) return std::nullopt;
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(leaf)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Both files are short; a bounded read keeps a strange file from costing much.
    QByteArray bytes = f.read(4096);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

std::optional<uint64_t> unsignedField(const QByteArray& text) {
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<uint64_t>(v);
}

using platform::ProcessHandle;

class PidfdHandle final : public ProcessHandle {
public:
    PidfdHandle(int32_t pid, int fd) : pid_(pid), fd_(fd) {}
    ~PidfdHandle() override { ::close(fd_); }
    PidfdHandle(const PidfdHandle&) = delete;
    PidfdHandle& operator=(const PidfdHandle&) = delete;
    int32_t pid() const override { return pid_; }
    State state() const override {
        // A pidfd becomes readable when its process ends; until then the pid cannot be
        // given to anyone else.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0) return State::unknown;
        return ready == 0 ? State::running : State::gone;
    }

private:
    int32_t pid_;
    int fd_;
};

// The process was gone when the hold was taken.
class GoneHandle final : public ProcessHandle {
public:
    explicit GoneHandle(int32_t pid) : pid_(pid) {}
    int32_t pid() const override { return pid_; }
    State state() const override { return State::gone; }

private:
    int32_t pid_;
};

} // namespace

std::optional<ProcStat> parseProcStat(const QByteArray& text) {
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open) return std::nullopt;
    // After the name: state (field 3), ppid (4), ... starttime (22).
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    constexpr int kFirst = 3;
    constexpr int kParent = 4 - kFirst;
    constexpr int kStart = 22 - kFirst;
    if (fields.size() <= kStart) return std::nullopt;
    bool ok = false;
    const int ppid = fields[kParent].toInt(&ok);
    if (!ok || ppid < 0) return std::nullopt;
    const auto start = unsignedField(fields[kStart]);
    if (!start) return std::nullopt;
    if (fields[0].size() != 1) return std::nullopt;
    return ProcStat{ppid, *start, fields[0][0]};
}

bool isStopped(int32_t pid) {
    if (pid <= 0) return false;
    const auto stat = readProcFile(pid, "stat");
    if (!stat) return false;
    const auto parsed = parseProcStat(*stat);
    return parsed && (parsed->state == 'T' || parsed->state == 't');
}

std::optional<platform::ProcessInfo> HostProcesses::info(int32_t pid) const {
    const auto stat = readProcFile(pid, "stat");
    if (!stat) return std::nullopt;
    const auto parsed = parseProcStat(*stat);
    if (!parsed) return std::nullopt;
    QString name;
    if (const auto comm = readProcFile(pid, "comm")) name = QString::fromUtf8(comm->trimmed());
    if (name.isEmpty()) {
        // The name in the stat line, as the kernel wrote it between the parentheses.
        const qsizetype open = stat->indexOf('(');
        name = QString::fromUtf8(stat->mid(open + 1, stat->lastIndexOf(')') - open - 1));
    }
    return platform::ProcessInfo{name, parsed->parentPid};
}

std::optional<uint64_t> HostProcesses::startTime(int32_t pid) const {
    const auto stat = readProcFile(pid, "stat");
    if (!stat) return std::nullopt;
    const auto parsed = parseProcStat(*stat);
    if (!parsed) return std::nullopt;
    return parsed->startTime;
}

std::shared_ptr<const platform::ProcessHandle> HostProcesses::handle(int32_t pid) const {
#ifdef SYS_pidfd_open
    if (pid > 0) {
        const long fd = ::syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) return std::make_shared<PidfdHandle>(pid, static_cast<int>(fd));
        if (errno == ESRCH) return std::make_shared<GoneHandle>(pid);
    }
#endif
    return Processes::handle(pid);
}

} // namespace lark::host
