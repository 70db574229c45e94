#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "platform/Installed.h"

namespace lark::platform {

// The window server's handle of a running process.
struct ProcessSerial {
    uint32_t high = 0;
    uint32_t low = 0;
    friend bool operator==(const ProcessSerial&, const ProcessSerial&) = default;
};

// One raw event record for the window server.
constexpr size_t kKeyFocusRecordSize = 248;
using KeyFocusRecord = std::array<uint8_t, kKeyFocusRecordSize>;

// A private door of the window server that can make a window key in its own application
// without bringing that application to the front. The engine builds the records itself;
// this interface only finds the process and delivers the bytes.
class KeyFocus {
public:
    static constexpr const char* kName = "KeyFocus";
    virtual ~KeyFocus() = default;
    // Whether the door exists at all. When false, the other calls fail.
    virtual bool available() const = 0;
    // The serial of a running process. nullopt when the lookup fails (process gone,
    // door missing).
    virtual std::optional<ProcessSerial> processSerial(int32_t pid) = 0;
    // Delivers one record. Returns the server's status (0: accepted); -1 when the door is
    // missing.
    virtual int32_t postRecord(const ProcessSerial& to, const KeyFocusRecord& record) = 0;
};

inline KeyFocus& keyFocus() {
    return Installed<KeyFocus>::get();
}

} // namespace lark::platform
