#include "engine/Log.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/Paths.h"

namespace lark {

namespace {

struct LogItem {
    QByteArray line;
    QString path;                                // empty: standard error only
    std::shared_ptr<std::promise<void>> barrier; // set for a flush
};

void appendToFile(const QString& path, const QByteArray& line) {
    const QByteArray file = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).absolutePath());

    struct stat st {};
    if (::stat(file.constData(), &st) == 0 && st.st_size > kLogRotateBytes) {
        const QByteArray old = file + ".1";
        ::unlink(old.constData());
        ::rename(file.constData(), old.constData());
    }

    int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        ::fchmod(fd, 0600);
    }
    const char* p = line.constData();
    size_t left = static_cast<size_t>(line.size());
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

// One worker thread with a FIFO. Created on first use and kept for the life of the process.
class LogQueue {
public:
    static LogQueue& shared() {
        static LogQueue* q = new LogQueue; // never destroyed: logging may go on during exit
        return *q;
    }

    void push(LogItem item) {
        {
            std::lock_guard l(mutex_);
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

    bool isWorkerThread() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    LogQueue() : worker_([this] { run(); }) {
        pthread_setname_np(worker_.native_handle(), "larkspindle.log");
        worker_.detach();
    }

    void run() {
        for (;;) {
            LogItem item;
            {
                std::unique_lock l(mutex_);
                ready_.wait(l, [this] { return !items_.empty(); });
                item = std::move(items_.front());
                items_.pop_front();
            }
            if (item.barrier) {
                item.barrier->set_value();
                continue;
            }
            std::fwrite(item.line.constData(), 1, static_cast<size_t>(item.line.size()), stderr);
            std::fflush(stderr);
            if (!item.path.isEmpty()) appendToFile(item.path, item.line);
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LogItem> items_;
    std::thread worker_;
};

} // namespace

QByteArray formatLogLine(double secondsSince1970, const QString& message) {
    const auto ms = static_cast<qint64>(std::floor(secondsSince1970)) * 1000;
    const QString stamp = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
    return (stamp + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
}

void log(const QString& message) {
    double now;
    if (auto* clock = platform::Installed<platform::Clock>::peek())
        now = clock->now();
    else
        now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QString path;
    // The path is worked out here, not on the log thread, so that a line always goes to
    // the folder that was in force when it was logged.
    if (auto* paths = platform::Installed<platform::Paths>::peek())
        path = paths->dataHome() + QStringLiteral("/Larkspindle/larkspindle.log");
    LogQueue::shared().push({formatLogLine(now, message), path, nullptr});
}

void logFlush() {
    auto& q = LogQueue::shared();
    if (q.isWorkerThread()) return;
    auto barrier = std::make_shared<std::promise<void>>();
    auto done = barrier->get_future();
    q.push({{}, {}, barrier});
    done.wait();
}

} // namespace lark
