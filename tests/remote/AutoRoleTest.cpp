#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include "remote/AutoRole.h"
#include "support/QtPrinters.h"

using namespace lark;

namespace {

QJsonObject object(const QByteArray& json) {
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(json, &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << json.constData();
    return doc.object();
}

AutoRole sample() {
    AutoRole r;
    r.id = "auto-1a2b3c4d";
    r.name = QStringLiteral("AI 1");
    r.rank = AutoRole::Rank::lead;
    r.canClick = true;
    r.canType = false;
    r.canScroll = true;
    r.display = QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230");
    r.apps = {"Safari", QStringLiteral("메모")};
    r.skinID = 4;
    r.colorIndex = 2;
    return r;
}

} // namespace

TEST(AutoRole, EncodesKeysInFieldOrderAndDecodesBackEqual) {
    const AutoRole r = sample();
    const QByteArray expected =
        QByteArray(R"({"id":"auto-1a2b3c4d","name":"AI 1","rank":"lead","canClick":true,)"
                   R"("canType":false,"canScroll":true,)"
                   R"("display":"37D8832A-2D66-02CA-B9F7-8F30A301B230","apps":["Safari",")") +
        QStringLiteral("메모").toUtf8() + R"("],"skinID":4,"colorIndex":2})";
    EXPECT_EQ(r.toJson(), expected);
    EXPECT_EQ(AutoRole::fromJson(object(r.toJson())), r);

    // Without a display the key is left out and reads back as none; null reads as none too.
    AutoRole any = r;
    any.display.reset();
    EXPECT_FALSE(any.toJson().contains("display"));
    EXPECT_EQ(AutoRole::fromJson(object(any.toJson())), any);
    QJsonObject withNull = object(any.toJson());
    withNull.insert("display", QJsonValue::Null);
    EXPECT_EQ(AutoRole::fromJson(withNull), any);

    // Each rank survives the trip; keys the role does not know are ignored.
    for (AutoRole::Rank rank : AutoRole::kRanks) {
        AutoRole x = r;
        x.rank = rank;
        QJsonObject o = object(x.toJson());
        o.insert("extra", 1);
        EXPECT_EQ(AutoRole::fromJson(o), x) << AutoRole::rankRaw(rank).toStdString();
    }

    // A list keeps the user's order; one bad role fails the list.
    AutoRole second = any;
    second.id = "auto-99999999";
    const QByteArray list = AutoRole::listToJson({r, second});
    const auto back = AutoRole::listFromJson(QJsonDocument::fromJson(list).array());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, (std::vector<AutoRole>{r, second}));
    QJsonArray broken = QJsonDocument::fromJson(list).array();
    QJsonObject first = broken[0].toObject();
    first.remove("apps");
    broken[0] = first;
    EXPECT_FALSE(AutoRole::listFromJson(broken).has_value());
    EXPECT_FALSE(AutoRole::listFromJson(QJsonArray{1}).has_value());
    EXPECT_EQ(AutoRole::listFromJson(QJsonArray{})->size(), 0u);
}

TEST(AutoRole, AStoredRoleWithAMissingOrMistypedKeyFailsAsAWhole) {
    const QJsonObject good = object(sample().toJson());
    for (const char* key : {"id", "name", "rank", "canClick", "canType", "canScroll", "apps",
                            "skinID", "colorIndex"}) {
        QJsonObject o = good;
        o.remove(key);
        EXPECT_FALSE(AutoRole::fromJson(o).has_value()) << "without " << key;
    }
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value;
    };
    const Case cases[] = {
        {"rank with a capital letter", "rank", "Lead"},
        {"unknown rank", "rank", "boss"},
        {"rank as a number", "rank", 0},
        {"permission as 1", "canClick", 1},
        {"permission null", "canType", QJsonValue::Null},
        {"display as a number", "display", 3},
        {"apps holding a number", "apps", QJsonArray{"Safari", 1}},
        {"apps as one string", "apps", "Safari"},
        {"skin with a fraction", "skinID", 1.5},
        {"colour as text", "colorIndex", "2"},
        {"id as a number", "id", 7},
    };
    for (const Case& c : cases) {
        QJsonObject o = good;
        o.insert(c.key, c.value);
        EXPECT_FALSE(AutoRole::fromJson(o).has_value()) << c.name;
    }
}

TEST(AutoRole, EqualityNewIdsAndRanks) {
    AutoRole a = sample();
    AutoRole b = a;
    EXPECT_EQ(a, b);
    b.colorIndex = 3;
    EXPECT_NE(a, b);

    static const QRegularExpression idForm("^auto-[0-9a-f]{8}$");
    const AutoRole made1, made2;
    EXPECT_TRUE(idForm.match(made1.id).hasMatch()) << made1.id.toStdString();
    EXPECT_NE(made1.id, made2.id);
    // Decoding takes the stored id, not a new one.
    EXPECT_EQ(AutoRole::fromJson(object(a.toJson()))->id, "auto-1a2b3c4d");

    const QStringList raws{"lead", "assist", "watch"};
    const QStringList labels{QStringLiteral("주"), QStringLiteral("보조"), QStringLiteral("관찰")};
    for (size_t i = 0; i < AutoRole::kRanks.size(); ++i) {
        EXPECT_EQ(AutoRole::rankRaw(AutoRole::kRanks[i]), raws[i]);
        EXPECT_EQ(AutoRole::rankLabel(AutoRole::kRanks[i]), labels[i]);
        EXPECT_EQ(AutoRole::rankFromRaw(raws[i]), AutoRole::kRanks[i]);
    }
    EXPECT_FALSE(AutoRole::rankFromRaw("WATCH").has_value());
}
