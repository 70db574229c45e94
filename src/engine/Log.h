#pragma once
#include <functional>

#include <QString>

namespace lark {

// The one logging function. Stamps the time now, hands the line to the log thread and
// returns at once; lines are written in call order to standard error and appended to
// "larkspindle.log" in the configuration folder. Safe from any thread. When the file cannot
// be opened or written, standard error is told so once and the lines still go there.
void log(const QString& message);

// Waits until every line logged before it has been written. On the log thread itself it
// returns at once (waiting there could never end).
void logFlush();

// Runs the work on the log thread once every line logged before it has been written.
void logThen(std::function<void()> work);

// The line as written: ISO 8601 UTC stamp with whole seconds, a blank, the message, "\n".
QByteArray formatLogLine(double secondsSince1970, const QString& message);

// Largest size a log file may have before the next line moves it to ".1".
constexpr qint64 kLogRotateBytes = 1000000;

// Lines that may wait for the log thread; past this, lines are dropped and counted.
constexpr size_t kLogQueueLines = 20000;

} // namespace lark
