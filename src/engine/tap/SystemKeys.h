#pragma once
#include <cstdint>
#include <vector>

namespace lark {

// The system's own shortcuts for switching the input source. They must reach the system
// even while the event tap captures keys.
struct SystemKeys {
    struct Shortcut {
        uint16_t code = 0;
        uint64_t mods = 0; // Shift, Control, Option and Command bits only
        bool operator==(const Shortcut&) const = default;
    };

    // The "previous" and "next" input-source shortcuts from the system preferences, read
    // on first use; Control+Space and Control+Option+Space when neither entry is usable.
    static std::vector<Shortcut> inputSource();

    // True for the language keys (JIS Eisu and Kana) and for an input-source shortcut.
    // Caps Lock, Function and device bits of `flags` play no part. Called on the tap thread.
    static bool passes(uint16_t code, uint64_t flags);

    // Forgets the table so that the next use reads the preferences again (tests only).
    static void resetForTesting();
};

} // namespace lark
