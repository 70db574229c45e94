#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "engine/AppResources.h"
#include "engine/cursors/SkinImages.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

// A bundle folder of the test's own: a catalogue and small PNGs whose colour tells which
// file was loaded.
class SkinBundle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        AppResources::setBundleForTesting(dir_.path());
    }

    void writeCatalogue(const QByteArray& json) {
        ASSERT_TRUE(test::writeAll(dir_.filePath("native-skins.json"), json));
    }
    // Image files are 16 x 16 so that the engine's 128 frame is visibly independent of them.
    void writeImage(const QString& path, QColor colour) {
        const QString file = dir_.filePath(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(file, "PNG"));
    }
    QString path(const QString& relative) const { return dir_.filePath(relative); }

    QTemporaryDir dir_;
};

using Hotspots = QMap<QString, SkinImages::Point>;

// Which file each loaded state came from, told by its colour: "active=#00ff00 default=...".
std::string describe(const QMap<QString, QString>& colours) {
    QStringList parts;
    for (auto it = colours.constBegin(); it != colours.constEnd(); ++it)
        parts << it.key() + "=" + it.value();
    return parts.join(' ').toStdString();
}
std::string loadedColours(const SkinImages& skin) {
    QMap<QString, QString> out;
    for (auto it = skin.images().constBegin(); it != skin.images().constEnd(); ++it)
        out.insert(it.key(), it.value().pixelColor(0, 0).name());
    return describe(out);
}
std::string describe(const Hotspots& hotspots) {
    QStringList parts;
    for (auto it = hotspots.constBegin(); it != hotspots.constEnd(); ++it)
        parts << QStringLiteral("%1=(%2,%3)").arg(it.key()).arg(it->x).arg(it->y);
    return parts.join(' ').toStdString();
}

} // namespace

TEST_F(SkinBundle, StatesTakeTheirOwnPathElseOneDerivedFromTheDefaultAsset) {
    struct Case {
        const char* what;
        QByteArray element;
        QMap<QString, QString> files;  // path -> colour
        QMap<QString, QString> loaded; // state -> colour
        Hotspots hotspots;
    };
    const QString red = "#ff0000", green = "#00ff00", blue = "#0000ff", grey = "#808080";
    const Case cases[] = {
        {"asset only: derived paths, missing files leave states out",
         R"({"id": 5, "asset": "skins/5/default.png"})",
         {{"skins/5/default.png", red}, {"skins/5/active.png", green}},
         {{"default", red}, {"active", green}},
         {}},
        {"states lacking wait: wait derived from asset; a listed state never falls back",
         R"({"id": 5, "asset": "skins/5/default.png", "states": {
              "default": {"asset": "own/d.png", "hotspot128": {"x": 27, "y": 8}},
              "pointer": {"asset": "own/missing.png"}}})",
         {{"own/d.png", red},
          {"skins/5/default.png", grey},
          {"skins/5/pointer.png", grey},
          {"skins/5/active.png", green},
          {"skins/5/wait.png", blue}},
         {{"default", red}, {"active", green}, {"wait", blue}},
         {{"default", {27, 8}}}},
        {"hotspot kept for a state whose image is missing",
         R"({"id": 5, "states": {
              "default": {"asset": "d.png", "hotspot128": {"x": 1.5, "y": 2}},
              "active": {"asset": "gone.png", "hotspot128": {"x": 3, "y": 4}}}})",
         {{"d.png", red}},
         {{"default", red}},
         {{"default", {1.5, 2}}, {"active", {3, 4}}}},
        {"an asset without /default.png names the same file for every state",
         R"({"id": 5, "asset": "skins/plain.png"})",
         {{"skins/plain.png", green}},
         {{"default", green}, {"pointer", green}, {"active", green}, {"wait", green}},
         {}},
        {"every occurrence of /default.png is replaced",
         R"({"id": 5, "asset": "a/default.png/default.png"})",
         {{"a/default.png/default.png", red}, {"a/wait.png/wait.png", blue}},
         {{"default", red}, {"wait", blue}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinImages::forgetForTesting();
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
        writeCatalogue("[" + c.element + "]");
        for (auto it = c.files.constBegin(); it != c.files.constEnd(); ++it)
            writeImage(it.key(), QColor(it.value()));

        const auto skin = SkinImages::load(5);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->id(), 5);
        EXPECT_EQ(loadedColours(*skin), describe(c.loaded));
        EXPECT_EQ(describe(skin->hotspots()), describe(c.hotspots));
    }
}

TEST_F(SkinBundle, NothingLoadsForAnUnknownIdOrAnEntryWithoutImages) {
    writeCatalogue(R"([{"id": 1, "asset": "one.png"}, {"id": 2}, {"id": 3, "states": {}}])");
    writeImage("one.png", Qt::red);
    EXPECT_NE(SkinImages::load(1), nullptr);
    EXPECT_EQ(SkinImages::load(2), nullptr);
    EXPECT_EQ(SkinImages::load(3), nullptr);
    EXPECT_EQ(SkinImages::load(4), nullptr);
}

TEST_F(SkinBundle, TheFirstElementWithAnIdWins) {
    writeCatalogue(R"([{"id": 3, "asset": "first.png"}, {"id": 3, "asset": "second.png"}])");
    writeImage("first.png", Qt::red);
    writeImage("second.png", Qt::blue);
    const auto skin = SkinImages::load(3);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->images().value("default").pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(SkinBundle, OneElementBreakingTheRulesHidesEverySkin) {
    const QByteArray good = R"({"id": 1, "asset": "one.png", "name": "a", "states": {
        "active": {"asset": "one.png", "hotspot128": {"x": 0, "y": 0}}}})";
    struct Case {
        const char* what;
        QByteArray catalogue;
        bool readable;
    };
    const Case cases[] = {
        {"the valid element alone", "[" + good + "]", true},
        {"nulls stand for absent optional values",
         "[" + good +
             R"(, {"id": 2, "asset": null, "states": {"wait": {"asset": "w.png", "hotspot128": null}}}])",
         true},
        {"keys the engine does not read are not checked",
         "[" + good + R"(, {"id": 2, "name": 7, "form": [], "tags": "x"}])", true},
        {"an integral number is an integer id", "[" + good + R"(, {"id": 2.0}])", true},
        {"a state without asset", "[" + good + R"(, {"id": 2, "states": {"wait": {}}}])", false},
        {"a hotspot without y",
         "[" + good +
             R"(, {"id": 2, "states": {"wait": {"asset": "w.png", "hotspot128": {"x": 1}}}}])",
         false},
        {"a hotspot coordinate that is text",
         "[" + good +
             R"(, {"id": 2, "states": {"wait": {"asset": "w.png", "hotspot128": {"x": 1, "y": "2"}}}}])",
         false},
        {"no id", "[" + good + R"(, {"asset": "x.png"}])", false},
        {"an id that is text", "[" + good + R"(, {"id": "2"}])", false},
        {"a fractional id", "[" + good + R"(, {"id": 2.5}])", false},
        {"an asset that is a number", "[" + good + R"(, {"id": 2, "asset": 4}])", false},
        {"states that are a list", "[" + good + R"(, {"id": 2, "states": []}])", false},
        {"an element that is not an object", "[" + good + ", 2]", false},
        {"an object instead of an array", good, false},
        {"text that is not JSON", "[" + good + ",", false},
    };
    writeImage("one.png", Qt::red);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinImages::forgetForTesting();
        writeCatalogue(c.catalogue);
        EXPECT_EQ(SkinImages::load(1) != nullptr, c.readable);
    }
}

// The engine reads the same 64-bit ids as the interface: a skin the user picked with a large
// id is drawn, and the ids next to it stay apart.
TEST_F(SkinBundle, IdsBeyondThirtyTwoBitsLoadTheirOwnImages) {
    writeCatalogue(R"([{"id": 1, "asset": "one.png"}, {"id": 2147483648, "asset": "big.png"},
        {"id": 9007199254740993, "asset": "far.png"}, {"id": 9007199254740992, "asset": "near.png"}])");
    writeImage("one.png", Qt::red);
    writeImage("big.png", Qt::blue);
    writeImage("far.png", Qt::green);
    writeImage("near.png", Qt::yellow);
    const struct {
        int64_t id;
        QColor colour;
    } cases[] = {{1, Qt::red},
                 {2147483648LL, Qt::blue},
                 {9007199254740993LL, Qt::green},
                 {9007199254740992LL, Qt::yellow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto skin = SkinImages::load(c.id);
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->id(), c.id);
        EXPECT_EQ(skin->images().value("default").pixelColor(0, 0), c.colour);
    }
    EXPECT_EQ(SkinImages::load(0), nullptr) << "2147483648 is not taken for a wrapped 32-bit id";
    EXPECT_EQ(SkinImages::load(-2147483648LL), nullptr);
}

TEST_F(SkinBundle, NoSkinsWithoutACatalogue) {
    EXPECT_EQ(SkinImages::load(1), nullptr);
}

TEST_F(SkinBundle, AFailedLoadIsNotRememberedAndASuccessfulOneIsKept) {
    writeCatalogue(R"([{"id": 4, "asset": "skins/4/default.png"}])");
    EXPECT_EQ(SkinImages::load(4), nullptr) << "no image on disk yet";

    writeImage("skins/4/wait.png", Qt::blue);
    const auto first = SkinImages::load(4);
    ASSERT_NE(first, nullptr) << "the second call looks at the disk again";
    EXPECT_EQ(first->images().keys(), QStringList{"wait"});

    // Once loaded, the set is shared and stays, whatever happens on disk afterwards.
    writeImage("skins/4/default.png", Qt::red);
    ASSERT_TRUE(QFile::remove(path("skins/4/wait.png")));
    EXPECT_EQ(SkinImages::load(4), first);
    EXPECT_EQ(first->images().keys(), QStringList{"wait"});
}

TEST_F(SkinBundle, TheCatalogueIsReadOnce) {
    writeCatalogue(R"([{"id": 1, "asset": "one.png"}])");
    writeImage("one.png", Qt::red);
    ASSERT_NE(SkinImages::load(1), nullptr);

    writeCatalogue(R"([{"id": 1, "asset": "one.png"}, {"id": 2, "asset": "one.png"}])");
    EXPECT_EQ(SkinImages::load(2), nullptr) << "a catalogue changed during the run is not seen";
}
