#pragma once
// Delivers, on a thread of its own ("larkspindle.dlv"), what has to wait for another
// program: a press whose handling the focus guard waits for, text whose borrowed keycodes
// wait for the window to take the keys typed on them before they are bound anew. The main
// thread never waits there. Whatever is posted while something is still under way queues
// behind it, so every window gets its events in the order they were posted; when nothing is
// under way, what needs no wait goes out at once on the caller's thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace lark::host {

class X11Delivery {
public:
    using Job = std::function<void()>;
    X11Delivery();
    // Runs what is queued, then stops the thread (finish()).
    ~X11Delivery();
    X11Delivery(const X11Delivery&) = delete;
    X11Delivery& operator=(const X11Delivery&) = delete;

    // Runs `job` (which does not wait) at once when nothing is under way, else behind it.
    void send(Job job);
    // Queues `job`, which may wait; its mark, for whenDone.
    uint64_t queue(Job job);
    // The mark of the last job queued (0: none yet).
    uint64_t lastMark() const;
    // The mark of the job running now (0: none, or one that does not wait).
    uint64_t running() const;
    // Runs `done` through `post` once every job up to `mark` has run, at once (on the calling
    // thread) when they have.
    void whenDone(uint64_t mark, Job done, const std::function<void(Job)>& post);
    // `idle` runs on the delivery thread once it has had nothing to do for `ms` after a job
    // (giving back what a job borrowed); set before the first job.
    void setIdle(int ms, Job idle);
    // Called from the idle job: it runs again after another `ms` with nothing to do (what it
    // would give back is still in use).
    void idleAgain();
    // Waits until every job queued so far has run.
    void drain();
    // Runs what is queued, then stops the thread; the jobs may still use this object
    // meanwhile. Once is enough: later calls do nothing.
    void finish();

private:
    void loop();
    mutable std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<std::pair<uint64_t, Job>> jobs_; // 0: a job that does not wait
    bool busy_ = false;
    bool stopping_ = false;
    uint64_t queued_ = 0, done_ = 0, running_ = 0;
    std::multimap<uint64_t, std::pair<Job, std::function<void(Job)>>> waiting_;
    int idleMs_ = 0;
    Job idle_;
    bool idleAgain_ = false;
    std::thread thread_;
};

} // namespace lark::host
