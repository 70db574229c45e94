#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/rand.h>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace lark::platform {

bool writeFileAtomically(const QString& path, const QByteArray& bytes, int mode) {
    const QByteArray target = QFile::encodeName(path);
    unsigned char tag[6];
    if (!randomBytes(tag, sizeof tag)) return false;
    QByteArray temp =
        target + ".tmp-" + QByteArray(reinterpret_cast<const char*>(tag), sizeof tag).toHex();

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

bool randomBytes(unsigned char* out, int count) {
    return RAND_bytes(out, count) == 1;
}

} // namespace lark::platform
