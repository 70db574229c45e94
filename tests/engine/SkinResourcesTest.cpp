// The skin catalogue shipped in resources/ must be accepted whole by both of its readers: the
// user interface's catalogue (strict record rules, one bad record discards the file) and the
// engine's image loader. Every image it names must be a 128 x 128 picture.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

#include "engine/AppResources.h"
#include "engine/cursors/SkinImages.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

const QString kResources = QStringLiteral(LARK_SOURCE_DIR "/resources");

bool isInteger(const QJsonValue& v) {
    return v.isDouble() && std::trunc(v.toDouble()) == v.toDouble();
}

// The catalogue record rules: what the user interface's reader refuses, as a list of faults.
QStringList recordFaults(const QJsonObject& o) {
    QStringList faults;
    const auto need = [&](const char* key, bool ok) {
        if (!ok) faults << QString::fromLatin1(key);
    };
    need("id", isInteger(o.value("id")));
    need("name", o.value("name").isString());
    need("collection", o.value("collection").isString());
    need("form", o.value("form").isString());
    for (const char* key : {"asset", "categoryID", "nameKo", "nameEn", "descriptionKo",
                            "descriptionEn", "collectionEn"}) {
        if (o.contains(key)) need(key, o.value(key).isString());
    }
    if (o.contains("isPixel")) need("isPixel", o.value("isPixel").isBool());
    if (o.contains("tags")) {
        bool ok = o.value("tags").isArray();
        for (const QJsonValue& t : o.value("tags").toArray())
            ok = ok && t.isString();
        need("tags", ok);
    }
    if (o.contains("states")) {
        need("states", o.value("states").isObject());
        const QJsonObject states = o.value("states").toObject();
        for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
            const QJsonObject s = it.value().toObject();
            need("states.asset", it.value().isObject() && s.value("asset").isString());
            if (s.contains("hotspot128")) {
                const QJsonObject h = s.value("hotspot128").toObject();
                need("states.hotspot128", h.value("x").isDouble() && h.value("y").isDouble());
            }
        }
    }
    return faults;
}

QJsonArray shippedCatalogue() {
    return QJsonDocument::fromJson(test::readAll(kResources + "/native-skins.json")).array();
}

class ShippedSkins : public ::testing::Test {
protected:
    void SetUp() override { AppResources::setBundleForTesting(kResources); }
};

} // namespace

TEST_F(ShippedSkins, EveryRecordIsAValidCatalogueRecord) {
    const QJsonArray skins = shippedCatalogue();
    ASSERT_FALSE(skins.isEmpty()) << "native-skins.json is missing, empty or not an array";
    for (const QJsonValue& v : skins) {
        ASSERT_TRUE(v.isObject());
        const QJsonObject o = v.toObject();
        SCOPED_TRACE(o.value("id").toInt());
        EXPECT_EQ(recordFaults(o), QStringList());
        EXPECT_TRUE(o.value("form") == "arrow" || o.value("form") == "icon");
        for (const QString& state : o.value("states").toObject().keys())
            EXPECT_TRUE(SkinImages::stateNames().contains(state)) << state.toStdString();
    }
}

TEST_F(ShippedSkins, EveryNamedImageIsA128PixelFrameAndEverySkinLoadsAllFourStates) {
    QSet<int> ids;
    for (const QJsonValue& v : shippedCatalogue()) {
        const QJsonObject o = v.toObject();
        const int id = o.value("id").toInt();
        SCOPED_TRACE(id);
        EXPECT_FALSE(ids.contains(id)) << "ids are unique";
        ids.insert(id);

        QStringList named;
        if (o.contains("asset")) named << o.value("asset").toString();
        for (const QJsonValue& s : o.value("states").toObject())
            named << s["asset"].toString();
        for (const QString& path : named) {
            const QImage image(kResources + "/" + path);
            EXPECT_EQ(image.size(), QSize(128, 128)) << path.toStdString();
        }

        const auto skin = SkinImages::load(id);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->images().keys().size(), 4) << "derived paths exist too";
        for (const QImage& image : skin->images())
            EXPECT_EQ(image.size(), QSize(128, 128));
        for (const auto& h : skin->hotspots()) {
            EXPECT_TRUE(h.x >= 0 && h.x < 128 && h.y >= 0 && h.y < 128);
        }
        // The overlay clicks at (27, 8) for a skin naming no click point: arrows listed by
        // "asset" alone must have their tip there.
        if (skin->hotspots().isEmpty() && o.value("form") == "arrow") {
            const QImage image = skin->images().value("default");
            EXPECT_GT(image.pixelColor(27, 9).alpha(), 0) << "no arrow tip at (27, 8)";
            EXPECT_EQ(image.pixelColor(20, 2).alpha(), 0) << "something above the tip";
        }
    }
}

TEST_F(ShippedSkins, TheDefaultSkinsArePresent) {
    // 1: new cursors and cursors without a skin; 7: the first cursor at launch; 21 to 29: the
    // automation roles, one skin per role number.
    QSet<int> ids;
    for (const QJsonValue& v : shippedCatalogue())
        ids.insert(v.toObject().value("id").toInt());
    for (int id : {1, 7, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
        EXPECT_TRUE(ids.contains(id)) << id;
        EXPECT_NE(SkinImages::load(id), nullptr) << id;
    }
}
