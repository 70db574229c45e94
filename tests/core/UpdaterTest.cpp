#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/Updater.h"
#include "core/UpdaterFixtures.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using namespace lark::test;

namespace {

QByteArray manifestJson(const QJsonObject& fields) {
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

QJsonObject goodFields() {
    return {{"platform", "linux"},
            {"version", "9.0"},
            {"url", "https://127.0.0.1:9/p.zip"},
            {"sha256", QString(64, 'a')},
            {"size", 100}};
}

} // namespace

TEST(Updater, VersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    const Case cases[] = {
        {"1.10", "1.9", true},   {"1.9", "1.10", false},     {"1.2.0", "1.2", false},
        {"1.2", "1.2.0", false}, {"2.0-beta", "2.0", false}, {"1.2.1", "1.2", true},
        {"..3", "0.0.2", true},  {"2", "1.99.99", true},     {"", "0", false},
        {"1.x", "1.0", false},   {"0.1.1", "0.1.0", true},   {"10", "9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Updater::newer(c.a, c.b), c.newer);
    }
}

TEST(Updater, ReadAcceptsOnlyASignedWellFormedNewerManifest) {
    SigningKey key, otherKey;
    Updater::setPublicKeyForTesting(key.publicKeyBase64());
    struct Case {
        const char* name;
        QJsonObject fields;
        enum { signedText, signedJson, otherKeyUsed, garbageSig, notBase64Manifest } how;
        std::optional<Updater::Failure> expected;
        const char* current = "1.9";
    };
    auto with = [](const char* k, QJsonValue v) {
        QJsonObject o = goodFields();
        if (v.isUndefined())
            o.remove(k);
        else
            o[k] = v;
        return o;
    };
    using F = Updater::Failure;
    const Case cases[] = {
        {"good", goodFields(), Case::signedText, std::nullopt},
        {"1.10 is newer than 1.9", with("version", "1.10"), Case::signedText, std::nullopt},
        {"signed over the JSON, not its Base64", goodFields(), Case::signedJson, F::badSignature},
        {"another key", goodFields(), Case::otherKeyUsed, F::badSignature},
        {"signature not Base64", goodFields(), Case::garbageSig, F::badSignature},
        {"manifest not Base64", goodFields(), Case::notBase64Manifest, F::badManifest},
        {"mac package", with("platform", "mac"), Case::signedText, F::badManifest},
        {"http url", with("url", "http://127.0.0.1/p.zip"), Case::signedText, F::badManifest},
        {"url without scheme", with("url", "p.zip"), Case::signedText, F::badManifest},
        {"size 0", with("size", 0), Case::signedText, F::badManifest},
        {"size not whole", with("size", 1.5), Case::signedText, F::badManifest},
        {"size as text", with("size", "100"), Case::signedText, F::badManifest},
        {"no sha256", with("sha256", QJsonValue::Undefined), Case::signedText, F::badManifest},
        {"largest size", with("size", 209715200), Case::signedText, std::nullopt},
        {"one byte over", with("size", 209715201), Case::signedText, F::tooBig},
        {"same version", with("version", "1.9"), Case::signedText, F::notNewer},
        {"1.9.0 is 1.9", with("version", "1.9.0"), Case::signedText, F::notNewer},
        {"older", with("version", "1.8.9"), Case::signedText, F::notNewer},
        {"2.0-beta is not newer than 2.0", with("version", "2.0-beta"), Case::signedText,
         F::notNewer, "2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = manifestJson(c.fields);
        QString manifest = QString::fromLatin1(json.toBase64());
        QString sig;
        switch (c.how) {
        case Case::signedText:
            sig = key.sign(manifest.toUtf8());
            break;
        case Case::signedJson:
            sig = key.sign(json);
            break;
        case Case::otherKeyUsed:
            sig = otherKey.sign(manifest.toUtf8());
            break;
        case Case::garbageSig:
            sig = QStringLiteral("not base64!");
            break;
        case Case::notBase64Manifest:
            manifest = QStringLiteral("{not base64}");
            sig = key.sign(manifest.toUtf8());
            break;
        }
        const auto result = Updater::read(manifest, sig, c.current);
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<Updater::Failure>(result));
            EXPECT_EQ(Updater::describe(std::get<Updater::Failure>(result)),
                      Updater::describe(*c.expected));
        } else {
            ASSERT_TRUE(std::holds_alternative<Updater::Manifest>(result));
            EXPECT_EQ(std::get<Updater::Manifest>(result).version,
                      c.fields.value("version").toString());
        }
    }
    Updater::setPublicKeyForTesting({});
}

TEST(Updater, TheCompiledInKeyIsAValidP256Key) {
    // A signature that cannot verify must fail as a bad signature, not because the program's
    // own key is unreadable: a wrong signature and a truncated one both fail the same way, and
    // the key itself parses (checked through a well-formed signature of another key).
    SigningKey other;
    const QString manifest = QString::fromLatin1(manifestJson(goodFields()).toBase64());
    const auto result = Updater::read(manifest, other.sign(manifest.toUtf8()), "0");
    ASSERT_TRUE(std::holds_alternative<Updater::Failure>(result));
    EXPECT_EQ(std::get<Updater::Failure>(result), Updater::Failure::badSignature);

    // With the same key injected as text, the same answer verifies: only the key differs.
    Updater::setPublicKeyForTesting(other.publicKeyBase64());
    EXPECT_TRUE(std::holds_alternative<Updater::Manifest>(
        Updater::read(manifest, other.sign(manifest.toUtf8()), "0")));
    Updater::setPublicKeyForTesting({});
}

TEST(Updater, UnpackChecksThePackageAndWritesNothingOutsideItsFolder) {
    using E = ZipMaker::Entry;
    struct Case {
        const char* name;
        std::vector<E> entries;
        std::optional<Updater::Failure> expected;
        enum { none, upperHash, shortSize } tamper = none;
        Updater::UnpackLimits limits = {};
    };
    auto plus = [](std::vector<E> base, std::vector<E> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    const auto good = installEntries("9.0");
    using F = Updater::Failure;
    std::vector<E> many;
    for (int i = 0; i < 30; ++i)
        many.push_back({"Larkspindle/f" + QByteArray::number(i), "x"});
    const Case cases[] = {
        {"good", good, std::nullopt},
        {"hash in upper case", good, F::badHash, Case::upperHash},
        {"length differs", good, F::badHash, Case::shortSize},
        {"install folder one level down", installEntries("9.0", "dist/Larkspindle/"), F::noApp},
        {"no executable", {{"Larkspindle/", {}, 040755}}, F::badApp},
        {"other version inside", installEntries("8.0"), F::badApp},
        {"zip slip", plus(good, {{"../../escaped", "x"}}), F::noApp},
        {"slip inside a path", plus(good, {{"Larkspindle/../../escaped", "x"}}), F::noApp},
        {"absolute path", plus(good, {{"/tmp/lk-escaped-absolute", "x"}}), F::noApp},
        {"link out", plus(good, {{"Larkspindle/out", "../../..", 0120777}}), F::noApp},
        {"absolute link", plus(good, {{"Larkspindle/out", "/etc", 0120777}}), F::noApp},
        {"write through a link",
         plus(good, {{"Larkspindle/in", "sub", 0120777}, {"Larkspindle/in/x", "x"}}), F::noApp},
        {"link down inside", plus(good, {{"Larkspindle/skins", LARK_BUNDLE_NAME, 0120777}}),
         std::nullopt},
        {"device file", plus(good, {{"Larkspindle/dev", "", 020644}}), F::noApp},
        {"fifo", plus(good, {{"Larkspindle/pipe", "", 010644}}), F::noApp},
        {"too many entries", plus(good, many), F::noApp, Case::none, {20, 1 << 20}},
        {"too large (zip bomb)",
         plus(good, {{"Larkspindle/zeros", QByteArray(2 << 20, '\0')}}),
         F::noApp,
         Case::none,
         {100, 1 << 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir top;
        const QString work = top.filePath("work");
        const QString outside = top.filePath("outside");
        QDir().mkpath(work);
        QDir().mkpath(outside);
        const QString zip = work + "/package.zip";
        ASSERT_TRUE(ZipMaker::write(zip, c.entries));
        const QByteArray bytes = readAll(zip);
        Updater::Manifest m;
        m.version = "9.0";
        m.size = bytes.size() - (c.tamper == Case::shortSize ? 1 : 0);
        m.sha256 = QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        if (c.tamper == Case::upperHash) m.sha256 = m.sha256.toUpper();

        // The work folder sits beside "outside": an escape would land there or above.
        const QStringList before = treeOf(top.path());
        const Updater::Unpacked got = Updater::unpack(zip, m, work, c.limits);
        if (c.expected) {
            ASSERT_TRUE(got.failure.has_value()) << got.folder.toStdString();
            EXPECT_EQ(Updater::describe(*got.failure), Updater::describe(*c.expected));
        } else {
            ASSERT_FALSE(got.failure.has_value()) << Updater::describe(*got.failure).toStdString();
            EXPECT_EQ(Updater::installedVersion(got.folder), "9.0");
        }
        EXPECT_TRUE(treeOf(outside).isEmpty());
        EXPECT_FALSE(QFileInfo::exists("/tmp/lk-escaped-absolute"));
        for (const QString& path : treeOf(top.path()))
            if (!before.contains(path)) {
                EXPECT_TRUE(path.startsWith("work/unpacked")) << path.toStdString();
            }
    }
}

// An entry whose headers declare 1 MiB but whose data inflates to 8 MiB: unpacking stops as
// soon as it passes the declared size, long before the budget for the whole package.
TEST(Updater, AnEntryThatInflatesPastItsDeclaredSizeIsCutThere) {
    QTemporaryDir top;
    const QString work = top.filePath("work");
    QDir().mkpath(work);
    const QString zip = work + "/package.zip";
    const QByteArray name = "Larkspindle/zeros";
    constexpr quint32 kDeclared = 1 << 20;
    auto entries = installEntries("9.0");
    entries.push_back({name, QByteArray(8 << 20, '\0')});
    ASSERT_TRUE(ZipMaker::write(zip, entries));

    // The uncompressed size of the entry, in its local header (offset 22) and in the central
    // directory (offset 24), both little-endian, each found by the header before the name.
    QByteArray bytes = readAll(zip);
    auto declare = [&](const QByteArray& signature, int nameAt, int sizeAt) {
        int patched = 0;
        for (qsizetype at = bytes.indexOf(signature); at >= 0;
             at = bytes.indexOf(signature, at + 1)) {
            if (bytes.mid(at + nameAt, name.size()) != name) continue;
            for (int i = 0; i < 4; ++i)
                bytes[at + sizeAt + i] = static_cast<char>((kDeclared >> (8 * i)) & 0xff);
            ++patched;
        }
        return patched;
    };
    ASSERT_EQ(declare(QByteArray("PK\x03\x04", 4), 30, 22), 1);
    ASSERT_EQ(declare(QByteArray("PK\x01\x02", 4), 46, 24), 1);
    QFile out(zip);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();

    Updater::Manifest m;
    m.version = "9.0";
    m.size = bytes.size();
    m.sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const Updater::Unpacked got = Updater::unpack(zip, m, work);
    ASSERT_TRUE(got.failure.has_value());
    EXPECT_EQ(Updater::describe(*got.failure), Updater::describe(Updater::Failure::noApp));
    const QFileInfo written(work + "/unpacked/" + QString::fromLatin1(name));
    EXPECT_LE(written.size(), kDeclared) << "written on past the declared size";
}

TEST(Updater, IdleOnlyWhenNobodyUsesTheCursors) {
    struct Case {
        const char* name;
        Updater::Activity activity;
        bool idle;
    };
    const Case cases[] = {
        {"core not running", {false, false, std::nullopt}, false},
        {"no agent event", {true, false, std::nullopt}, true},
        {"summoned", {true, true, std::nullopt}, false},
        {"agent 59.9 s ago", {true, false, 59.9}, false},
        {"agent 60 s ago", {true, false, 60.0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Updater::idle(c.activity), c.idle);
    }
}
