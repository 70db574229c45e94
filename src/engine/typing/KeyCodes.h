#pragma once
#include <cstdint>

#include <QHash>
#include <QString>

namespace lark {

// Key names to macOS virtual key codes, the vocabulary of hot keys, typing operations and
// the agent and phone messages. Built once; safe to read from any thread.
struct KeyCodes {
    // "a" to "z" (lower-case only).
    static const QHash<QString, uint16_t>& letter();
    // "enter", "tab", "space", "backspace", "esc", "delete", the arrows, "home", "end",
    // "pageup" and "pagedown".
    static const QHash<QString, uint16_t>& named();
};

} // namespace lark
