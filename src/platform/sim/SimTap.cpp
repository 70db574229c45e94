#include "platform/sim/SimTap.h"

#include <chrono>
#include <cstdio>
#include <future>

namespace lark::sim {

using namespace lark::platform;

namespace {
// A verdict that takes longer than this means the tap thread is stuck; the event then passes
// and the test sees the fault instead of hanging.
constexpr auto kVerdictPatience = std::chrono::seconds(10);
} // namespace

// What the tap's thread and the feeding test share; it outlives whichever side lets go last.
struct SimTap::Channel {
    struct Job {
        EventType type;
        Event event;
        std::promise<TapVerdict> verdict;
    };

    uint64_t mask = 0;
    EventTap::Callback callback;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool running = false;
    bool stopped = false;
    bool enabled = false;
    bool plainKeys = false;
    std::function<void(bool)> plainKeysHook;
    std::vector<uint16_t> takenHotKeys;
    int delivered = 0;

    // Queues one event for the tap thread; nullopt when it would pass unseen.
    std::optional<std::future<TapVerdict>> submit(EventType type, const Event& event, bool notice) {
        std::lock_guard l(mutex);
        if (stopped) return std::nullopt;
        if (!notice && (!enabled || (mask & tapMaskBit(type)) == 0)) return std::nullopt;
        if (notice) enabled = false;
        jobs.push_back({type, event, {}});
        auto f = jobs.back().verdict.get_future();
        wake.notify_all();
        return f;
    }

    void run() {
        std::unique_lock l(mutex);
        if (stopped) return;
        running = true;
        for (;;) {
            wake.wait(l, [&] { return stopped || !jobs.empty(); });
            if (stopped) break;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            ++delivered;
            l.unlock();
            const TapVerdict v = callback(job.type, job.event);
            job.verdict.set_value(v);
            l.lock();
        }
        for (auto& job : jobs)
            job.verdict.set_value(TapVerdict::pass);
        jobs.clear();
        running = false;
    }

    void stop() {
        std::lock_guard l(mutex);
        stopped = true;
        wake.notify_all();
    }
};

namespace {

class SimTapPort final : public TapPort {
public:
    explicit SimTapPort(std::shared_ptr<SimTap::Channel> channel) : channel_(std::move(channel)) {}
    ~SimTapPort() override { stop(); }
    void run() override { channel_->run(); }
    void stop() override { channel_->stop(); }
    void setEnabled(bool enabled) override {
        std::lock_guard l(channel_->mutex);
        channel_->enabled = enabled;
    }
    bool isEnabled() const override {
        std::lock_guard l(channel_->mutex);
        return channel_->enabled;
    }
    std::vector<uint16_t> hotKeysTakenElsewhere() const override {
        std::lock_guard l(channel_->mutex);
        return channel_->takenHotKeys;
    }
    void setPlainKeysWanted(bool wanted) override {
        std::function<void(bool)> hook;
        {
            std::lock_guard l(channel_->mutex);
            channel_->plainKeys = wanted;
            hook = channel_->plainKeysHook;
        }
        if (hook) hook(wanted);
    }

private:
    std::shared_ptr<SimTap::Channel> channel_;
};

} // namespace

SimTap::SimTap() = default;
SimTap::~SimTap() = default;

std::unique_ptr<TapPort> SimTap::create(uint64_t mask, Callback callback) {
    std::lock_guard l(mutex_);
    if (refused_ || !callback) return nullptr;
    auto channel = std::make_shared<Channel>();
    channel->mask = mask;
    channel->callback = std::move(callback);
    // Made enabled, as a real tap is: events wait at the port until its thread runs.
    channel->enabled = true;
    channel->takenHotKeys = takenHotKeys_;
    channel->plainKeysHook = plainKeysHook_;
    channel_ = channel;
    ++created_;
    return std::make_unique<SimTapPort>(channel);
}

void SimTap::setPlainKeysHook(std::function<void(bool)> hook) {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard l(mutex_);
        plainKeysHook_ = hook;
        channel = channel_.lock();
    }
    if (!channel) return;
    std::lock_guard l(channel->mutex);
    channel->plainKeysHook = std::move(hook);
}

void SimTap::setTakenHotKeys(std::vector<uint16_t> codes) {
    std::lock_guard l(mutex_);
    takenHotKeys_ = std::move(codes);
}

bool SimTap::plainKeysWanted() const {
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard l(mutex_);
        channel = channel_.lock();
    }
    if (!channel) return false;
    std::lock_guard l(channel->mutex);
    return channel->plainKeys;
}

void SimTap::setRefused(bool refused) {
    std::lock_guard l(mutex_);
    refused_ = refused;
}

int SimTap::created() const {
    std::lock_guard l(mutex_);
    return created_;
}

bool SimTap::running() const {
    std::shared_ptr<Channel> c;
    {
        std::lock_guard l(mutex_);
        c = channel_.lock();
    }
    if (!c) return false;
    std::lock_guard l(c->mutex);
    return c->running && !c->stopped;
}

bool SimTap::tapEnabled() const {
    std::shared_ptr<Channel> c;
    {
        std::lock_guard l(mutex_);
        c = channel_.lock();
    }
    if (!c) return false;
    std::lock_guard l(c->mutex);
    return c->enabled && !c->stopped;
}

TapVerdict SimTap::deliver(EventType type, const Event& event, bool notice) {
    std::shared_ptr<Channel> c;
    {
        std::lock_guard l(mutex_);
        c = channel_.lock();
    }
    if (!c) return TapVerdict::pass;
    auto verdict = c->submit(type, event, notice);
    if (!verdict) return TapVerdict::pass;
    if (verdict->wait_for(kVerdictPatience) != std::future_status::ready) {
        std::fprintf(stderr, "SimTap: the tap thread gave no verdict\n");
        return TapVerdict::pass;
    }
    return verdict->get();
}

TapVerdict SimTap::feed(Event event) {
    event.setField(field::sourceUnixProcessID, 0);
    return deliver(event.type, event, false);
}

TapVerdict SimTap::feedFrom(int32_t pid, Event event) {
    event.setField(field::sourceUnixProcessID, pid);
    return deliver(event.type, event, false);
}

void SimTap::disable(bool byUserInput) {
    Event notice;
    notice.type = byUserInput ? EventType::tapDisabledByUserInput : EventType::tapDisabledByTimeout;
    deliver(notice.type, notice, true);
}

int SimTap::delivered() const {
    std::shared_ptr<Channel> c;
    {
        std::lock_guard l(mutex_);
        c = channel_.lock();
    }
    if (!c) return 0;
    std::lock_guard l(c->mutex);
    return c->delivered;
}

int32_t SimTap::associate(bool attached) {
    std::function<void(bool)> hook;
    {
        std::lock_guard l(mutex_);
        associationCalls_.push_back(attached);
        hook = associationHook_;
    }
    if (hook) hook(attached);
    std::lock_guard l(mutex_);
    if (associationError_ == 0) attached_ = attached;
    return associationError_;
}

std::vector<bool> SimTap::associationCalls() const {
    std::lock_guard l(mutex_);
    return associationCalls_;
}

void SimTap::clearAssociationCalls() {
    std::lock_guard l(mutex_);
    associationCalls_.clear();
}

void SimTap::setAssociationError(int32_t code) {
    std::lock_guard l(mutex_);
    associationError_ = code;
}

void SimTap::setAssociationHook(std::function<void(bool)> hook) {
    std::lock_guard l(mutex_);
    associationHook_ = std::move(hook);
}

bool SimTap::pointerAttached() const {
    std::lock_guard l(mutex_);
    return attached_;
}

uint64_t SimTap::flags() const {
    std::lock_guard l(mutex_);
    return modifierFlags_;
}

void SimTap::setModifierFlags(uint64_t flags) {
    std::lock_guard l(mutex_);
    modifierFlags_ = flags;
}

bool SimTap::secureInput() const {
    std::lock_guard l(mutex_);
    return secureInput_;
}

void SimTap::setSecureInput(bool on) {
    std::lock_guard l(mutex_);
    secureInput_ = on;
}

} // namespace lark::sim
