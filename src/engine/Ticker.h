#pragma once
#include <functional>
#include <memory>

namespace lark {

// Work repeated on the main queue every `interval` seconds of uptime, until stop() or the
// ticker's end. Runs on the virtual clock in tests like every other main-queue work. A tick
// that stops or restarts its own ticker is safe.
class Ticker {
public:
    Ticker() = default;
    ~Ticker() { stop(); }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // (Re)starts: the first tick comes `interval` seconds from now. Non-positive or
    // non-finite intervals stop the ticker instead.
    void start(double interval, std::function<void()> tick);
    // Runs `work` once, `seconds` from now, unless stopped or restarted before.
    void once(double seconds, std::function<void()> work);
    void stop();
    bool active() const { return state_ != nullptr; }

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

} // namespace lark
