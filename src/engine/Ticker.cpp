#include "engine/Ticker.h"

#include <cmath>

#include "platform/MainQueue.h"

namespace lark {

struct Ticker::State {
    double interval = 0;
    bool repeat = true;
    std::function<void()> work;
};

void Ticker::schedule(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    platform::mainQueue().postAfter(state->interval, [weak] {
        const std::shared_ptr<State> s = weak.lock();
        if (!s) return; // stopped, restarted or gone
        if (s->repeat) schedule(s);
        auto work = s->work; // the work may stop its ticker and so release `s`
        work();
    });
}

void Ticker::start(double interval, std::function<void()> tick) {
    stop();
    if (!(interval > 0) || !std::isfinite(interval)) return;
    state_ = std::make_shared<State>(State{interval, true, std::move(tick)});
    schedule(state_);
}

void Ticker::once(double seconds, std::function<void()> work) {
    stop();
    if (!std::isfinite(seconds)) return;
    auto state = std::make_shared<State>(State{seconds, false, {}});
    State* raw = state.get(); // not a shared_ptr: the state must not keep itself alive
    state->work = [this, raw, work = std::move(work)] {
        if (state_.get() == raw) state_.reset();
        work();
    };
    state_ = state;
    schedule(state_);
}

void Ticker::stop() {
    state_.reset();
}

} // namespace lark
