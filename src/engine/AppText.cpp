#include "engine/AppText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "engine/AppResources.h"
#include "platform/Defaults.h"

namespace lark {

QString AppText::languageCode() {
    const auto stored = platform::defaults().stringValue(QStringLiteral("Larkspindle.uiLanguage"));
    return stored && *stored == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("ko");
}

QString AppText::localized(const QString& key) {
    const QString table = AppResources::bundle() + QLatin1Char('/') + languageCode() +
                          QStringLiteral(".lproj/Localizable.json");
    QFile f(table);
    if (!f.open(QIODevice::ReadOnly)) return key;
    const auto doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return key;
    const auto v = doc.object().value(key);
    return v.isString() ? v.toString() : key;
}

QString LF(const QString& key, const QStringList& args) {
    QString s = AppText::localized(key);
    static const QRegularExpression placeholder(QStringLiteral("\\{([0-9]+)\\}"));
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = placeholder.globalMatch(s); it.hasNext();)
        matches.push_back(it.next());
    // From the last to the first, so that a replacement never moves a match still to come.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        bool ok = false;
        const qlonglong index = m->captured(1).toLongLong(&ok);
        if (!ok || index < 0 || index >= args.size()) continue;
        s.replace(m->capturedStart(0), m->capturedLength(0), args[static_cast<qsizetype>(index)]);
    }
    return s;
}

} // namespace lark
