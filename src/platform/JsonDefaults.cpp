#include "platform/JsonDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include "platform/Files.h"

namespace lark::platform {

JsonDefaults::JsonDefaults(QString filePath) : path_(std::move(filePath)) {
    if (path_.isEmpty()) return;
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly)) return;
    const auto doc = QJsonDocument::fromJson(f.readAll());
    if (doc.isObject()) values_ = doc.object();
}

std::optional<QJsonValue> JsonDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void JsonDefaults::setValue(const QString& key, const QJsonValue& value) {
    std::lock_guard lock(mutex_);
    values_.insert(key, value);
    writeLocked();
}

void JsonDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    values_.remove(key);
    writeLocked();
}

void JsonDefaults::writeLocked() const {
    if (path_.isEmpty()) return;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    writeFileAtomically(path_, QJsonDocument(values_).toJson(QJsonDocument::Indented), 0600);
}

} // namespace lark::platform
