#include "engine/JsonRecord.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace lark::JsonRecord {

namespace {

// Beyond 2^53 a double no longer holds every integer: a number kept as a double that large
// is not known to the unit.
constexpr double kLargestExact = 9007199254740992.0;

// The parser keeps every integer that fits in 64 bits as one, exactly; only fractions and
// numbers beyond 64 bits become doubles.
bool heldAsInteger(const QJsonValue& v) {
    return v.toVariant().typeId() == QMetaType::LongLong;
}

} // namespace

void Reader::fail(const QString& key) {
    if (failed_.isEmpty()) failed_ = key.isEmpty() ? QStringLiteral("?") : key;
}

std::optional<QJsonValue> Reader::required(const QString& key) {
    auto it = object_.constFind(key);
    if (it == object_.constEnd()) {
        fail(key);
        return std::nullopt;
    }
    return *it;
}

std::optional<QJsonValue> Reader::optional(const QString& key) const {
    auto it = object_.constFind(key);
    if (it == object_.constEnd() || it->isNull()) return std::nullopt;
    return *it;
}

std::optional<QString> Reader::toString(const QString& key, const QJsonValue& v) {
    if (!v.isString()) {
        fail(key);
        return std::nullopt;
    }
    return v.toString();
}

std::optional<bool> Reader::toBoolean(const QString& key, const QJsonValue& v) {
    if (!v.isBool()) {
        fail(key);
        return std::nullopt;
    }
    return v.toBool();
}

std::optional<double> Reader::toNumber(const QString& key, const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        fail(key);
        return std::nullopt;
    }
    return v.toDouble();
}

std::optional<qint64> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    if (heldAsInteger(v)) return v.toInteger();
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > kLargestExact)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<qint64> Reader::toInteger(const QString& key, const QJsonValue& v) {
    const auto i = wholeNumber(v);
    if (!i) fail(key);
    return i;
}

QString Reader::string(const QString& key) {
    const auto v = required(key);
    return v ? toString(key, *v).value_or(QString()) : QString();
}

bool Reader::boolean(const QString& key) {
    const auto v = required(key);
    return v ? toBoolean(key, *v).value_or(false) : false;
}

qint64 Reader::integer(const QString& key) {
    const auto v = required(key);
    return v ? toInteger(key, *v).value_or(0) : 0;
}

double Reader::number(const QString& key) {
    const auto v = required(key);
    return v ? toNumber(key, *v).value_or(0.0) : 0.0;
}

QStringList Reader::strings(const QString& key) {
    const auto v = required(key);
    if (!v) return {};
    if (!v->isArray()) {
        fail(key);
        return {};
    }
    QStringList out;
    for (const QJsonValue& e : v->toArray()) {
        if (!e.isString()) {
            fail(key);
            return {};
        }
        out << e.toString();
    }
    return out;
}

std::optional<QString> Reader::optionalString(const QString& key) {
    const auto v = optional(key);
    return v ? toString(key, *v) : std::nullopt;
}

std::optional<bool> Reader::optionalBoolean(const QString& key) {
    const auto v = optional(key);
    return v ? toBoolean(key, *v) : std::nullopt;
}

std::optional<qint64> Reader::optionalInteger(const QString& key) {
    const auto v = optional(key);
    return v ? toInteger(key, *v) : std::nullopt;
}

std::optional<double> Reader::optionalNumber(const QString& key) {
    const auto v = optional(key);
    return v ? toNumber(key, *v) : std::nullopt;
}

QByteArray valueText(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar is written as the only element of an array, then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray arrayText(const std::vector<QByteArray>& elements) {
    QByteArray out = "[";
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ',';
        out += elements[i];
    }
    out += ']';
    return out;
}

Writer& Writer::add(const QString& key, const QJsonValue& value) {
    fields_.emplace_back(key, valueText(value));
    return *this;
}

Writer& Writer::addRaw(const QString& key, const QByteArray& json) {
    fields_.emplace_back(key, json);
    return *this;
}

QByteArray Writer::toJson() const {
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : fields_) {
        if (!first) out += ',';
        first = false;
        out += valueText(QJsonValue(key));
        out += ':';
        out += value;
    }
    out += '}';
    return out;
}

} // namespace lark::JsonRecord
