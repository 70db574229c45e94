#include "engine/Config.h"

#include <QDir>

#include "platform/Paths.h"

namespace lark {

QString Config::dir() {
    const QString d = platform::paths().dataHome() + QStringLiteral("/Larkspindle");
    QDir().mkpath(d);
    return d;
}

} // namespace lark
