#pragma once
#include <QString>

namespace lark {

// A secret key kept in a file of its own ("token", "agent-token"): 32 lower-case
// hexadecimal characters made from 16 random bytes, no newline, readable by the user only.
namespace KeyFile {

// True when `text` is exactly 32 lower-case hexadecimal digits.
bool wellFormed(const QString& text);

// The key stored at `path`, white space at either end ignored. Empty when the file is
// missing, unreadable or does not hold a well-formed key (its text may end up in a page or a
// header), and when it is a link, not a regular file, not the user's own or open to others
// (another user may have put it there or read it): the refusal is logged.
QString read(const QString& path);

struct Renewal {
    QString key;  // always a fresh, well-formed key
    bool written; // false when it could not be stored (the file at `path` is unchanged)
};

// Makes a fresh key and stores it atomically with permissions 0600. A failed write is logged.
Renewal renew(const QString& path);

// Stores `key` (as renew stores a fresh one). False, logged, when it could not: the caller
// keeps the key in force and stores it again later, so that what was handed out (a paired
// phone, an agent reading the file) stays valid.
bool store(const QString& path, const QString& key);

} // namespace KeyFile
} // namespace lark
