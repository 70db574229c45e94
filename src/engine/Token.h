#pragma once
#include <QString>

namespace lark {

// The phone-pairing key, kept in Config::dir()/"token": 32 lower-case hexadecimal
// characters, no newline, readable by the user only.
struct Token {
    // The stored key (white space at either end ignored, a file others may read made
    // private); a new one when the file is unreadable or does not hold exactly 32 lower-case
    // hexadecimal digits (the key is written into the phone page, so nothing else is used).
    static QString load();
    // Makes, stores and returns a new key. A failed write is logged; the key is still
    // returned and the next load() makes another.
    static QString renew();
};

} // namespace lark
