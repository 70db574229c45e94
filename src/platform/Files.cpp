#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace lark::platform {

namespace {

constexpr const char* kTemporaryInfix = ".tmp-";
constexpr int kTagBytes = 6;

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, int mode) {
    const QByteArray target = QFile::encodeName(path);
    unsigned char tag[kTagBytes];
    if (!randomBytes(tag, sizeof tag)) return false;
    QByteArray temp = target + kTemporaryInfix +
                      QByteArray(reinterpret_cast<const char*>(tag), sizeof tag).toHex();

    // Created with the final permissions, so the data is never readable by others.
    int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= n;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) ::unlink(temp.constData());
    return ok;
}

namespace {

std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes, QString* why, bool own) {
    auto refuse = [why](const QString& reason) -> std::optional<QByteArray> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so opening a FIFO with no writer returns at once.
    const int fd = ::open(name.constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (own ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ELOOP) return refuse(QStringLiteral("링크임"));
        return refuse(errno == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    std::optional<QByteArray> out;
    if (::fstat(fd, &st) != 0) {
        out = refuse(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (!S_ISREG(st.st_mode)) {
        out = refuse(QStringLiteral("일반 파일이 아님"));
    } else if (own && (st.st_uid != ::getuid() || (st.st_mode & 0022) != 0)) {
        out = refuse(QStringLiteral("다른 사용자가 쓸 수 있는 파일"));
    } else if (st.st_size > maxBytes) {
        out = refuse(QStringLiteral("너무 큼 (%1바이트)").arg(st.st_size));
    } else {
        QByteArray bytes(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        bool failed = false;
        // A file that grows meanwhile is read only as far as the cap, plus one byte to tell.
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() > maxBytes) break;
                bytes.resize(std::min<qsizetype>(maxBytes + 1, bytes.size() + 4096));
            }
            const ssize_t n =
                ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) break;
            got += n;
        }
        bytes.truncate(got);
        if (failed)
            out = refuse(QString::fromLocal8Bit(std::strerror(errno)));
        else if (got > maxBytes)
            out = refuse(QStringLiteral("너무 큼"));
        else
            out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

} // namespace

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* why) {
    return readFile(path, maxBytes, why, false);
}

std::optional<QByteArray> readOwnFile(const QString& path, qint64 maxBytes, QString* why) {
    return readFile(path, maxBytes, why, true);
}

QString choosePrivateFolder(const QString& preferred, const QString& fallback) {
    if (!preferred.isEmpty() && makePrivateFolder(preferred)) return preferred;
    if (!fallback.isEmpty() && makePrivateFolder(fallback)) return fallback;
    return {};
}

bool makePrivateFolder(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QFileInfo(parent).isDir()) QDir().mkpath(parent);
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 0077) == 0 || ::chmod(name.constData(), st.st_mode & 0700) == 0;
}

int removeLeftoverTemporaries(const QString& folder) {
    static const QRegularExpression pattern(
        QStringLiteral("\\.tmp-[0-9a-f]{%1}$").arg(2 * kTagBytes));
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return 0;
    int removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        const QString leaf = QFile::decodeName(entry->d_name);
        if (!pattern.match(leaf).hasMatch()) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool randomBytes(unsigned char* out, int count) {
    return RAND_bytes(out, count) == 1;
}

} // namespace lark::platform
