#include "engine/Token.h"

#include "engine/Config.h"
#include "engine/KeyFile.h"

namespace lark {

namespace {
QString tokenPath() {
    return Config::dir() + QStringLiteral("/token");
}
} // namespace

QString Token::renew() {
    return KeyFile::renew(tokenPath()).key;
}

QString Token::load() {
    const QString key = KeyFile::read(tokenPath());
    return key.isEmpty() ? renew() : key;
}

} // namespace lark
