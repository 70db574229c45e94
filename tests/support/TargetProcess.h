#pragma once
// A test target program (tests/e2e/targets) run on a test X server: its output lines are
// collected as they come, and a test waits for the line it expects.
#include <functional>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace lark::test {

class TargetProcess {
public:
    TargetProcess(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(program, arguments);
    }
    ~TargetProcess() {
        process_.kill();
        process_.waitForFinished(2000);
    }

    qint64 pid() const { return process_.processId(); }
    // Writes to the target's standard input (commands of the targets that take them).
    void write(const QByteArray& bytes) {
        process_.write(bytes);
        process_.waitForBytesWritten(1000);
    }
    const QStringList& lines() const { return lines_; }

    // The first line (from `from` on) matching `pattern`, waiting up to `timeoutMs` while the
    // Qt event loop runs; empty when none came.
    QString waitFor(const QRegularExpression& pattern, int timeoutMs = 5000, int from = 0) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            read();
            for (int i = from; i < lines_.size(); ++i)
                if (pattern.match(lines_[i]).hasMatch()) return lines_[i];
            if (t.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning) return {};
            process_.waitForReadyRead(20);
            QTest::qWait(5);
        }
    }

private:
    void read() {
        buffer_ += process_.readAllStandardOutput();
        for (qsizetype n; (n = buffer_.indexOf('\n')) >= 0;) {
            lines_ << QString::fromUtf8(buffer_.left(n));
            buffer_.remove(0, n + 1);
        }
    }
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

} // namespace lark::test
