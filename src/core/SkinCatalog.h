#pragma once
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace lark {

// One cursor skin as the interface lists it, read from "native-skins.json" of the resource
// bundle. The engine reads the same file for its images (SkinImages); both use these keys.
struct Skin {
    // A click point in a frame of 128 x 128 pixels.
    struct Hotspot {
        double x = 0;
        double y = 0;
        friend bool operator==(const Hotspot&, const Hotspot&) = default;
    };
    struct StateAsset {
        QString asset; // relative to the bundle's resources
        std::optional<Hotspot> hotspot128;
        friend bool operator==(const StateAsset&, const StateAsset&) = default;
    };

    qint64 id = 0; // what slots and engine cursors store; the catalogue's sort key
    QString name;
    QString collection; // Korean; the collection's identity when categoryID is absent
    QString form;       // "arrow", "icon" ...
    std::optional<QString> asset;
    std::optional<QString> categoryID;
    std::optional<QString> nameKo;
    std::optional<QString> nameEn;
    std::optional<QString> descriptionKo;
    std::optional<QString> descriptionEn;
    std::optional<QString> collectionEn;
    // State name ("default", "pointer", "active", "wait") to its image.
    std::optional<QMap<QString, StateAsset>> states;
    std::optional<QStringList> tags;
    std::optional<bool> isPixel;

    friend bool operator==(const Skin&, const Skin&) = default;

    // The name in the interface language: nameEn (else name) in English, nameKo (else name)
    // in any other language.
    QString displayName() const;
    // The description in the interface language. In English a skin without descriptionEn
    // shows the translation of its Korean description.
    QString displayDescription() const;
    // Every name, collection name and description present, joined by blanks, then a blank
    // and the tags. Not case-folded.
    QString searchText() const;
    // The symbol that stands for the skin, chosen from its lower-cased name: "heart.fill",
    // "star.fill", "moon.fill", "cloud.fill" (first match in that order), else "cursorarrow".
    QString symbol() const;
};

// A group of skins as the skin pages show it.
struct SkinCollection {
    QString id;
    QString nameKo;
    std::optional<QString> nameEn;
    friend bool operator==(const SkinCollection&, const SkinCollection&) = default;
};

namespace SkinCatalog {

// The catalogue of the resource bundle sorted by id (equal ids keep their file order), or the
// six built-in skins when the file is missing, unreadable, undecodable or an empty array.
// Never empty and never a part of the file. Reads the file anew on every call.
QList<Skin> load();

// The catalogue's records as the file holds them, unsorted; nullopt when the text is not a
// JSON array or any element misses a required key or holds a value of another type.
std::optional<QList<Skin>> decode(const QByteArray& json);

// Ids 1-5 "Classic", "Outline", "Rounded", "Slim", "High contrast" (form "arrow") and 6
// "Soft hand" (form "icon"), all in "기본 디자인", with no optional field.
QList<Skin> builtIn();

// One collection per categoryID (or collection name when there is none), in the order the
// skins first name them, with the names of that first skin.
QList<SkinCollection> collections(const QList<Skin>& skins);

} // namespace SkinCatalog

} // namespace lark
