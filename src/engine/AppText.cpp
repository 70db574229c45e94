#include "engine/AppText.h"

#include <memory>
#include <mutex>

#include <QFile>
#include <QHash>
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

namespace {

// The table of one language, read once. The interface looks up hundreds of texts per
// refresh, so the file is read and parsed only when the language (or the bundle) changes.
struct CachedTable {
    QString path;                                           // the file the table came from
    std::shared_ptr<const QHash<QString, QString>> entries; // null: no usable table there
};

std::mutex g_tableMutex;
CachedTable g_table;

std::shared_ptr<const QHash<QString, QString>> readTable(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return nullptr;
    const auto doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject()) return nullptr;
    auto entries = std::make_shared<QHash<QString, QString>>();
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.value().isString()) entries->insert(it.key(), it.value().toString());
    return entries;
}

std::shared_ptr<const QHash<QString, QString>> tableAt(const QString& path) {
    {
        std::lock_guard l(g_tableMutex);
        if (g_table.path == path) return g_table.entries;
    }
    auto entries = readTable(path); // outside the lock: it reads a file
    std::lock_guard l(g_tableMutex);
    g_table = {path, entries};
    return entries;
}

} // namespace

QString AppText::localized(const QString& key) {
    const QString path = AppResources::bundle() + QLatin1Char('/') + languageCode() +
                         QStringLiteral(".lproj/Localizable.json");
    const auto table = tableAt(path);
    if (!table) return key;
    return table->value(key, key);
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
