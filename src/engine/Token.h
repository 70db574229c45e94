#pragma once
#include <QString>

namespace lark {

// The phone-pairing key, kept in Config::dir()/"token": 32 lower-case hexadecimal
// characters, no newline, readable by the user only.
struct Token {
    // The stored key (white space at either end ignored, a file others may read made
    // private); a new one when the file is unreadable or does not hold exactly 32 lower-case
    // hexadecimal digits (the key is written into the phone page, so nothing else is used).
    // `stored` (when given) tells whether the key returned is the one in the file.
    static QString load(bool* stored = nullptr);
    // Makes, stores and returns a new key. A failed write is logged and told by `stored`;
    // the key is still returned, for store() to try again.
    static QString renew(bool* stored = nullptr);
    // Stores a key already in use; false (logged) when it could not.
    static bool store(const QString& key);
};

} // namespace lark
