#pragma once
// The program's log as a test reads it: everything written so far (after a flush).
#include <QString>
#include <QStringList>

#include "engine/Config.h"
#include "engine/Log.h"
#include "support/TempDir.h"

namespace lark::test {

inline QString logText() {
    logFlush();
    return QString::fromUtf8(readAll(Config::dir() + QStringLiteral("/larkspindle.log")));
}

// Each line without its time stamp.
inline QStringList logLines() {
    QStringList out;
    for (const QString& line : logText().split(u'\n', Qt::SkipEmptyParts))
        out << line.section(u' ', 1);
    return out;
}

} // namespace lark::test
