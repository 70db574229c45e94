#include "engine/KeyFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <sys/stat.h>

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
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    if ((st.st_mode & 0077) != 0 && ::chmod(name.constData(), 0600) != 0)
        log(QStringLiteral("키 파일 권한을 고치지 못함 path=%1").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Only ASCII can be well-formed, so the bytes need no decoding beyond Latin-1.
    const QString key = QString::fromLatin1(file.read(4 * kKeyLength)).trimmed();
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
