#include "platform/Processes.h"

namespace lark::platform {

namespace {

// Tells a process by its start time: the kernel never gives one pid twice within one tick.
class StartTimeHandle final : public ProcessHandle {
public:
    StartTimeHandle(const Processes& table, int32_t pid)
        : table_(table), pid_(pid), started_(table.startTime(pid)) {}
    int32_t pid() const override { return pid_; }
    State state() const override {
        // Without a start time to compare with, nothing can be told, ever.
        if (!started_) return State::unknown;
        const auto now = table_.startTime(pid_);
        if (!now) return State::unknown;
        return *now == *started_ ? State::running : State::gone;
    }

private:
    const Processes& table_;
    int32_t pid_;
    std::optional<uint64_t> started_;
};

} // namespace

std::shared_ptr<const ProcessHandle> Processes::handle(int32_t pid) const {
    return std::make_shared<StartTimeHandle>(*this, pid);
}

} // namespace lark::platform
