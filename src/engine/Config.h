#pragma once
#include <cstdint>

#include <QString>
#include <QStringList>

namespace lark {

// The settings of "config.json" in the configuration folder. Every field has a default;
// the file only overrides the keys it holds with an acceptable value. Built by load() and
// handed around by copy.
struct Config {
    // Modifiers held for every hot key, by name ("control", "option", "command", "shift",
    // "fn" and their short forms).
    QStringList holdModifiers{QStringLiteral("control"), QStringLiteral("option")};
    // Hot-key letters, always lower-case keys of KeyCodes::letter().
    QString summonKey = QStringLiteral("m");
    QString keyboardModeKey = QStringLiteral("k");
    QString typingModeKey = QStringLiteral("t");
    QString addCursorKey = QStringLiteral("n");
    bool remoteEnabled = true;
    // HTTP port of the phone remote; its WebSocket listens on the next port.
    uint16_t remotePort = 58300;
    bool secondMouse = true;
    double trackpadSpeed = 1.0;
    double mouseSpeed = 1.0;
    // Points moved by one arrow-key step in keyboard mode.
    double keyboardStep = 8.0;

    // Reads dir()/"config.json". A missing, unreadable or malformed file gives the defaults;
    // a key with an unacceptable value keeps its default without touching the others.
    // Never fails and logs nothing.
    static Config load();

    // The most any file of the folder below is read to (a larger one counts as unreadable).
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // The per-user application-support folder "Larkspindle" ($XDG_DATA_HOME/Larkspindle).
    // Created (with its parents) on every use and kept 0700; an error there is ignored.
    static QString dir();

    // The event-flag bits of holdModifiers; Control + Option when no name is recognised.
    uint64_t holdMask() const;
    // The symbols of holdMask() in the fixed order fn ⌃ ⌥ ⇧ ⌘, e.g. "⌃⌥".
    QString holdLabel() const;
};

} // namespace lark
