#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/tap/SystemKeys.h"
#include "platform/Events.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
namespace flag = lark::platform::flag;

// The event-tap thread and the main thread may both be first to ask.
TEST(SystemKeysThreads, ConcurrentFirstUseSeesOneTable) {
    sim::SimDesktop desk;
    for (int round = 0; round < 20; ++round) {
        SystemKeys::resetForTesting();
        std::atomic<bool> go{false};
        std::atomic<int> passed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                if (SystemKeys::passes(49, flag::control | flag::capsLock) &&
                    !SystemKeys::passes(49, flag::shift) && SystemKeys::inputSource().size() == 2)
                    passed.fetch_add(1);
            });
        }
        go.store(true);
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(passed.load(), 6);
    }
}
