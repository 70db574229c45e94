#include "remote/AutoRole.h"

#include <QJsonDocument>
#include <QUuid>

#include "engine/JsonRecord.h"

namespace lark {

QString AutoRole::rankRaw(Rank rank) {
    switch (rank) {
    case Rank::lead:
        return QStringLiteral("lead");
    case Rank::assist:
        return QStringLiteral("assist");
    case Rank::watch:
        return QStringLiteral("watch");
    }
    return {};
}

std::optional<AutoRole::Rank> AutoRole::rankFromRaw(const QString& raw) {
    for (Rank r : kRanks)
        if (rankRaw(r) == raw) return r;
    return std::nullopt;
}

QString AutoRole::rankLabel(Rank rank) {
    switch (rank) {
    case Rank::lead:
        return QStringLiteral("주");
    case Rank::assist:
        return QStringLiteral("보조");
    case Rank::watch:
        return QStringLiteral("관찰");
    }
    return {};
}

QString AutoRole::newId() {
    return QStringLiteral("auto-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
}

std::optional<AutoRole> AutoRole::fromJson(const QJsonObject& object) {
    JsonRecord::Reader in(object);
    AutoRole role;
    role.id = in.string("id");
    role.name = in.string("name");
    const QString rank = in.string("rank");
    role.canClick = in.boolean("canClick");
    role.canType = in.boolean("canType");
    role.canScroll = in.boolean("canScroll");
    role.display = in.optionalString("display");
    role.apps = in.strings("apps");
    role.skinID = in.integer("skinID");
    role.colorIndex = in.integer("colorIndex");
    if (!in.ok()) return std::nullopt;
    const auto parsed = rankFromRaw(rank);
    if (!parsed) return std::nullopt;
    role.rank = *parsed;
    return role;
}

QByteArray AutoRole::toJson() const {
    JsonRecord::Writer out;
    out.add("id", id)
        .add("name", name)
        .add("rank", rankRaw(rank))
        .add("canClick", canClick)
        .add("canType", canType)
        .add("canScroll", canScroll);
    if (display) out.add("display", *display);
    out.add("apps", QJsonArray::fromStringList(apps))
        .add("skinID", skinID)
        .add("colorIndex", colorIndex);
    return out.toJson();
}

QJsonObject AutoRole::toJsonObject() const {
    return QJsonDocument::fromJson(toJson()).object();
}

std::optional<std::vector<AutoRole>> AutoRole::listFromJson(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    std::vector<AutoRole> roles;
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isObject()) return std::nullopt;
        auto role = fromJson(v.toObject());
        if (!role) return std::nullopt;
        roles.push_back(std::move(*role));
    }
    return roles;
}

QByteArray AutoRole::listToJson(const std::vector<AutoRole>& roles) {
    std::vector<QByteArray> items;
    items.reserve(roles.size());
    for (const AutoRole& r : roles)
        items.push_back(r.toJson());
    return JsonRecord::arrayText(items);
}

QString AutoEvent::shown(const std::function<QString(const QString&)>& word) const {
    if (key.isEmpty()) return word(text);
    QString line = word(key);
    // From the last placeholder to the first, so "{1}" is never taken for part of "{10}".
    for (qsizetype i = args.size() - 1; i >= 0; --i)
        line.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), word(args[i]));
    return line;
}

} // namespace lark
