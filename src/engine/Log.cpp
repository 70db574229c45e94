#include "engine/Log.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <QDateTime>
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
    std::function<void()> work;                  // set for logThen
    double stamp = 0;                            // when it was logged (seconds since 1970)
};

thread_local bool t_onLogThread = false;

// Standard error may be a pipe nobody reads (a launcher that kept it): a line that would
// have to wait for room there is left out rather than hold the log thread, and with it every
// flush and the program's end. The file still gets it.
void writeToStandardError(const QByteArray& bytes) {
    const char* p = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (left > 0) {
        pollfd out{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT)) return;
        // A pipe with room for anything takes a write this small whole, without waiting.
        const ssize_t n = ::write(STDERR_FILENO, p, std::min<size_t>(left, PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// The log file is trusted as a key file is: the user's own regular file that nobody else
// may read or write, reached without a link. Its folder may be open to others, who could
// plant a link to one of the user's files or a file of their own to read along.
bool trustedLogFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

// Moves what stands at the log's place out of the way (a link is moved, not followed).
int setAside(const QByteArray& file) {
    const QByteArray aside = file + ".set-aside";
    return ::rename(file.constData(), aside.constData()) == 0 ? 0 : errno;
}

// Appends the line to the log file, rotating it first when it has grown too large.
// Returns 0, or the errno of the step that failed.
int appendToFile(const QByteArray& file, const QByteArray& line) {
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 && trustedLogFile(st) && st.st_size > kLogRotateBytes) {
        const QByteArray old = file + ".1";
        ::unlink(old.constData());
        ::rename(file.constData(), old.constData());
    }

    // Non-blocking: a FIFO in the file's place must never hold the log thread (and every
    // flush behind it, termination's too).
    int fd = ::open(file.constData(),
                    O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !trustedLogFile(opened))) {
        ::close(fd);
        fd = -1;
        errno = EPERM;
    }
    if (fd < 0) {
        // A link, a FIFO or a file that is not ours goes aside; a full disk, a folder in the
        // file's place or a folder we cannot write stays as it is.
        const int why = errno;
        if (why != ENOENT && why != ELOOP && why != ENXIO && why != EPERM && why != EACCES)
            return why;
        if (why != ENOENT)
            if (const int error = setAside(file)) return error;
        fd = ::open(file.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return errno;
        ::fchmod(fd, 0600);
    }
    int error = 0;
    const char* p = line.constData();
    size_t left = static_cast<size_t>(line.size());
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
    return error;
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
            const bool isLine = !item.barrier && !item.work;
            // A flood of lines waits in memory no further than this; what did not fit is
            // counted and told in one line once there is room again (or at the next flush).
            if (isLine && lines_ >= kLogQueueLines) {
                ++dropped_;
                return;
            }
            if (dropped_ > 0 && (!isLine || lines_ < kLogQueueLines / 2)) {
                const QString text =
                    QStringLiteral("로그가 너무 많이 쌓여 %1줄 버림").arg(dropped_);
                items_.push_back(
                    {formatLogLine(item.stamp, text), lastPath_, nullptr, {}, item.stamp});
                ++lines_;
                dropped_ = 0;
            }
            if (isLine) {
                ++lines_;
                // Swapped in rather than assigned: the path is shared with the caller's copy on
                // another thread, and Qt's assignment lets go of the old one inside the library,
                // where the thread sanitizer cannot see the reference count's ordering and
                // reports the release as a race. Let go of here, inline, it is seen.
                QString path = item.path;
                lastPath_.swap(path);
            }
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
    }

private:
    LogQueue() {
        std::thread worker([this] { run(); });
        pthread_setname_np(worker.native_handle(), "larkspindle.log");
        worker.detach();
    }

    void run() {
        t_onLogThread = true;
        for (;;) {
            LogItem item;
            {
                std::unique_lock l(mutex_);
                ready_.wait(l, [this] { return !items_.empty(); });
                item = std::move(items_.front());
                items_.pop_front();
                if (!item.barrier && !item.work) --lines_;
            }
            if (item.barrier) {
                item.barrier->set_value();
                continue;
            }
            if (item.work) {
                item.work();
                continue;
            }
            writeToStandardError(item.line);
            if (!item.path.isEmpty()) writeToFile(item.path, item.line);
        }
    }

    void writeToFile(const QString& path, const QByteArray& line) {
        const QByteArray file = QFile::encodeName(path);
        // The folder is made for the first line only, and never its parents: a folder
        // removed later (a test's temporary home, a user's clean-up) stays removed.
        if (madeFolderFor_.insert(path).second) {
            const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
            ::mkdir(folder.constData(), 0700);
        }
        const int error = appendToFile(file, line);
        if (error == 0) {
            failing_.erase(path);
            return;
        }
        // Said once while the trouble lasts; every line still went to standard error.
        if (failing_.insert(path).second)
            writeToStandardError(QByteArray("larkspindle: cannot write the log file ") + file +
                                 " (" + std::strerror(error) +
                                 "); log lines go to standard error only\n");
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<LogItem> items_;
    size_t lines_ = 0;     // lines among items_
    uint64_t dropped_ = 0; // lines refused since the last count line
    QString lastPath_;
    // Touched by the log thread only.
    std::set<QString> madeFolderFor_;
    std::set<QString> failing_;
};

double nowSeconds() {
    if (auto* clock = platform::Installed<platform::Clock>::peek()) return clock->now();
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QByteArray formatLogLine(double secondsSince1970, const QString& message) {
    const auto ms = static_cast<qint64>(std::floor(secondsSince1970)) * 1000;
    const QString stamp = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
    return (stamp + QLatin1Char(' ') + message + QLatin1Char('\n')).toUtf8();
}

void log(const QString& message) {
    const double now = nowSeconds();
    QString path;
    // The path is worked out here, not on the log thread, so that a line always goes to
    // the folder that was in force when it was logged.
    if (auto* paths = platform::Installed<platform::Paths>::peek())
        path = paths->dataHome() + QStringLiteral("/Larkspindle/larkspindle.log");
    LogQueue::shared().push({formatLogLine(now, message), path, nullptr, {}, now});
}

void logFlush() {
    // On the log thread the barrier would wait behind itself for ever.
    if (t_onLogThread) return;
    auto barrier = std::make_shared<std::promise<void>>();
    auto done = barrier->get_future();
    LogQueue::shared().push({{}, {}, barrier, {}, nowSeconds()});
    done.wait();
}

void logThen(std::function<void()> work) {
    LogQueue::shared().push({{}, {}, nullptr, std::move(work), nowSeconds()});
}

} // namespace lark
