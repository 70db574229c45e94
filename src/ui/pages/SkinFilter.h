#pragma once
#include <QList>
#include <QString>

#include "core/SkinCatalog.h"

namespace lark::ui {

// What the library and the skin chooser narrow the catalogue by. The values are the
// pickers' own tags (the Korean words), whatever the interface language.
struct SkinFilter {
    static inline const QString kAll = QStringLiteral("전체");
    static inline const QString kArrowForm = QStringLiteral("화살표형");
    static inline const QString kIconForm = QStringLiteral("아이콘형");
    static inline const QString kRecommended = QStringLiteral("추천순");
    static inline const QString kByName = QStringLiteral("이름순");

    QString search;              // empty: no search; blanks are searched for as typed
    QString category = kAll;     // kAll or a collection id
    QString form = kAll;         // kAll, kArrowForm or kIconForm
    QString sort = kRecommended; // kRecommended or kByName
};

// The skins of `skins` that pass the collection, form and search tests, in the order given
// (the catalogue's), then ordered by `filter.sort`.
QList<Skin> filterSkins(const QList<Skin>& skins, const SkinFilter& filter);

// A skin belongs to the collection named by its category id, or by its collection name when
// it has none.
bool skinInCategory(const Skin& skin, const QString& category);

// Orders by display name in the interface language's collation (case-insensitive, digits
// read as numbers); equal names keep their order. Any sort but kByName leaves the list as it is.
QList<Skin> sortSkins(QList<Skin> skins, const QString& sort);

// The skin's collection in the interface language.
QString skinCollectionLabel(const Skin& skin);
// A collection's name in the pickers, in the interface language.
QString collectionLabel(const SkinCollection& collection);

} // namespace lark::ui
