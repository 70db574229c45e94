#pragma once
// The main queue of the Linux host: the Qt event loop of the GUI thread, with timers that
// never run work before its time, however long the delay.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace lark::host {

// Qt counts a timer's milliseconds in an int (about 24.8 days); a longer wait is a chain of
// timers of at most this length, each checking the clock when it fires.
constexpr int kLongestTimerMs = 24 * 60 * 60 * 1000;

// How long to arm the next timer for work due at `deadline` (uptime seconds) when the clock
// reads `now`: whole milliseconds rounded up, so it never fires early, and at most
// kLongestTimerMs. nullopt when the work is due now.
std::optional<int> timerSpanMs(double deadline, double now);

class HostMainQueue final : public platform::MainQueue {
public:
    // `clock` gives the uptime that delays are measured in; it must outlive the queue.
    // Made on the main thread; delayed work still waiting when it goes is dropped.
    explicit HostMainQueue(const platform::Clock& clock);
    ~HostMainQueue() override;
    void post(std::function<void()> work) override;
    void postAfter(double seconds, std::function<void()> work) override;

private:
    void runAt(double deadline, std::function<void()> work) const;
    const platform::Clock& clock_;
    std::unique_ptr<QObject> timers_; // owns the waiting timers
};

} // namespace lark::host
