#include "platform/host/x11/X11Delivery.h"

#include <chrono>
#include <utility>
#include <vector>

#include <pthread.h>

namespace lark::host {

X11Delivery::X11Delivery() {
    thread_ = std::thread([this] {
        // A thread's name holds at most 15 characters: a longer one is refused.
        ::pthread_setname_np(::pthread_self(), "larkspindle.dlv");
        loop();
    });
}

X11Delivery::~X11Delivery() {
    finish();
}

void X11Delivery::finish() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void X11Delivery::send(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (busy_ || !jobs_.empty()) {
            jobs_.emplace_back(0, std::move(job));
            wake_.notify_all();
            return;
        }
    }
    // Nothing is under way, and only the caller's thread posts: nothing can come between.
    job();
}

uint64_t X11Delivery::queue(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(++queued_, std::move(job));
    wake_.notify_all();
    return queued_;
}

uint64_t X11Delivery::lastMark() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

uint64_t X11Delivery::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void X11Delivery::whenDone(uint64_t mark, Job done, const std::function<void(Job)>& post) {
    {
        std::lock_guard lock(mutex_);
        if (mark > done_) {
            waiting_.emplace(mark, std::pair{std::move(done), post});
            return;
        }
    }
    done();
}

void X11Delivery::setIdle(int ms, Job idle) {
    std::lock_guard lock(mutex_);
    idleMs_ = ms;
    idle_ = std::move(idle);
}

void X11Delivery::idleAgain() {
    std::lock_guard lock(mutex_);
    idleAgain_ = true;
}

void X11Delivery::drain() {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void X11Delivery::loop() {
    std::unique_lock lock(mutex_);
    bool idleDue = false;
    for (;;) {
        if (jobs_.empty() && !stopping_) {
            if (idleDue && idle_) {
                const bool woken = wake_.wait_for(lock, std::chrono::milliseconds(idleMs_),
                                                  [this] { return !jobs_.empty() || stopping_; });
                if (!woken) {
                    idleDue = false;
                    busy_ = true;
                    lock.unlock();
                    idle_();
                    lock.lock();
                    busy_ = false;
                    idleDue = std::exchange(idleAgain_, false);
                    drained_.notify_all();
                }
                continue;
            }
            wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        }
        if (jobs_.empty()) {
            // Stopping with nothing left: what a job borrowed is given back first.
            if (idleDue && idle_) {
                lock.unlock();
                idle_();
                lock.lock();
            }
            return;
        }
        auto [mark, job] = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        running_ = mark;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        running_ = 0;
        idleDue = true;
        if (mark) done_ = mark;
        std::vector<std::pair<Job, std::function<void(Job)>>> due;
        while (!waiting_.empty() && waiting_.begin()->first <= done_) {
            due.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
        }
        if (jobs_.empty()) drained_.notify_all();
        if (!due.empty()) {
            lock.unlock();
            for (auto& [done, post] : due)
                post(std::move(done));
            lock.lock();
        }
    }
}

} // namespace lark::host
