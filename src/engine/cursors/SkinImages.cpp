#include "engine/cursors/SkinImages.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <mutex>

#include "engine/AppResources.h"
#include "engine/JsonRecord.h"

namespace lark {

namespace skinimages {

namespace {

// A JSON null stands for an absent optional value, as the catalogue reader sees it too.
bool present(const QJsonObject& o, const char* key) {
    const auto it = o.constFind(QLatin1String(key));
    return it != o.constEnd() && !it->isNull();
}

// Ids are 64-bit, read exactly as the interface's catalogue reads them.
std::optional<int64_t> integer(const QJsonValue& v) {
    return JsonRecord::wholeNumber(v);
}

std::optional<SkinImages::Point> point(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue x = o.value(QLatin1String("x"));
    const QJsonValue y = o.value(QLatin1String("y"));
    if (!x.isDouble() || !y.isDouble()) return std::nullopt;
    return SkinImages::Point{x.toDouble(), y.toDouble()};
}

std::optional<EntryState> state(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue asset = o.value(QLatin1String("asset"));
    if (!asset.isString()) return std::nullopt;
    EntryState s{asset.toString(), std::nullopt};
    if (present(o, "hotspot128")) {
        s.hotspot128 = point(o.value(QLatin1String("hotspot128")));
        if (!s.hotspot128) return std::nullopt;
    }
    return s;
}

std::optional<Entry> entry(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const auto id = integer(o.value(QLatin1String("id")));
    if (!id) return std::nullopt;
    Entry e;
    e.id = *id;
    if (present(o, "asset")) {
        const QJsonValue asset = o.value(QLatin1String("asset"));
        if (!asset.isString()) return std::nullopt;
        e.asset = asset.toString();
    }
    if (present(o, "states")) {
        const QJsonValue states = o.value(QLatin1String("states"));
        if (!states.isObject()) return std::nullopt;
        QMap<QString, EntryState> map;
        const QJsonObject so = states.toObject();
        for (auto it = so.constBegin(); it != so.constEnd(); ++it) {
            auto s = state(it.value());
            if (!s) return std::nullopt;
            map.insert(it.key(), *s);
        }
        e.states = std::move(map);
    }
    return e;
}

} // namespace

std::optional<QList<Entry>> decodeEntries(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<Entry> entries;
    for (const QJsonValue& v : doc.array()) {
        auto e = entry(v);
        if (!e) return std::nullopt;
        entries.append(std::move(*e));
    }
    return entries;
}

std::optional<QString> imagePath(const Entry& entry, const QString& state) {
    if (entry.states) {
        const auto it = entry.states->constFind(state);
        if (it != entry.states->constEnd()) return it->asset;
    }
    if (!entry.asset) return std::nullopt;
    QString path = *entry.asset;
    path.replace(QLatin1String("/default.png"), QLatin1Char('/') + state + QLatin1String(".png"));
    return path;
}

} // namespace skinimages

namespace {

// Read from the main thread in the program; the lock only keeps a stray caller from tearing
// the maps. Nothing else is called with it held but file reads.
std::mutex g_mutex;
std::optional<QHash<int64_t, skinimages::Entry>> g_entries;
QHash<int64_t, std::shared_ptr<const SkinImages>> g_cache;

QHash<int64_t, skinimages::Entry> readEntries() {
    QHash<int64_t, skinimages::Entry> map;
    QFile file(AppResources::bundle() + QStringLiteral("/native-skins.json"));
    if (!file.open(QIODevice::ReadOnly)) return map;
    const auto entries = skinimages::decodeEntries(file.readAll());
    if (!entries) return map;
    for (const auto& e : *entries) {
        if (!map.contains(e.id)) map.insert(e.id, e);
    }
    return map;
}

} // namespace

const QStringList& SkinImages::stateNames() {
    static const QStringList names{QStringLiteral("default"), QStringLiteral("pointer"),
                                   QStringLiteral("active"), QStringLiteral("wait")};
    return names;
}

std::shared_ptr<const SkinImages> SkinImages::load(int64_t id) {
    std::lock_guard lock(g_mutex);
    if (const auto it = g_cache.constFind(id); it != g_cache.constEnd()) return *it;
    if (!g_entries) g_entries = readEntries();
    const auto found = g_entries->constFind(id);
    if (found == g_entries->constEnd()) return nullptr;
    const QString folder = AppResources::bundle();
    if (folder.isEmpty()) return nullptr;

    QMap<QString, QImage> images;
    QMap<QString, Point> hotspots;
    for (const QString& state : stateNames()) {
        if (const auto path = skinimages::imagePath(*found, state)) {
            // QImage rather than QPixmap: decoding must not depend on the GUI thread.
            QImage image(folder + QLatin1Char('/') + *path);
            if (!image.isNull()) images.insert(state, std::move(image));
        }
        if (found->states) {
            const auto s = found->states->constFind(state);
            if (s != found->states->constEnd() && s->hotspot128)
                hotspots.insert(state, *s->hotspot128);
        }
    }
    if (images.isEmpty()) return nullptr;
    auto set = std::make_shared<const SkinImages>(id, std::move(images), std::move(hotspots));
    g_cache.insert(id, set);
    return set;
}

void SkinImages::forgetForTesting() {
    std::lock_guard lock(g_mutex);
    g_entries.reset();
    g_cache.clear();
}

} // namespace lark
