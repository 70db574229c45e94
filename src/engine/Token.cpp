#include "engine/Token.h"

#include "engine/Config.h"
#include "engine/KeyFile.h"

namespace lark {

namespace {
QString tokenPath() {
    return Config::dir() + QStringLiteral("/token");
}
} // namespace

QString Token::renew(bool* stored) {
    const KeyFile::Renewal r = KeyFile::renew(tokenPath());
    if (stored) *stored = r.written;
    return r.key;
}

QString Token::load(bool* stored) {
    const QString key = KeyFile::read(tokenPath());
    if (key.isEmpty()) return renew(stored);
    if (stored) *stored = true;
    return key;
}

bool Token::store(const QString& key) {
    return KeyFile::store(tokenPath(), key);
}

} // namespace lark
