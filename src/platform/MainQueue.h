#pragma once
#include <functional>

#include "platform/Installed.h"

namespace lark::platform {

// The main thread's work queue. Work posted here runs later on the main thread, in the
// order it became due; it never runs inside the call that posts it. Safe from any thread.
class MainQueue {
public:
    static constexpr const char* kName = "MainQueue";
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
    // Runs the work once `seconds` of uptime have passed (0 or less: as post).
    virtual void postAfter(double seconds, std::function<void()> work) = 0;
};

inline MainQueue& mainQueue() {
    return Installed<MainQueue>::get();
}

} // namespace lark::platform
