#include "core/SkinCatalog.h"

#include <algorithm>
#include <limits>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "engine/AppResources.h"
#include "engine/AppText.h"
#include "engine/JsonRecord.h"

namespace lark {

namespace {

bool isEnglish() {
    return AppText::languageCode() == QLatin1String("en");
}

// The value of an optional key; nullopt when it is absent or null.
std::optional<QJsonValue> presentValue(const QJsonObject& o, const QString& key) {
    const auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull()) return std::nullopt;
    return *it;
}

std::optional<Skin::Hotspot> hotspot(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    JsonRecord::Reader in(v.toObject());
    Skin::Hotspot h{in.number("x"), in.number("y")};
    if (!in.ok()) return std::nullopt;
    return h;
}

std::optional<Skin::StateAsset> stateAsset(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    JsonRecord::Reader in(o);
    Skin::StateAsset s;
    s.asset = in.string("asset");
    if (!in.ok()) return std::nullopt;
    if (const auto h = presentValue(o, "hotspot128")) {
        s.hotspot128 = hotspot(*h);
        if (!s.hotspot128) return std::nullopt;
    }
    return s;
}

std::optional<Skin> skin(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    JsonRecord::Reader in(o);
    Skin s;
    const qint64 id = in.integer("id");
    s.name = in.string("name");
    s.collection = in.string("collection");
    s.form = in.string("form");
    s.asset = in.optionalString("asset");
    s.categoryID = in.optionalString("categoryID");
    s.nameKo = in.optionalString("nameKo");
    s.nameEn = in.optionalString("nameEn");
    s.descriptionKo = in.optionalString("descriptionKo");
    s.descriptionEn = in.optionalString("descriptionEn");
    s.collectionEn = in.optionalString("collectionEn");
    s.isPixel = in.optionalBoolean("isPixel");
    if (!in.ok()) return std::nullopt;
    s.id = id;

    if (const auto tags = presentValue(o, "tags")) {
        if (!tags->isArray()) return std::nullopt;
        QStringList list;
        for (const QJsonValue& t : tags->toArray()) {
            if (!t.isString()) return std::nullopt;
            list << t.toString();
        }
        s.tags = std::move(list);
    }
    if (const auto states = presentValue(o, "states")) {
        if (!states->isObject()) return std::nullopt;
        QMap<QString, Skin::StateAsset> map;
        const QJsonObject so = states->toObject();
        for (auto it = so.constBegin(); it != so.constEnd(); ++it) {
            auto state = stateAsset(it.value());
            if (!state) return std::nullopt;
            map.insert(it.key(), std::move(*state));
        }
        s.states = std::move(map);
    }
    return s;
}

Skin builtInSkin(qint64 id, const char* name, const char* form) {
    Skin s;
    s.id = id;
    s.name = QString::fromUtf8(name);
    s.collection = QStringLiteral("기본 디자인");
    s.form = QString::fromUtf8(form);
    return s;
}

} // namespace

QString Skin::displayName() const {
    if (isEnglish()) return nameEn.value_or(name);
    return nameKo.value_or(name);
}

QString Skin::displayDescription() const {
    if (isEnglish())
        return descriptionEn ? *descriptionEn
                             : AppText::localized(descriptionKo.value_or(QString()));
    return descriptionKo.value_or(QString());
}

QString Skin::searchText() const {
    QStringList words{name};
    for (const auto* part : {&nameKo, &nameEn}) {
        if (*part) words << **part;
    }
    words << collection;
    for (const auto* part : {&collectionEn, &descriptionKo, &descriptionEn}) {
        if (*part) words << **part;
    }
    return words.join(QLatin1Char(' ')) + QLatin1Char(' ') +
           tags.value_or(QStringList()).join(QLatin1Char(' '));
}

QString Skin::symbol() const {
    const QString lower = name.toLower();
    for (const char* word : {"heart", "star", "moon", "cloud"}) {
        if (lower.contains(QLatin1String(word)))
            return QLatin1String(word) + QStringLiteral(".fill");
    }
    return QStringLiteral("cursorarrow");
}

namespace SkinCatalog {

std::optional<QList<Skin>> decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<Skin> skins;
    for (const QJsonValue& v : doc.array()) {
        auto s = skin(v);
        if (!s) return std::nullopt;
        skins.append(std::move(*s));
    }
    return skins;
}

QList<Skin> builtIn() {
    return {builtInSkin(1, "Classic", "arrow"),       builtInSkin(2, "Outline", "arrow"),
            builtInSkin(3, "Rounded", "arrow"),       builtInSkin(4, "Slim", "arrow"),
            builtInSkin(5, "High contrast", "arrow"), builtInSkin(6, "Soft hand", "icon")};
}

QList<Skin> load() {
    const QString folder = AppResources::bundle();
    if (folder.isEmpty()) return builtIn();
    QFile file(folder + QStringLiteral("/native-skins.json"));
    if (!file.open(QIODevice::ReadOnly)) return builtIn();
    auto skins = decode(file.readAll());
    if (!skins || skins->isEmpty()) return builtIn();
    std::stable_sort(skins->begin(), skins->end(),
                     [](const Skin& a, const Skin& b) { return a.id < b.id; });
    return *skins;
}

QList<SkinCollection> collections(const QList<Skin>& skins) {
    QList<SkinCollection> out;
    QSet<QString> seen;
    for (const Skin& s : skins) {
        const QString key = s.categoryID.value_or(s.collection);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append({key, s.collection, s.collectionEn});
    }
    return out;
}

} // namespace SkinCatalog

} // namespace lark
