#pragma once
#include <mutex>

#include <QJsonObject>

#include "platform/Defaults.h"

namespace lark::platform {

// User defaults kept as one JSON object. With a file path the object is read once at
// construction and written atomically (write, then rename, mode 0600) after every change;
// with an empty path it lives in memory only. A missing or malformed file starts empty.
class JsonDefaults final : public Defaults {
public:
    explicit JsonDefaults(QString filePath = {});
    std::optional<QJsonValue> value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;
    QString filePath() const { return path_; }

private:
    void writeLocked() const;
    QString path_;
    mutable std::mutex mutex_;
    QJsonObject values_;
};

} // namespace lark::platform
