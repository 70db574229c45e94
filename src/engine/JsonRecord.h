#pragma once
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace lark::JsonRecord {

// Reads the typed fields of one stored JSON object. A required field that is missing or
// has the wrong type, and an optional field of the wrong type, fail the whole record: the
// reader remembers the first failure and every later read returns a blank value, so a
// caller reads all fields and checks ok() once. An optional field that is absent or null
// reads as absent.
class Reader {
public:
    explicit Reader(QJsonObject object) : object_(std::move(object)) {}

    bool ok() const { return failed_.isEmpty(); }
    // The key of the first field that failed, empty while ok().
    QString failedKey() const { return failed_; }

    QString string(const QString& key);
    bool boolean(const QString& key);
    // A whole number within 64 bits, read exactly as the writer writes a qint64 (digits
    // only). A number with a fraction, beyond 64 bits or (made in memory as a double) beyond
    // 2^53 fails. The parser takes a whole number written with a fraction part or an
    // exponent ("3.0", "1e3") as a double first, so beyond 2^53 such a spelling is rounded.
    qint64 integer(const QString& key);
    double number(const QString& key);
    // An array whose every element is a string.
    QStringList strings(const QString& key);

    std::optional<QString> optionalString(const QString& key);
    std::optional<bool> optionalBoolean(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    std::optional<double> optionalNumber(const QString& key);

    // Marks the record failed at `key`, for checks the caller makes on a value it read.
    void fail(const QString& key);

private:
    // The value at `key`; nullopt (and the record failed) when it is missing.
    std::optional<QJsonValue> required(const QString& key);
    // The value at `key`; nullopt when it is missing or null.
    std::optional<QJsonValue> optional(const QString& key) const;
    std::optional<QString> toString(const QString& key, const QJsonValue& v);
    std::optional<bool> toBoolean(const QString& key, const QJsonValue& v);
    std::optional<qint64> toInteger(const QString& key, const QJsonValue& v);
    std::optional<double> toNumber(const QString& key, const QJsonValue& v);

    QJsonObject object_;
    QString failed_;
};

// Writes one JSON object with its keys in the order they were added (a QJsonObject sorts
// them). Compact: no spaces, no line ends. Adding a key twice writes it twice; callers add
// each key once.
class Writer {
public:
    Writer& add(const QString& key, const QJsonValue& value);
    // Adds a value already written as JSON text (e.g. another Writer's object, whose keys
    // keep their order).
    Writer& addRaw(const QString& key, const QByteArray& json);
    // Adds the field only when it has a value.
    Writer& addIfPresent(const QString& key, const std::optional<QJsonValue>& value) {
        return value ? add(key, *value) : *this;
    }
    QByteArray toJson() const;
    bool isEmpty() const { return fields_.empty(); }

private:
    std::vector<std::pair<QString, QByteArray>> fields_; // key, value as JSON text
};

// A JSON number that is a whole number within 64 bits, exactly as written; nullopt for
// anything else (see Reader::integer).
std::optional<qint64> wholeNumber(const QJsonValue& value);

// The compact JSON text of one value (object, array, string, number, bool or null).
QByteArray valueText(const QJsonValue& value);

// The compact JSON array of already written elements, in order.
QByteArray arrayText(const std::vector<QByteArray>& elements);

} // namespace lark::JsonRecord
