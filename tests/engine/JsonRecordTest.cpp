#include <gtest/gtest.h>

#include <limits>

#include <QJsonArray>
#include <QJsonDocument>

#include "engine/JsonRecord.h"
#include "support/QtPrinters.h"

using namespace lark;

namespace {

QJsonObject object(const char* json) {
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(QByteArray(json), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// Reads every kind of field from `json`: what a record of these fields reads as.
struct Read {
    QString s;
    bool b = false;
    qint64 i = 0;
    double n = 0;
    QStringList list;
    std::optional<QString> os;
    std::optional<qint64> oi;
    bool ok = false;
    QString failedKey;
};

Read readAll(const char* json) {
    JsonRecord::Reader in(object(json));
    Read r;
    r.s = in.string("s");
    r.b = in.boolean("b");
    r.i = in.integer("i");
    r.n = in.number("n");
    r.list = in.strings("list");
    r.os = in.optionalString("os");
    r.oi = in.optionalInteger("oi");
    r.ok = in.ok();
    r.failedKey = in.failedKey();
    return r;
}

} // namespace

TEST(JsonRecord, ReaderFailsTheWholeRecordOnAMissingOrMistypedField) {
    struct Case {
        const char* name;
        const char* json;
        const char* failedKey; // empty: the record reads
    };
    const char* base = R"("s":"x","b":true,"i":3,"n":1.5,"list":["a","b"])";
    const QByteArray full = QByteArray("{") + base + "}";
    const Case cases[] = {
        {"every required field, no optional ones", full.constData(), ""},
        {"optional ones null", R"({"s":"x","b":true,"i":3,"n":1.5,"list":[],"os":null,"oi":null})",
         ""},
        {"missing string", R"({"b":true,"i":3,"n":1.5,"list":[]})", "s"},
        {"string given as number", R"({"s":1,"b":true,"i":3,"n":1.5,"list":[]})", "s"},
        {"required string null", R"({"s":null,"b":true,"i":3,"n":1.5,"list":[]})", "s"},
        {"bool given as 1", R"({"s":"x","b":1,"i":3,"n":1.5,"list":[]})", "b"},
        {"bool given as text", R"({"s":"x","b":"true","i":3,"n":1.5,"list":[]})", "b"},
        {"integer with a fraction", R"({"s":"x","b":true,"i":3.5,"n":1.5,"list":[]})", "i"},
        {"integer as text", R"({"s":"x","b":true,"i":"3","n":1.5,"list":[]})", "i"},
        {"integer beyond 2^53", R"({"s":"x","b":true,"i":1e300,"n":1.5,"list":[]})", "i"},
        {"list holding a number", R"({"s":"x","b":true,"i":3,"n":1.5,"list":["a",2]})", "list"},
        {"list given as a string", R"({"s":"x","b":true,"i":3,"n":1.5,"list":"a"})", "list"},
        {"optional string of another type",
         R"({"s":"x","b":true,"i":3,"n":1.5,"list":[],"os":false})", "os"},
        {"optional integer with a fraction",
         R"({"s":"x","b":true,"i":3,"n":1.5,"list":[],"oi":0.25})", "oi"},
        {"first failure is the one kept", R"({"b":"no","i":3,"n":1.5,"list":[]})", "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = readAll(c.json);
        EXPECT_EQ(r.ok, QString(c.failedKey).isEmpty());
        EXPECT_EQ(r.failedKey, QString(c.failedKey));
    }

    const Read r = readAll(R"({"s":"가","b":false,"i":-7,"n":2,"list":["a","b"],"os":"o","oi":9})");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.s, QStringLiteral("가"));
    EXPECT_FALSE(r.b);
    EXPECT_EQ(r.i, -7);
    EXPECT_EQ(r.n, 2.0);
    EXPECT_EQ(r.list, (QStringList{"a", "b"}));
    EXPECT_EQ(r.os, QString("o"));
    EXPECT_EQ(r.oi, 9);

    const Read absent = readAll(full.constData());
    EXPECT_FALSE(absent.os.has_value());
    EXPECT_FALSE(absent.oi.has_value());
}

TEST(JsonRecord, WriterKeepsKeyOrderAndWritesValidCompactJson) {
    JsonRecord::Writer inner;
    inner.add("z", 1).add("a", 2);
    JsonRecord::Writer w;
    w.add("zeta", QStringLiteral("\"quoted\"\n가"))
        .add("alpha", 3)
        .add("half", 0.5)
        .add("flag", false)
        .add("none", QJsonValue::Null)
        .add("list", QJsonArray{"x", 1})
        .addRaw("inner", inner.toJson())
        .addIfPresent("absent", std::nullopt)
        .addIfPresent("present", QJsonValue(true))
        .add("key \"with\" quotes", 1);
    const QByteArray text = w.toJson();
    EXPECT_EQ(text, QByteArray(R"({"zeta":"\"quoted\"\n)") + QStringLiteral("가").toUtf8() +
                        R"(","alpha":3,"half":0.5,"flag":false,"none":null,"list":["x",1],)"
                        R"("inner":{"z":1,"a":2},"present":true,"key \"with\" quotes":1})");

    QJsonParseError err{};
    const QJsonObject back = QJsonDocument::fromJson(text, &err).object();
    ASSERT_EQ(err.error, QJsonParseError::NoError);
    EXPECT_EQ(back.value("zeta").toString(), QStringLiteral("\"quoted\"\n가"));
    EXPECT_EQ(back.value("inner").toObject().value("a").toInt(), 2);
    EXPECT_EQ(JsonRecord::Writer().toJson(), "{}");
    EXPECT_EQ(JsonRecord::arrayText({"1", "{}"}), "[1,{}]");
}

// Whatever 64-bit integer the writer writes, the reader reads back exactly; a number that is
// no 64-bit integer fails the field.
TEST(JsonRecord, IntegersAreReadExactlyOverTheWhole64BitRange) {
    const qint64 values[] = {0,
                             -1,
                             9007199254740992LL, // 2^53
                             9007199254740993LL, // the first a double cannot hold
                             -9007199254740993LL,
                             4611686018427387905LL,
                             std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min()};
    for (const qint64 v : values) {
        SCOPED_TRACE(v);
        JsonRecord::Writer w;
        w.add("i", v).add("oi", v);
        const QByteArray text = w.toJson();
        EXPECT_EQ(text,
                  "{\"i\":" + QByteArray::number(v) + ",\"oi\":" + QByteArray::number(v) + "}");
        JsonRecord::Reader in(QJsonDocument::fromJson(text).object());
        EXPECT_EQ(in.integer("i"), v);
        EXPECT_EQ(in.optionalInteger("oi"), v);
        EXPECT_TRUE(in.ok());
    }

    struct Case {
        const char* text;
        std::optional<qint64> read; // nullopt: the field fails
    };
    const Case cases[] = {
        {"9223372036854775808", std::nullopt}, // one past the largest
        {"-1e19", std::nullopt},
        {"2.5", std::nullopt},
        {"3.0", 3}, // a whole number written with a fraction part
        {"1e3", 1000},
        {"-0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JsonRecord::Reader in(object(QByteArray("{\"i\":" + QByteArray(c.text) + "}").constData()));
        const qint64 got = in.integer("i");
        EXPECT_EQ(in.ok(), c.read.has_value());
        EXPECT_EQ(got, c.read.value_or(0));
    }

    // A value made in memory as a double keeps the old bound: beyond 2^53 it is not exact.
    JsonRecord::Reader made(QJsonObject{{"a", 4.0}, {"b", 9007199254740994.0}});
    EXPECT_EQ(made.integer("a"), 4);
    made.integer("b");
    EXPECT_EQ(made.failedKey(), "b");
}
