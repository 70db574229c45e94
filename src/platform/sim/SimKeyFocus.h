#pragma once
// The simulated key-focus door of the window server: hands out a serial per running process
// and records every record posted, with the pid it reached, so tests read the bytes.
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/KeyFocus.h"

namespace lark::sim {

using platform::KeyFocusRecord;
using platform::ProcessSerial;

class SimKeyFocus final : public platform::KeyFocus {
public:
    explicit SimKeyFocus(std::function<bool(int32_t)> isRunning);

    // The serial the sim gives a running process.
    static ProcessSerial serialOf(int32_t pid) {
        return {0, 0x10000u + static_cast<uint32_t>(pid)};
    }

    void setAvailable(bool available);
    // The lookup for this pid fails although the process runs.
    void setSerialMissing(int32_t pid, bool missing);

    struct Posted {
        int32_t pid = -1; // -1: the serial belongs to no process the sim knows
        ProcessSerial to;
        KeyFocusRecord record{};
    };
    std::vector<Posted> records() const;
    void clearRecords();

    bool available() const override;
    std::optional<ProcessSerial> processSerial(int32_t pid) override;
    int32_t postRecord(const ProcessSerial& to, const KeyFocusRecord& record) override;

private:
    std::function<bool(int32_t)> isRunning_;
    mutable std::mutex mutex_;
    bool available_ = true;
    std::set<int32_t> missing_;
    std::vector<Posted> records_;
};

} // namespace lark::sim
