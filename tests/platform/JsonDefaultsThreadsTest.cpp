#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/JsonDefaults.h"
#include "support/TempDir.h"

using namespace lark::platform;
using namespace std::chrono_literals;

namespace {

// A disk that holds the first write until the test opens the gate, and records the value
// of "k" in every write that reaches it.
class SlowDisk {
public:
    JsonDefaults::Writer writer() {
        return [this](const QString&, const QByteArray& bytes) {
            std::unique_lock l(mutex_);
            ++entered_;
            changed_.notify_all();
            if (entered_ == 1) changed_.wait(l, [this] { return open_; });
            written_.push_back(QJsonDocument::fromJson(bytes).object().value("k").toInt());
            return true;
        };
    }
    void waitForFirstWrite() {
        std::unique_lock l(mutex_);
        changed_.wait(l, [this] { return entered_ >= 1; });
    }
    void open() {
        std::lock_guard l(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<int> written() {
        std::lock_guard l(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
    std::vector<int> written_;
};

} // namespace

TEST(JsonDefaultsThreads, AReaderNeverWaitsForAWriteOnTheDisk) {
    SlowDisk disk;
    JsonDefaults d("/nowhere/defaults.json", disk.writer());
    std::thread writer([&] { d.setValue("k", 1); });
    disk.waitForFirstWrite();

    // The write is stuck on the disk; a reader on another thread still gets its answer.
    auto read = std::async(std::launch::async, [&] { return d.value("k"); });
    const bool answered = read.wait_for(5s) == std::future_status::ready;
    disk.open();
    writer.join();
    ASSERT_TRUE(answered) << "the reader waited for the disk";
    EXPECT_EQ(read.get(), QJsonValue(1));
}

TEST(JsonDefaultsThreads, WritesReachTheDiskInTheOrderOfTheChanges) {
    SlowDisk disk;
    JsonDefaults d("/nowhere/defaults.json", disk.writer());
    // True once `k` reads `want`, false when the reader had to wait for the disk.
    auto seen = [&](int want) {
        auto read = std::async(std::launch::async, [&] {
            while (d.value("k") != QJsonValue(want))
                std::this_thread::sleep_for(1ms);
        });
        return read.wait_for(5s) == std::future_status::ready;
    };
    std::thread first([&] { d.setValue("k", 1); });
    disk.waitForFirstWrite();
    // Two later changes, made one after the other while the first is still on its way to
    // the disk; both then race for the disk.
    std::thread second([&] { d.setValue("k", 2); });
    const bool secondMade = seen(2);
    std::thread third([&] { d.setValue("k", 3); });
    const bool thirdMade = seen(3);
    disk.open();
    first.join();
    second.join();
    third.join();
    ASSERT_TRUE(secondMade && thirdMade) << "a change waited for the disk";

    const auto written = disk.written();
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()))
        << "an older state overwrote a newer one";
    EXPECT_EQ(written.back(), 3) << "the file ends with the last change";
}
