#include "engine/KeyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <QRandomGenerator>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Log.h"
#include "platform/Files.h"

namespace lark::KeyFile {

namespace {
constexpr int kKeyBytes = 16;
constexpr int kKeyLength = 2 * kKeyBytes;
} // namespace

bool wellFormed(const QString& text) {
    if (text.size() != kKeyLength) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) return false;
    }
    return true;
}

QString read(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Never through a link, and never a file someone else could have written or read: such
    // a key may be known to another user of this computer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            log(QStringLiteral("키 파일을 읽을 수 없어 새 키를 만듦 path=%1").arg(path));
        return {};
    }
    struct stat st {};
    QByteArray bytes;
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                         (st.st_mode & 0077) == 0;
    if (trusted) {
        bytes.resize(4 * kKeyLength);
        const ssize_t n = ::read(fd, bytes.data(), static_cast<size_t>(bytes.size()));
        bytes.truncate(n > 0 ? n : 0);
    }
    ::close(fd);
    if (!trusted) {
        log(QStringLiteral("키 파일이 이 사용자만의 일반 파일이 아니라 새 키를 만듦 path=%1")
                .arg(path));
        return {};
    }
    // Only ASCII can be well-formed, so the bytes need no decoding beyond Latin-1.
    const QString key = QString::fromLatin1(bytes).trimmed();
    return wellFormed(key) ? key : QString();
}

Renewal renew(const QString& path) {
    unsigned char bytes[kKeyBytes];
    if (!platform::randomBytes(bytes, kKeyBytes)) {
        // Never fall back to a guessable key: the system generator still serves.
        QRandomGenerator::system()->generate(std::begin(bytes), std::end(bytes));
    }
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes), kKeyBytes).toHex();
    const QString key = QString::fromLatin1(hex);
    return {key, store(path, key)};
}

bool store(const QString& path, const QString& key) {
    const bool written = platform::writeFileAtomically(path, key.toLatin1(), 0600);
    if (!written) log(QStringLiteral("키 파일을 쓰지 못함 path=%1").arg(path));
    return written;
}

} // namespace lark::KeyFile
