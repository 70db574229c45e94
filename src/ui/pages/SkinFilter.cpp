#include "ui/pages/SkinFilter.h"

#include <algorithm>

#include <QCollator>
#include <QLocale>

#include "engine/AppText.h"

namespace lark::ui {

namespace {

bool isEnglish() {
    return AppText::languageCode() == QLatin1String("en");
}

bool formPasses(const Skin& skin, const QString& form) {
    if (form == SkinFilter::kAll) return true;
    if (form == SkinFilter::kArrowForm) return skin.form == QLatin1String("arrow");
    if (form == SkinFilter::kIconForm) return skin.form == QLatin1String("icon");
    return false;
}

bool searchPasses(const Skin& skin, const QString& search) {
    // Only the empty string means "no search": a blank typed on purpose is looked for.
    if (search.isEmpty()) return true;
    return skin.searchText().contains(search, Qt::CaseInsensitive);
}

} // namespace

bool skinInCategory(const Skin& skin, const QString& category) {
    if (category == SkinFilter::kAll) return true;
    return category == skin.categoryID.value_or(skin.collection);
}

QList<Skin> filterSkins(const QList<Skin>& skins, const SkinFilter& filter) {
    QList<Skin> out;
    for (const Skin& s : skins) {
        if (skinInCategory(s, filter.category) && formPasses(s, filter.form) &&
            searchPasses(s, filter.search))
            out.append(s);
    }
    return sortSkins(std::move(out), filter.sort);
}

QList<Skin> sortSkins(QList<Skin> skins, const QString& sort) {
    if (sort != SkinFilter::kByName) return skins;
    QCollator collator(isEnglish() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                   : QLocale(QLocale::Korean, QLocale::SouthKorea));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // Names are computed once: the comparison runs n log n times.
    QList<std::pair<QString, Skin>> keyed;
    keyed.reserve(skins.size());
    for (Skin& s : skins)
        keyed.append({s.displayName(), std::move(s)});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        return collator.compare(a.first, b.first) < 0;
    });
    QList<Skin> out;
    out.reserve(keyed.size());
    for (auto& [name, skin] : keyed)
        out.append(std::move(skin));
    return out;
}

QString skinCollectionLabel(const Skin& skin) {
    if (isEnglish()) return skin.collectionEn.value_or(AppText::localized(skin.collection));
    return skin.collection;
}

QString collectionLabel(const SkinCollection& collection) {
    if (isEnglish()) return collection.nameEn.value_or(AppText::localized(collection.nameKo));
    return collection.nameKo;
}

} // namespace lark::ui
