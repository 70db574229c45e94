#include "engine/Config.h"

#include <cmath>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/typing/KeyCodes.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace lark {

namespace {

// A JSON number that is a whole number from lo through hi.
std::optional<int64_t> integerIn(const QJsonValue& v, int64_t lo, int64_t hi) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
    if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) return std::nullopt;
    return static_cast<int64_t>(d);
}

void readHotKey(const QJsonObject& o, const char* key, QString& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return;
    const QString lower = v.toString().toLower();
    if (KeyCodes::letter().contains(lower)) field = lower;
}

void readBool(const QJsonObject& o, const char* key, bool& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isBool()) field = v.toBool();
}

void readPositive(const QJsonObject& o, const char* key, double& field) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) return;
    const double d = v.toDouble();
    if (std::isfinite(d) && d > 0) field = d;
}

} // namespace

QString Config::dir() {
    const QString d = platform::paths().dataHome() + QStringLiteral("/Larkspindle");
    // Keys and the log live here: nobody else may look in or swap a file, whatever the umask.
    platform::makePrivateFolder(d);
    return d;
}

Config Config::load() {
    Config c;
    const auto bytes =
        platform::readRegularFile(dir() + QStringLiteral("/config.json"), kMaxFileBytes);
    if (!bytes) return c;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject()) return c;
    const QJsonObject o = doc.object();

    if (const QJsonValue v = o.value(QLatin1String("holdModifiers")); v.isArray()) {
        const QJsonArray a = v.toArray();
        QStringList names;
        bool allStrings = true;
        for (const QJsonValue& e : a) {
            if (!e.isString()) {
                allStrings = false;
                break;
            }
            names << e.toString();
        }
        if (allStrings && !names.isEmpty()) c.holdModifiers = names;
    }
    readHotKey(o, "summonKey", c.summonKey);
    readHotKey(o, "keyboardModeKey", c.keyboardModeKey);
    readHotKey(o, "typingModeKey", c.typingModeKey);
    readHotKey(o, "addCursorKey", c.addCursorKey);
    readBool(o, "remoteEnabled", c.remoteEnabled);
    if (auto port = integerIn(o.value(QLatin1String("remotePort")), 1024, 65000))
        c.remotePort = static_cast<uint16_t>(*port);
    readBool(o, "secondMouse", c.secondMouse);
    readPositive(o, "trackpadSpeed", c.trackpadSpeed);
    readPositive(o, "mouseSpeed", c.mouseSpeed);
    readPositive(o, "keyboardStep", c.keyboardStep);
    return c;
}

uint64_t Config::holdMask() const {
    uint64_t mask = 0;
    for (const QString& name : holdModifiers) {
        const QString n = name.toLower();
        if (n == u"control" || n == u"ctrl")
            mask |= platform::flag::control;
        else if (n == u"option" || n == u"alt")
            mask |= platform::flag::option;
        else if (n == u"command" || n == u"cmd")
            mask |= platform::flag::command;
        else if (n == u"shift")
            mask |= platform::flag::shift;
        else if (n == u"fn")
            mask |= platform::flag::function;
    }
    return mask ? mask : (platform::flag::control | platform::flag::option);
}

QString Config::holdLabel() const {
    // The Command key is the Super key on Linux keyboards; Qt's menus call Option "Alt".
    struct Name {
        uint64_t bit;
        const char* text;
    };
    static constexpr Name kOrder[] = {
        {platform::flag::function, "Fn"},   {platform::flag::control, "Ctrl"},
        {platform::flag::option, "Alt"},    {platform::flag::shift, "Shift"},
        {platform::flag::command, "Super"},
    };
    const uint64_t mask = holdMask();
    QStringList names;
    for (const Name& n : kOrder)
        if (mask & n.bit) names << QString::fromLatin1(n.text);
    return names.join(QLatin1Char('+'));
}

QString Config::holdKey(const QString& key) const {
    return holdLabel() + QLatin1Char('+') + key.toUpper();
}

} // namespace lark
