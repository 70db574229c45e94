#include "engine/Token.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include "engine/Config.h"
#include "platform/Files.h"

namespace lark {

namespace {

constexpr int kTokenBytes = 16;
constexpr int kTokenLength = 2 * kTokenBytes;

QString tokenPath() {
    return Config::dir() + QStringLiteral("/token");
}

// Characters as a reader counts them (grapheme clusters), not UTF-16 units.
int characterCount(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QString Token::renew() {
    unsigned char bytes[kTokenBytes];
    if (!platform::randomBytes(bytes, kTokenBytes)) {
        // Never fall back to a guessable key: the system generator still serves.
        QRandomGenerator::system()->generate(std::begin(bytes), std::end(bytes));
    }
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(bytes), kTokenBytes).toHex(); // lower-case
    platform::writeFileAtomically(tokenPath(), hex, 0600);
    return QString::fromLatin1(hex);
}

QString Token::load() {
    QFile file(tokenPath());
    if (!file.open(QIODevice::ReadOnly)) return renew();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(file.readAll());
    if (utf8.hasError()) return renew();
    const QString token = text.trimmed();
    if (characterCount(token) != kTokenLength) return renew();
    return token;
}

} // namespace lark
