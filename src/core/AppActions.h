#pragma once
#include <QByteArray>
#include <QString>

namespace lark {

// What a "larkspindle://…" address asks of the program, by its host alone.
enum class UrlAction { none, summon, dismiss, toggle, unknown };

// `none` for text that is not an address; `unknown` for an address of another scheme or with
// another host (the caller logs it). Path and query are not looked at.
UrlAction urlAction(const QString& text);

// The message a second copy sends when it was started without an address.
inline constexpr const char* kReopenMessage = "reopen";

// The configuration file as the program first writes it: the defaults, two-space indented,
// one key per line, a final newline (250 bytes).
QByteArray configTemplate();

// Writes the template to `path` (atomically, 0600) when no file is there. True when a file
// is there afterwards; a failed write is logged.
bool ensureConfigFile(const QString& path);

} // namespace lark
