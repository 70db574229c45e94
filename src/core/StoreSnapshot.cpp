#include "core/StoreSnapshot.h"

#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/JsonRecord.h"

namespace lark {

namespace {

// Decodes every element of a required array with `decode`; the first failure fails all.
template <class Record, class Decode>
std::optional<QList<Record>> decodeList(const QJsonObject& o, const QString& key, Decode decode,
                                        QString& why) {
    const auto it = o.constFind(key);
    if (it == o.constEnd() || !it->isArray()) {
        why = key;
        return std::nullopt;
    }
    QList<Record> out;
    const QJsonArray array = it->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString place = QStringLiteral("%1[%2]").arg(key).arg(i);
        if (!array[i].isObject()) {
            why = place;
            return std::nullopt;
        }
        QString inner;
        auto record = decode(array[i].toObject(), &inner);
        if (!record) {
            why = place + QLatin1Char('.') + inner;
            return std::nullopt;
        }
        out.append(std::move(*record));
    }
    return out;
}

} // namespace

std::optional<QByteArray> StoreSnapshot::toJson() const {
    std::vector<QByteArray> slotTexts;
    for (const CursorSlot& s : cursors)
        slotTexts.push_back(s.toJson());
    std::vector<QByteArray> lines;
    for (const ChatMessage& m : messages) {
        auto text = m.toJson();
        if (!text) return std::nullopt;
        lines.push_back(*text);
    }
    const auto prefs = preferences.toJson();
    if (!prefs) return std::nullopt;

    JsonRecord::Writer out;
    out.addRaw("cursors", JsonRecord::arrayText(slotTexts));
    if (activeID) out.add("activeID", uuidText(*activeID));
    out.addRaw("preferences", *prefs).addRaw("messages", JsonRecord::arrayText(lines));
    return out.toJson();
}

std::optional<StoreSnapshot> StoreSnapshot::fromJson(const QByteArray& json, QString* why) {
    QString where;
    auto fail = [&](const QString& place) -> std::optional<StoreSnapshot> {
        if (why) *why = place;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) return fail(error.errorString());
    if (!doc.isObject()) return fail(QStringLiteral("not an object"));
    const QJsonObject o = doc.object();

    StoreSnapshot s;
    auto cursors =
        decodeList<CursorSlot>(o, QStringLiteral("cursors"), CursorSlot::fromJson, where);
    if (!cursors) return fail(where);
    s.cursors = std::move(*cursors);

    const QJsonValue active = o.value(QLatin1String("activeID"));
    if (!active.isUndefined() && !active.isNull()) {
        s.activeID = active.isString() ? uuidFromText(active.toString()) : std::nullopt;
        if (!s.activeID) return fail(QStringLiteral("activeID"));
    }

    const QJsonValue prefs = o.value(QLatin1String("preferences"));
    if (!prefs.isObject()) return fail(QStringLiteral("preferences"));
    auto preferences = Preferences::fromJson(prefs.toObject(), &where);
    if (!preferences) return fail(QStringLiteral("preferences.") + where);
    s.preferences = std::move(*preferences);

    auto messages =
        decodeList<ChatMessage>(o, QStringLiteral("messages"), ChatMessage::fromJson, where);
    if (!messages) return fail(where);
    s.messages = std::move(*messages);
    return s;
}

} // namespace lark
