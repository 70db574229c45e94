#pragma once
// Readable failure messages for Qt values in GoogleTest assertions.
#include <ostream>

#include <QString>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
