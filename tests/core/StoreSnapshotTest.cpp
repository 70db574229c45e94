// The store's persisted document: what it reads, what it refuses as a whole, and the exact
// text it writes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

#include "core/Preferences.h"
#include "core/Records.h"
#include "core/StoreSnapshot.h"
#include "engine/AppResources.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

const QString kSlotA = "6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8";
const QString kSlotB = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
const QString kMessageA = "11111111-2222-4333-8444-555555555555";
const QString kMessageB = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";

// Every field of every record, in the order (and the compact form) the program writes them.
const QByteArray kFullDocument =
    R"({"cursors":[)"
    R"({"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"내 커서","skinID":7,"colorIndex":0,)"
    R"("display":"고정 안 함","target":"대기 중","defaultNameKey":"기본 커서"},)"
    R"({"id":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9","name":"작업","skinID":12,"colorIndex":-1,)"
    R"("display":"DELL U2720Q 2","target":"Safari","defaultNameKey":"커서 {0}",)"
    R"("defaultNameNumber":2,"engineID":"local-2"}],)"
    R"("activeID":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9",)"
    R"("preferences":{"launchAtLogin":false,"cursorSize":64,"inactiveOpacity":0.3,"hideAfter":2.5,)"
    R"("clickRipple":false,"hideFromCapture":false,"autoSummon":true,"observeAI":false,)"
    R"("requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":7,)"
    R"("trackpadSpeed":1.5,"mouseSpeed":0.75,"keyboardStep":16,"theme":"다크",)"
    R"("aiPolicy":"허용 앱만 쓰기","humanWindow":"그냥 하기","language":"en",)"
    R"("aiCursorPolicyRaw":"항상 막기","autoRolesRaw":[{"id":"auto-1a2b3c4d","name":"리서처",)"
    R"("rank":"lead","canClick":true,"canType":false,"canScroll":true,)"
    R"("display":"37D8832A-2D66-02CA-B9F7-8F30A301B230","apps":["Safari","메모"],"skinID":3,)"
    R"("colorIndex":2}],"autoUpdateRaw":false,"aiPromptSecondsRaw":7.5,)"
    R"("summonOnAIAllowRaw":false,"alwaysOwnCursorRaw":true},)"
    R"("messages":[{"id":"11111111-2222-4333-8444-555555555555","text":"안녕 \"따옴표\"\n줄",)"
    R"("channel":"AI","isUser":true,"date":0},)"
    R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","text":"답","channel":"휴대폰",)"
    R"("isUser":false,"date":787320000.25,"localizationKey":"키"}]})";

QJsonObject fullObject() {
    return QJsonDocument::fromJson(kFullDocument).object();
}

QByteArray text(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Edits one nested object of the document: `edit` gets the object at `path`, where a path
// element is a key or an array index written as a number.
void editAt(QJsonObject& root, QStringList path, const std::function<void(QJsonObject&)>& edit) {
    if (path.isEmpty()) {
        edit(root);
        return;
    }
    const QString key = path.takeFirst();
    if (root[key].isArray()) {
        QJsonArray array = root[key].toArray();
        const int index = path.takeFirst().toInt();
        QJsonObject inner = array[index].toObject();
        editAt(inner, path, edit);
        array[index] = inner;
        root[key] = array;
    } else {
        QJsonObject inner = root[key].toObject();
        editAt(inner, path, edit);
        root[key] = inner;
    }
}

struct Edit {
    const char* name;
    QStringList path; // the object edited
    QString key;
    std::optional<QJsonValue> value; // nullopt: the key is removed
};

QJsonObject edited(const Edit& e) {
    QJsonObject root = fullObject();
    editAt(root, e.path, [&](QJsonObject& o) {
        if (e.value)
            o[e.key] = *e.value;
        else
            o.remove(e.key);
    });
    return root;
}

} // namespace

TEST(StoreSnapshot, AFullDocumentReadsEveryFieldAndIsWrittenBackByteForByte) {
    sim::SimDesktop desk;
    QString why;
    const auto s = StoreSnapshot::fromJson(kFullDocument, &why);
    ASSERT_TRUE(s.has_value()) << why.toStdString();
    ASSERT_EQ(s->cursors.size(), 2);
    const CursorSlot& b = s->cursors[1];
    EXPECT_EQ(uuidText(b.id), kSlotB);
    EXPECT_EQ(b.name, "작업");
    EXPECT_EQ(b.skinID, 12);
    EXPECT_EQ(b.colorIndex, -1);
    EXPECT_EQ(b.display, "DELL U2720Q 2");
    EXPECT_EQ(b.target, "Safari");
    EXPECT_EQ(b.defaultNameKey, "커서 {0}");
    EXPECT_EQ(b.defaultNameNumber, 2);
    EXPECT_EQ(b.engineID, "local-2");
    EXPECT_FALSE(s->cursors[0].defaultNameNumber.has_value());
    EXPECT_FALSE(s->cursors[0].engineID.has_value());
    EXPECT_EQ(s->activeID, QUuid::fromString(kSlotB));

    const Preferences& p = s->preferences;
    EXPECT_FALSE(p.launchAtLogin);
    EXPECT_EQ(p.cursorSize, 64);
    EXPECT_EQ(p.inactiveOpacity, 0.3);
    EXPECT_EQ(p.hideAfter, 2.5);
    EXPECT_EQ(p.bubbleSeconds, 4.0);
    EXPECT_EQ(p.keepDays, 7);
    EXPECT_EQ(p.mouseSpeed, 0.75);
    EXPECT_EQ(p.keyboardStep, 16);
    EXPECT_EQ(p.theme, "다크");
    EXPECT_EQ(p.humanWindow, "그냥 하기");
    EXPECT_EQ(p.language, "en");
    EXPECT_EQ(p.aiCursorPolicy(), "항상 막기");
    EXPECT_EQ(p.aiPromptSeconds(), 7.5);
    EXPECT_FALSE(p.summonOnAIAllow());
    EXPECT_TRUE(p.alwaysOwnCursor());
    EXPECT_FALSE(p.autoUpdate());
    ASSERT_TRUE(p.autoRolesRaw.has_value());
    ASSERT_EQ(p.autoRolesRaw->size(), 1u);
    EXPECT_EQ(p.autoRolesRaw->front().name, "리서처");
    EXPECT_EQ(p.autoRolesRaw->front().apps, (QStringList{"Safari", "메모"}));

    ASSERT_EQ(s->messages.size(), 2);
    EXPECT_EQ(s->messages[0].text, "안녕 \"따옴표\"\n줄");
    EXPECT_TRUE(s->messages[0].isUser);
    EXPECT_FALSE(s->messages[0].localizationKey.has_value());
    EXPECT_EQ(s->messages[1].localizationKey, "키");
    EXPECT_EQ(s->messages[1].date, 787320000.25);
    // A date of 0 is the reference date itself.
    EXPECT_EQ(
        QDateTime::fromSecsSinceEpoch(qint64(unixFromReferenceDate(s->messages[0].date)), Qt::UTC)
            .toString(Qt::ISODate),
        "2001-01-01T00:00:00Z");

    EXPECT_EQ(s->toJson(), kFullDocument);
}

TEST(StoreSnapshot, OneBadValueAnywhereFailsTheWholeDocument) {
    sim::SimDesktop desk;
    const Edit cases[] = {
        {"cursors missing", {}, "cursors", std::nullopt},
        {"cursors not a list", {}, "cursors", QJsonObject()},
        {"preferences missing", {}, "preferences", std::nullopt},
        {"messages missing", {}, "messages", std::nullopt},
        {"messages null", {}, "messages", QJsonValue::Null},
        {"activeID not a UUID", {}, "activeID", "6F1C2A3B"},
        {"activeID a number", {}, "activeID", 3},
        {"slot id in braces", {"cursors", "0"}, "id", "{" + kSlotA + "}"},
        {"slot id without hyphens", {"cursors", "0"}, "id", QString(kSlotA).remove('-') + "XXXX"},
        {"slot id with a non-hex digit",
         {"cursors", "1"},
         "id",
         "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8EG"},
        {"slot name missing", {"cursors", "1"}, "name", std::nullopt},
        {"slot skin id with a fraction", {"cursors", "0"}, "skinID", 7.5},
        {"slot skin id as text", {"cursors", "0"}, "skinID", "7"},
        {"slot target null", {"cursors", "0"}, "target", QJsonValue::Null},
        {"slot engine id a number", {"cursors", "1"}, "engineID", 2},
        {"slot default number as text", {"cursors", "1"}, "defaultNameNumber", "2"},
        {"keepDays missing", {"preferences"}, "keepDays", std::nullopt},
        {"keepDays as text", {"preferences"}, "keepDays", "30"},
        {"language missing", {"preferences"}, "language", std::nullopt},
        {"launchAtLogin as a number", {"preferences"}, "launchAtLogin", 1},
        {"opacity as text", {"preferences"}, "inactiveOpacity", "0.45"},
        {"raw policy a Boolean", {"preferences"}, "aiCursorPolicyRaw", true},
        {"raw seconds as text", {"preferences"}, "aiPromptSecondsRaw", "15"},
        {"roles not a list", {"preferences"}, "autoRolesRaw", QJsonObject()},
        {"a role with a capitalised rank", {"preferences", "autoRolesRaw", "0"}, "rank", "Lead"},
        {"a role without apps", {"preferences", "autoRolesRaw", "0"}, "apps", std::nullopt},
        {"message date as text", {"messages", "0"}, "date", "0"},
        {"message isUser as a number", {"messages", "1"}, "isUser", 0},
        {"message id lower-case but short", {"messages", "1"}, "id", "aaaaaaaa-bbbb-4ccc-8ddd"},
        {"message key a number", {"messages", "1"}, "localizationKey", 1},
    };
    for (const Edit& e : cases) {
        SCOPED_TRACE(e.name);
        QString why;
        EXPECT_FALSE(StoreSnapshot::fromJson(text(edited(e)), &why).has_value());
        EXPECT_FALSE(why.isEmpty());
    }
    QString why;
    EXPECT_FALSE(StoreSnapshot::fromJson("{\"cursors\":[", &why));
    EXPECT_FALSE(StoreSnapshot::fromJson("[]", &why));
}

// Every integer field holds what the program itself may write there, up to the 64-bit edges:
// the document reads whole and is written back byte for byte.
TEST(StoreSnapshot, IntegersBeyondWhatADoubleHoldsReadBackExactly) {
    sim::SimDesktop desk;
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 odd = 9007199254740993LL; // 2^53 + 1
    const struct {
        Edit edit;
        qint64 value;
    } cases[] = {
        {{"default number at the top", {"cursors", "1"}, "defaultNameNumber", {}}, big},
        {{"default number past 2^53", {"cursors", "1"}, "defaultNameNumber", {}}, odd},
        {{"skin id", {"cursors", "0"}, "skinID", {}}, odd},
        {{"colour index at the bottom", {"cursors", "0"}, "colorIndex", {}},
         std::numeric_limits<qint64>::min()},
        {{"keepDays", {"preferences"}, "keepDays", {}}, odd},
        {{"a role's skin id", {"preferences", "autoRolesRaw", "0"}, "skinID", {}}, big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit.name);
        // The edit goes into the text itself: a QJsonValue made here would be a double.
        QJsonObject root = fullObject();
        editAt(root, c.edit.path, [&](QJsonObject& o) { o[c.edit.key] = 424242; });
        const QByteArray document = text(root).replace("424242", QByteArray::number(c.value));
        QString why;
        const auto s = StoreSnapshot::fromJson(document, &why);
        ASSERT_TRUE(s.has_value()) << why.toStdString();
        const auto written = s->toJson();
        ASSERT_TRUE(written.has_value());
        EXPECT_TRUE(written->contains(":" + QByteArray::number(c.value)));
        const auto again = StoreSnapshot::fromJson(*written);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *s);
    }
    // What a double cannot hold either way stays refused.
    QByteArray beyond = kFullDocument;
    beyond.replace("\"keepDays\":7", "\"keepDays\":9223372036854775808");
    QString why;
    EXPECT_FALSE(StoreSnapshot::fromJson(beyond, &why));
    EXPECT_EQ(why, "preferences.keepDays");
}

TEST(StoreSnapshot, TheFirstBadPlaceIsNamed) {
    sim::SimDesktop desk;
    const struct {
        Edit edit;
        const char* why;
    } cases[] = {
        {{"", {"preferences"}, "keepDays", std::nullopt}, "preferences.keepDays"},
        {{"", {"cursors", "1"}, "id", "nope"}, "cursors[1].id"},
        {{"", {"messages", "1"}, "date", true}, "messages[1].date"},
        {{"", {"preferences", "autoRolesRaw", "0"}, "rank", "boss"}, "preferences.autoRolesRaw"},
    };
    for (const auto& c : cases) {
        QString why;
        EXPECT_FALSE(StoreSnapshot::fromJson(text(edited(c.edit)), &why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(StoreSnapshot, AbsentAndNullOptionalsReadAsAbsentAndAreNotWritten) {
    sim::SimDesktop desk;
    const Edit cases[] = {
        {"activeID absent", {}, "activeID", std::nullopt},
        {"activeID null", {}, "activeID", QJsonValue::Null},
        {"engine id null", {"cursors", "1"}, "engineID", QJsonValue::Null},
        {"default name key absent", {"cursors", "1"}, "defaultNameKey", std::nullopt},
        {"default number null", {"cursors", "1"}, "defaultNameNumber", QJsonValue::Null},
        {"roles null", {"preferences"}, "autoRolesRaw", QJsonValue::Null},
        {"prompt seconds absent", {"preferences"}, "aiPromptSecondsRaw", std::nullopt},
        {"update null", {"preferences"}, "autoUpdateRaw", QJsonValue::Null},
        {"role display null", {"preferences", "autoRolesRaw", "0"}, "display", QJsonValue::Null},
        {"message key null", {"messages", "1"}, "localizationKey", QJsonValue::Null},
    };
    for (const Edit& e : cases) {
        SCOPED_TRACE(e.name);
        QString why;
        const auto s = StoreSnapshot::fromJson(text(edited(e)), &why);
        ASSERT_TRUE(s.has_value()) << why.toStdString();
        // Written back, the key is gone: the same document with the key removed.
        Edit removed = e;
        removed.value = std::nullopt;
        EXPECT_EQ(QJsonDocument::fromJson(*s->toJson()).object(), edited(removed));
    }
}

TEST(StoreSnapshot, UnknownKeysAreReadPastAndDroppedOnTheNextWrite) {
    sim::SimDesktop desk;
    QJsonObject o = fullObject();
    o["future"] = QJsonArray{1, 2};
    editAt(o, {"cursors", "0"}, [](QJsonObject& slot) { slot["shape"] = "round"; });
    editAt(o, {"preferences"}, [](QJsonObject& p) { p["newSetting"] = true; });
    const auto s = StoreSnapshot::fromJson(text(o));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->toJson(), kFullDocument);
}

TEST(StoreSnapshot, IdsAreReadInEitherCaseAndWrittenUpperCase) {
    sim::SimDesktop desk;
    QJsonObject o = fullObject();
    o["activeID"] = kSlotB.toLower();
    editAt(o, {"cursors", "1"}, [](QJsonObject& slot) { slot["id"] = kSlotB.toLower(); });
    editAt(o, {"messages", "1"}, [](QJsonObject& m) { m["id"] = kMessageB.toLower(); });
    const auto s = StoreSnapshot::fromJson(text(o));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->toJson(), kFullDocument);
}

TEST(StoreSnapshot, ANumberJsonCannotHoldFailsTheWriteInsteadOfWritingNull) {
    sim::SimDesktop desk;
    auto s = StoreSnapshot::fromJson(kFullDocument);
    ASSERT_TRUE(s.has_value());
    const double bad[] = {std::nan(""), INFINITY};
    for (double d : bad) {
        StoreSnapshot copy = *s;
        copy.preferences.hideAfter = d;
        EXPECT_FALSE(copy.toJson().has_value());
        copy = *s;
        copy.preferences.setAiPromptSeconds(d);
        EXPECT_FALSE(copy.toJson().has_value());
        copy = *s;
        copy.messages[0].date = d;
        EXPECT_FALSE(copy.toJson().has_value());
    }
}

TEST(Preferences, DefaultsAreWrittenInFieldOrderWithoutTheRawFields) {
    const Preferences p;
    EXPECT_EQ(
        p.toJson(),
        QByteArray(R"({"launchAtLogin":true,"cursorSize":48,"inactiveOpacity":0.45,)"
                   R"("hideAfter":2,"clickRipple":true,"hideFromCapture":true,)"
                   R"("autoSummon":false,"observeAI":true,"requireConfirmation":true,)"
                   R"("bubbleSeconds":6,"chatSound":false,"keepDays":30,)"
                   R"("trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템",)"
                   R"("aiPolicy":"금지 앱만 막기","humanWindow":"기다리기","language":"ko"})"));
    EXPECT_EQ(Preferences::fromJson(QJsonDocument::fromJson(*p.toJson()).object()), p);
}

TEST(Preferences, AccessorsGiveTheDefaultsUntilWrittenThenTheRawValueIsStored) {
    Preferences p;
    EXPECT_EQ(p.aiCursorPolicy(), "묻기");
    EXPECT_EQ(p.aiPromptSeconds(), 15.0);
    EXPECT_TRUE(p.summonOnAIAllow());
    EXPECT_FALSE(p.alwaysOwnCursor());
    EXPECT_TRUE(p.autoUpdate());

    // Writing the default value still makes the field present from then on.
    p.setAiCursorPolicy("묻기");
    p.setAiPromptSeconds(15.0);
    p.setSummonOnAIAllow(true);
    p.setAlwaysOwnCursor(false);
    const QJsonObject o = QJsonDocument::fromJson(*p.toJson()).object();
    EXPECT_EQ(o["aiCursorPolicyRaw"], "묻기");
    EXPECT_EQ(o["aiPromptSecondsRaw"], 15.0);
    EXPECT_EQ(o["summonOnAIAllowRaw"], true);
    EXPECT_EQ(o["alwaysOwnCursorRaw"], false);
    EXPECT_FALSE(o.contains("autoUpdateRaw"));
    EXPECT_FALSE(o.contains("autoRolesRaw"));
}

TEST(Records, SlotNamesChosenByTheProgramFollowTheInterfaceLanguage) {
    sim::SimDesktop desk;
    QTemporaryDir bundle;
    QDir(bundle.path()).mkpath("en.lproj");
    ASSERT_TRUE(test::writeAll(bundle.path() + "/en.lproj/Localizable.json",
                               R"({"커서 {0}":"Cursor {0}","기본 커서":"Default cursor"})"));
    AppResources::setBundleForTesting(bundle.path());

    CursorSlot numbered;
    numbered.name = "커서 3";
    numbered.defaultNameKey = "커서 {0}";
    numbered.defaultNameNumber = 3;
    CursorSlot first;
    first.name = "내 커서";
    first.defaultNameKey = "기본 커서";
    CursorSlot named;
    named.name = "회의용";
    const struct {
        const char* name;
        const CursorSlot& slot;
        const char* ko;
        const char* en;
    } cases[] = {
        {"numbered", numbered, "커서 3", "Cursor 3"},
        {"the first slot", first, "기본 커서", "Default cursor"},
        {"named by the user", named, "회의용", "회의용"},
    };
    for (const auto& c : cases) {
        desk.userDefaults().setValue("Larkspindle.uiLanguage", "ko");
        EXPECT_EQ(c.slot.shownName(), c.ko) << c.name;
        desk.userDefaults().setValue("Larkspindle.uiLanguage", "en");
        EXPECT_EQ(c.slot.shownName(), c.en) << c.name;
    }
    AppResources::setBundleForTesting({});
}

TEST(Records, PagesMapToTheirTitlesBothWaysInTheirOrder) {
    const QStringList titles{"내 커서", "관제", "AI 커서", "대화", "보관함", "모니터", "설정"};
    ASSERT_EQ(allAppPages().size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(appPageRaw(allAppPages()[i]), titles[i]);
        EXPECT_EQ(appPageFromRaw(titles[i]), allAppPages()[i]);
    }
    for (const char* none : {"", "설정 ", "Settings", "내커서"})
        EXPECT_FALSE(appPageFromRaw(none).has_value()) << none;
}
