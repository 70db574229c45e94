#include "platform/host/HostMainQueue.h"

#include <cmath>
#include <QCoreApplication>
#include <QTimer>

namespace lark::host {

std::optional<int> timerSpanMs(double deadline, double now) {
    const double left = deadline - now;
    if (!(left > 0)) return std::nullopt; // due, or a deadline that is not a number
    const double ms = std::ceil(left * 1000.0);
    if (!(ms < kLongestTimerMs)) return kLongestTimerMs;
    return std::max(1, static_cast<int>(ms));
}

HostMainQueue::HostMainQueue(const platform::Clock& clock)
    : clock_(clock), timers_(std::make_unique<QObject>()) {}

HostMainQueue::~HostMainQueue() = default;

void HostMainQueue::post(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void HostMainQueue::postAfter(double seconds, std::function<void()> work) {
    if (!(seconds > 0)) return post(std::move(work));
    const double deadline = clock_.uptime() + seconds;
    // The timer must be started on the main thread, whoever posts.
    QMetaObject::invokeMethod(
        timers_.get(),
        [this, deadline, work = std::move(work)]() mutable { runAt(deadline, std::move(work)); },
        Qt::QueuedConnection);
}

// Precise timers: Qt's default for two seconds and more is a coarse timer, which may fire
// up to 5% early. Whatever the timer does, the work runs only once the clock has passed
// the deadline; a timer that fired short (or one link of a long chain) arms the next.
void HostMainQueue::runAt(double deadline, std::function<void()> work) const {
    const auto span = timerSpanMs(deadline, clock_.uptime());
    if (!span) {
        work();
        return;
    }
    QTimer::singleShot(
        *span, Qt::PreciseTimer, timers_.get(),
        [this, deadline, work = std::move(work)]() mutable { runAt(deadline, std::move(work)); });
}

} // namespace lark::host
