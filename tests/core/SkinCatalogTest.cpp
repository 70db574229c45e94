#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/SkinCatalog.h"
#include "engine/AppResources.h"
#include "engine/cursors/SkinImages.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

const QString kResources = QStringLiteral(LARK_SOURCE_DIR "/resources");

QList<qint64> ids(const QList<Skin>& skins) {
    QList<qint64> out;
    for (const Skin& s : skins)
        out << s.id;
    return out;
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    if (!o.contains(key)) return std::nullopt;
    return o[key].toString();
}

// A bundle of the test's own, so each case states its catalogue file.
class SkinCatalogTest : public ::testing::Test {
protected:
    void SetUp() override { AppResources::setBundleForTesting(bundle.path()); }
    void TearDown() override { AppResources::setBundleForTesting({}); }
    void writeCatalogue(const QByteArray& text) {
        ASSERT_TRUE(test::writeAll(bundle.path() + "/native-skins.json", text));
    }
    void setLanguage(const char* code) {
        desk.userDefaults().setValue("Larkspindle.uiLanguage", QString::fromLatin1(code));
    }

    sim::SimDesktop desk;
    QTemporaryDir bundle;
};

} // namespace

TEST_F(SkinCatalogTest, TheShippedFileIsReadWholeAndNotReplacedByTheBuiltInSkins) {
    AppResources::setBundleForTesting(kResources);
    const QList<Skin> skins = SkinCatalog::load();
    const QJsonArray file =
        QJsonDocument::fromJson(test::readAll(kResources + "/native-skins.json")).array();
    ASSERT_EQ(skins.size(), file.size());
    ASSERT_GT(skins.size(), 6);
    EXPECT_TRUE(std::is_sorted(skins.begin(), skins.end(),
                               [](const Skin& a, const Skin& b) { return a.id < b.id; }));

    // Every record holds what its element says; the engine's reader agrees on the images.
    const auto engine = skinimages::decodeEntries(test::readAll(kResources + "/native-skins.json"));
    ASSERT_TRUE(engine.has_value());
    for (const QJsonValue& v : file) {
        const QJsonObject o = v.toObject();
        const int id = o["id"].toInt();
        SCOPED_TRACE(id);
        const auto skin =
            std::find_if(skins.begin(), skins.end(), [&](const Skin& s) { return s.id == id; });
        ASSERT_NE(skin, skins.end());
        EXPECT_EQ(skin->name, o["name"].toString());
        EXPECT_EQ(skin->collection, o["collection"].toString());
        EXPECT_EQ(skin->form, o["form"].toString());
        EXPECT_EQ(skin->nameKo, optionalText(o, "nameKo"));
        EXPECT_EQ(skin->nameEn, optionalText(o, "nameEn"));
        EXPECT_EQ(skin->categoryID, optionalText(o, "categoryID"));
        EXPECT_EQ(skin->descriptionEn, optionalText(o, "descriptionEn"));
        EXPECT_EQ(skin->tags.value_or(QStringList()).size(), o["tags"].toArray().size());
        if (o.contains("isPixel")) {
            EXPECT_EQ(skin->isPixel, o["isPixel"].toBool());
        }
        const auto entry = std::find_if(engine->begin(), engine->end(),
                                        [&](const skinimages::Entry& e) { return e.id == id; });
        ASSERT_NE(entry, engine->end());
        EXPECT_EQ(skin->asset, entry->asset);
        ASSERT_EQ(skin->states.has_value(), entry->states.has_value());
        if (!entry->states) continue;
        ASSERT_EQ(skin->states->size(), entry->states->size());
        for (auto it = entry->states->constBegin(); it != entry->states->constEnd(); ++it) {
            const Skin::StateAsset& state = skin->states->value(it.key());
            EXPECT_EQ(state.asset, it->asset) << it.key().toStdString();
            ASSERT_EQ(state.hotspot128.has_value(), it->hotspot128.has_value());
            if (state.hotspot128) {
                EXPECT_EQ(state.hotspot128->x, it->hotspot128->x);
                EXPECT_EQ(state.hotspot128->y, it->hotspot128->y);
            }
        }
    }
}

TEST_F(SkinCatalogTest, AnyUnusableFileGivesExactlyTheSixBuiltInSkins) {
    const QByteArray good = R"([{"id":3,"name":"A","collection":"c","form":"arrow"}])";
    const struct {
        const char* name;
        std::optional<QByteArray> file; // nullopt: no file at all
    } cases[] = {
        {"missing", std::nullopt},
        {"empty array", "[]"},
        {"empty file", ""},
        {"not JSON", "[{\"id\":1,"},
        {"an object, not an array", R"({"id":1,"name":"A","collection":"c","form":"arrow"})"},
        {"one skin without form",
         R"([{"id":1,"name":"A","collection":"c","form":"arrow"},{"id":2,"name":"B","collection":"c"}])"},
        {"an id with a fraction", R"([{"id":1.5,"name":"A","collection":"c","form":"arrow"}])"},
        {"a name of another type", R"([{"id":1,"name":7,"collection":"c","form":"arrow"}])"},
        {"a tag that is no text",
         R"([{"id":1,"name":"A","collection":"c","form":"arrow","tags":["a",2]}])"},
        {"a state without asset",
         R"([{"id":1,"name":"A","collection":"c","form":"arrow","states":{"default":{}}}])"},
        {"a hotspot without y",
         R"([{"id":1,"name":"A","collection":"c","form":"arrow","states":{"default":{"asset":"a.png","hotspot128":{"x":1}}}}])"},
        {"isPixel as text",
         R"([{"id":1,"name":"A","collection":"c","form":"arrow","isPixel":"yes"}])"},
    };
    const QList<Skin> builtIn = SkinCatalog::builtIn();
    ASSERT_EQ(ids(builtIn), (QList<qint64>{1, 2, 3, 4, 5, 6}));
    const QStringList names{"Classic", "Outline", "Rounded", "Slim", "High contrast", "Soft hand"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(builtIn[i].name, names[i]);
        EXPECT_EQ(builtIn[i].form, i < 5 ? "arrow" : "icon");
        EXPECT_EQ(builtIn[i].collection, "기본 디자인");
        Skin bare{builtIn[i].id, builtIn[i].name, builtIn[i].collection, builtIn[i].form};
        EXPECT_EQ(builtIn[i], bare) << "no optional field";
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a usable file, so a failure to fall back would show.
        writeCatalogue(good);
        ASSERT_EQ(ids(SkinCatalog::load()), QList<qint64>{3});
        QFile::remove(bundle.path() + "/native-skins.json");
        if (c.file) writeCatalogue(*c.file);
        EXPECT_EQ(SkinCatalog::load(), builtIn);
    }
}

TEST_F(SkinCatalogTest, AnUnreadableFileGivesTheBuiltInSkins) {
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(QDir(bundle.path()).mkdir("native-skins.json"));
    EXPECT_EQ(SkinCatalog::load(), SkinCatalog::builtIn());
}

TEST_F(SkinCatalogTest, SortsByIdKeepingTheFileOrderOfEqualIds) {
    writeCatalogue(R"([
        {"id":5,"name":"five","collection":"c","form":"arrow"},
        {"id":2,"name":"first two","collection":"c","form":"arrow"},
        {"id":2,"name":"second two","collection":"c","form":"arrow","extra":{"ignored":true}},
        {"id":1,"name":"one","collection":"c","form":"arrow","asset":null,"tags":null}
    ])");
    const QList<Skin> skins = SkinCatalog::load();
    ASSERT_EQ(ids(skins), (QList<qint64>{1, 2, 2, 5}));
    EXPECT_EQ(skins[1].name, "first two");
    EXPECT_EQ(skins[2].name, "second two");
    EXPECT_FALSE(skins[0].asset.has_value()) << "null reads as absent";
    EXPECT_FALSE(skins[0].tags.has_value());
}

// Ids are 64-bit: one past the 32-bit range, or past what a double holds, is an ordinary id
// and the file is used whole, sorted by the exact ids.
TEST_F(SkinCatalogTest, IdsBeyondThirtyTwoBitsAreReadExactly) {
    writeCatalogue(R"([
        {"id":9007199254740993,"name":"far","collection":"c","form":"arrow"},
        {"id":2147483648,"name":"past 32 bits","collection":"c","form":"arrow"},
        {"id":9007199254740992,"name":"near","collection":"c","form":"arrow"},
        {"id":-2147483649,"name":"below","collection":"c","form":"arrow"},
        {"id":1,"name":"one","collection":"c","form":"arrow"}
    ])");
    const QList<Skin> skins = SkinCatalog::load();
    EXPECT_EQ(ids(skins), (QList<qint64>{-2147483649LL, 1, 2147483648LL, 9007199254740992LL,
                                         9007199254740993LL}));
    EXPECT_EQ(skins[4].name, "far");

    // Past 64 bits there is no id to keep: the file is not used.
    writeCatalogue(R"([{"id":9223372036854775808,"name":"x","collection":"c","form":"arrow"}])");
    EXPECT_EQ(SkinCatalog::load(), SkinCatalog::builtIn());
}

TEST_F(SkinCatalogTest, SymbolComesFromTheFirstWordFoundInTheName) {
    const struct {
        const char* name;
        const char* symbol;
    } cases[] = {
        {"Shooting STAR", "star.fill"},
        {"starlight", "star.fill"},
        {"Moon Heart", "heart.fill"},
        {"cloudy moon", "moon.fill"},
        {"Cloud", "cloud.fill"},
        {"Classic", "cursorarrow"},
        {"", "cursorarrow"},
    };
    for (const auto& c : cases) {
        Skin s;
        s.name = c.name;
        EXPECT_EQ(s.symbol(), c.symbol) << c.name;
    }
}

TEST_F(SkinCatalogTest, SearchTextJoinsThePresentTextsThenTheTags) {
    Skin s;
    s.name = "Star";
    s.collection = "별";
    s.nameEn = "Star";
    s.descriptionKo = "반짝";
    EXPECT_EQ(s.searchText(), "Star Star 별 반짝 ") << "no tags: a trailing blank";
    s.nameKo = "별 커서";
    s.collectionEn = "Stars";
    s.descriptionEn = "Shiny";
    s.tags = QStringList{"night", "sky"};
    EXPECT_EQ(s.searchText(), "Star 별 커서 Star 별 Stars 반짝 Shiny night sky");
}

TEST_F(SkinCatalogTest, NamesAndDescriptionsFollowTheInterfaceLanguage) {
    QDir(bundle.path()).mkpath("en.lproj");
    ASSERT_TRUE(test::writeAll(bundle.path() + "/en.lproj/Localizable.json",
                               R"({"번역된 설명":"Translated description"})"));
    struct Case {
        const char* name;
        Skin skin;
        const char* koName;
        const char* enName;
        const char* koDescription;
        const char* enDescription;
    };
    Skin full;
    full.name = "Base";
    full.nameKo = "한글";
    full.nameEn = "English";
    full.descriptionKo = "번역된 설명";
    full.descriptionEn = "Own English";
    Skin koOnly;
    koOnly.name = "Base";
    koOnly.descriptionKo = "번역된 설명";
    Skin untranslated = koOnly;
    untranslated.descriptionKo = "번역 없는 설명";
    const Skin bare{1, "Base", "c", "arrow"};
    const Case cases[] = {
        {"every text", full, "한글", "English", "번역된 설명", "Own English"},
        {"Korean description only", koOnly, "Base", "Base", "번역된 설명",
         "Translated description"},
        {"no translation in the table", untranslated, "Base", "Base", "번역 없는 설명",
         "번역 없는 설명"},
        {"no description", bare, "Base", "Base", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLanguage("ko");
        EXPECT_EQ(c.skin.displayName(), c.koName);
        EXPECT_EQ(c.skin.displayDescription(), c.koDescription);
        setLanguage("en");
        EXPECT_EQ(c.skin.displayName(), c.enName);
        EXPECT_EQ(c.skin.displayDescription(), c.enDescription);
    }
}

TEST_F(SkinCatalogTest, CollectionsAreNamedByTheirFirstSkin) {
    writeCatalogue(R"json([
        {"id":4,"name":"d","collection":"별 모음 (다른 이름)","form":"icon","categoryID":"stars"},
        {"id":1,"name":"a","collection":"기본","collectionEn":"Basic","form":"arrow"},
        {"id":2,"name":"b","collection":"별 모음","collectionEn":"Stars","form":"icon","categoryID":"stars"},
        {"id":3,"name":"c","collection":"기본","form":"arrow"},
        {"id":5,"name":"e","collection":"stars","form":"icon"}
    ])json");
    const QList<SkinCollection> got = SkinCatalog::collections(SkinCatalog::load());
    const QList<SkinCollection> want{
        {"기본", "기본", QString("Basic")},
        {"stars", "별 모음", QString("Stars")},
    };
    EXPECT_EQ(got, want) << "skin 5 has no categoryID, but its collection name is the same key";
}
