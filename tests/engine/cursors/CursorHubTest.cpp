#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/Color.h"
#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Focus.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"
#include "support/TextApps.h"

using namespace lark;

namespace {

class CursorHubTest : public ::testing::Test {
protected:
    CursorHubTest() {
        desk.addDisplay({1, {0, 0, 1440, 900}, "A", ""});
        hub.onChange = [this] { ++changes; };
    }
    QString file() const { return Config::dir() + "/cursors.json"; }
    void writeFile(const QByteArray& bytes) { ASSERT_TRUE(test::writeAll(file(), bytes)); }
    void writeLocals(const QJsonArray& locals, QJsonValue active = 0) {
        writeFile(QJsonDocument(QJsonObject{{"active", active}, {"locals", locals}}).toJson());
    }
    static QJsonObject entry(const QJsonValue& id, double x = 100, double y = 100) {
        return QJsonObject{{"id", id}, {"x", x}, {"y", y}};
    }
    QStringList ids() const {
        QStringList out;
        for (const auto& c : hub.locals())
            out << c->id();
        return out;
    }
    QStringList names() const {
        QStringList out;
        for (const auto& c : hub.locals())
            out << c->name;
        return out;
    }
    void twoDisplays() {
        desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}, {2, {1440, 0, 1920, 1080}, "B", ""}});
        Screens::invalidateDisplays();
    }

    sim::SimDesktop desk;
    CursorHub hub;
    int changes = 0;
};

TEST_F(CursorHubTest, FirstReadOfActiveMakesTheFirstCursor) {
    auto c = hub.active();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id(), "local-1");
    EXPECT_EQ(c->pos(), (Point{720, 450}));
    EXPECT_EQ(hexString(c->color), "#EC4899");
    EXPECT_EQ(c->name, "내 커서");
    EXPECT_EQ(c->overlay().view().label(), "내 커서");
    EXPECT_EQ(hub.active(), c);
    EXPECT_EQ(changes, 1);

    hub.addLocal({100, 100});
    EXPECT_EQ(names(), (QStringList{"커서 1", "커서 2"}));
    EXPECT_EQ(hub.locals()[1]->overlay().view().label(), "커서 2");
    hub.locals()[0]->customName = "메일용";
    hub.renameLocals();
    EXPECT_EQ(names(), (QStringList{"메일용", "커서 2"}));
}

TEST_F(CursorHubTest, IdsNeverComeBackAndFreeColoursAreReused) {
    for (int i = 0; i < 3; ++i)
        hub.addLocal({100, 100});
    EXPECT_EQ(ids(), (QStringList{"local-1", "local-2", "local-3"}));
    hub.remove("local-2");
    auto c = hub.addLocal({100, 100});
    EXPECT_EQ(c->id(), "local-4");
    EXPECT_EQ(hexString(c->color), "#16A34A"); // the removed cursor's colour
    EXPECT_EQ(hub.serial(), 4);

    // All nine colours taken: a tenth is refused; the palette wraps only by removal.
    while (hub.locals().size() < 9)
        hub.addLocal({100, 100});
    QStringList colours;
    for (const auto& l : hub.locals())
        colours << hexString(l->color);
    colours.sort();
    colours.removeDuplicates();
    EXPECT_EQ(colours.size(), 9);
    EXPECT_FALSE(hub.addLocal({100, 100}));
    EXPECT_EQ(hub.locals().size(), 9u);
    EXPECT_EQ(hub.cursors().size(), 9u);

    // A given colour is used as it is.
    hub.removeLocal(0);
    auto coloured = hub.addLocal({1, 1}, std::nullopt, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(hexString(coloured->color), "#123456");
}

TEST_F(CursorHubTest, RestoredIdsMoveTheSerialOn) {
    writeLocals({entry("local-3"), entry("local-7")});
    hub.restore();
    EXPECT_EQ(ids(), (QStringList{"local-3", "local-7"}));
    for (const auto& c : hub.locals())
        EXPECT_FALSE(c->fresh);
    EXPECT_EQ(hub.addLocal({1, 1})->id(), "local-8");
}

TEST_F(CursorHubTest, RestoreGivesDuplicateAndMalformedIdsFreshOnes) {
    struct Case {
        const char* name;
        QJsonArray ids;
        QStringList expected;
        QString next;
    };
    const Case cases[] = {
        {"a duplicate", {"local-2", "local-2"}, {"local-2", "local-3"}, "local-4"},
        {"a duplicate behind a later number",
         {"local-5", "local-1", "local-5"},
         {"local-5", "local-1", "local-6"},
         "local-7"},
        {"a number past 64 bits of serial",
         {"local-9223372036854775807", "local-2"},
         {"local-1", "local-2"},
         "local-3"},
        {"nineteen digits", {"local-1000000000000000000"}, {"local-1"}, "local-2"},
        {"ten digits are ours", {"local-1000000000"}, {"local-1000000000"}, "local-1000000001"},
        {"eighteen digits are ours",
         {"local-999999999999999999"},
         {"local-999999999999999999"},
         "local-1000000000000000000"},
        {"not a number",
         {"local-abc", "local-", "local--3", "local-3x"},
         {"local-1", "local-2", "local-3", "local-4"},
         "local-5"},
        {"another driver's id", {"mouse-1", "phone-A"}, {"local-1", "local-2"}, "local-3"},
        {"not a string", {5, QJsonValue::Null}, {"local-1", "local-2"}, "local-3"},
        {"non-ASCII digits", {"local-١٢"}, {"local-1"}, "local-2"},
    };
    for (const auto& c : cases) {
        CursorHub h;
        QJsonArray locals;
        for (const auto& id : c.ids)
            locals.append(entry(id));
        writeLocals(locals);
        h.restore();
        QStringList got;
        for (const auto& l : h.locals())
            got << l->id();
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(h.cursors().size(), h.locals().size()) << c.name;
        EXPECT_EQ(h.addLocal({1, 1})->id(), c.next) << c.name;
        // Every cursor can be removed again, down to the last.
        while (h.locals().size() > 1)
            h.remove(h.locals().back()->id());
        EXPECT_EQ(h.cursors().size(), 1u) << c.name;
    }
}

TEST_F(CursorHubTest, RestoreReadsWhatItCanAndDropsTheRest) {
    struct Case {
        const char* name;
        QByteArray file;
        QStringList colours; // of the restored cursors, in order
        int active;
    };
    auto doc = [](QJsonArray locals, QJsonValue active = 0) {
        return QJsonDocument(QJsonObject{{"active", active}, {"locals", locals}}).toJson();
    };
    auto coloured = [](const QJsonValue& color) {
        return QJsonObject{{"x", 10}, {"y", 10}, {"color", color}};
    };
    const Case cases[] = {
        {"colour with '#'", doc({coloured("#1A2B3C")}), {"#1A2B3C"}, 0},
        {"colour without '#', lower case", doc({coloured("1a2b3c")}), {"#1A2B3C"}, 0},
        {"'#' on both ends", doc({coloured("##1a2b3c#")}), {"#1A2B3C"}, 0},
        {"leading zeros", doc({coloured("0000FF")}), {"#0000FF"}, 0},
        {"a plus sign", doc({coloured("+ff")}), {"#0000FF"}, 0},
        {"eight digits keep the low 24 bits", doc({coloured("FF123456")}), {"#123456"}, 0},
        {"past 32 bits", doc({coloured("1FF123456")}), {"#EC4899"}, 0},
        {"not hexadecimal", doc({coloured("#GGHHII")}), {"#EC4899"}, 0},
        {"negative", doc({coloured("-1")}), {"#EC4899"}, 0},
        {"only '#'", doc({coloured("###")}), {"#EC4899"}, 0},
        {"not a string", doc({coloured(0xFF0000)}), {"#EC4899"}, 0},
        {"the palette skips a restored colour",
         doc({coloured("#EC4899"), coloured("zz")}),
         {"#EC4899", "#16A34A"},
         0},
        {"entry without y is skipped",
         doc({QJsonObject{{"x", 1}}, QJsonObject{{"x", 1}, {"y", "2"}}, coloured("#010203")}),
         {"#010203"},
         0},
        {"active past the end",
         doc({coloured("#010101"), coloured("#020202")}, 5),
         {"#010101", "#020202"},
         1},
        {"active below zero",
         doc({coloured("#010101"), coloured("#020202")}, -2),
         {"#010101", "#020202"},
         0},
        {"active not whole",
         doc({coloured("#010101"), coloured("#020202")}, 1.5),
         {"#010101", "#020202"},
         0},
        {"active as text",
         doc({coloured("#010101"), coloured("#020202")}, "1"),
         {"#010101", "#020202"},
         0},
        {"entries beyond nine are dropped",
         doc(QJsonArray::fromVariantList(QVariantList(12, QVariantMap{{"x", 1}, {"y", 1}}))),
         {"#EC4899", "#16A34A", "#8B5CF6", "#F59E0B", "#0EA5E9", "#E11D48", "#14B8A6", "#F97316",
          "#64748B"},
         0},
        {"not JSON", "{\"locals\": [", {}, 0},
        {"an array at the top", "[]", {}, 0},
        {"locals not an array", R"({"locals": {"x": 1, "y": 1}})", {}, 0},
        {"an entry that is not an object", R"({"locals": [{"x": 1, "y": 1}, 3]})", {}, 0},
    };
    for (const auto& c : cases) {
        writeFile(c.file);
        CursorHub h;
        h.restore();
        QStringList got;
        for (const auto& l : h.locals())
            got << hexString(l->color);
        EXPECT_EQ(got, c.colours) << c.name;
        EXPECT_EQ(h.activeIndex(), c.active) << c.name;
    }

    // No file: nothing at all, and the first read of `active` starts afresh.
    QFile::remove(file());
    CursorHub h;
    h.restore();
    EXPECT_TRUE(h.locals().empty());
    EXPECT_EQ(h.active()->id(), "local-1");
}

TEST_F(CursorHubTest, RestoreAlwaysLandsOnADisplayAndSavesThatPlace) {
    struct Case {
        const char* name;
        QByteArray file;
    };
    const Case cases[] = {
        {"far but finite", R"({"locals": [{"x": 1.7e308, "y": 1.7e308}]})"},
        {"far the other way", R"({"locals": [{"x": -1.7e308, "y": 5}]})"},
        {"beyond the largest number", R"({"locals": [{"x": 1e999, "y": -1e999}]})"},
        {"pinned to a display that is gone",
         R"({"locals": [{"x": 1.7e308, "y": 1.7e308, "pin": "GONE"}]})"},
        {"pinned to a display that is here",
         R"({"locals": [{"x": -1.7e308, "y": 1.7e308, "pin": "B-UUID"}]})"},
    };
    desk.setDisplays(
        {{1, {0, 0, 1440, 900}, "A-UUID", ""}, {2, {1440, 0, 1920, 1080}, "B-UUID", ""}});
    Screens::invalidateDisplays();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(c.file);
        CursorHub h;
        h.restore();
        for (const auto& l : h.locals()) {
            EXPECT_TRUE(Screens::display(l->pos())) << l->pos().x << "," << l->pos().y;
            if (l->pin == "B-UUID") {
                EXPECT_EQ(Screens::display(l->pos())->uuid, "B-UUID");
            }
        }
        h.save();
        const QJsonArray saved =
            QJsonDocument::fromJson(test::readAll(file())).object().value("locals").toArray();
        ASSERT_EQ(saved.size(), static_cast<qsizetype>(h.locals().size()));
        for (const QJsonValue& v : saved) {
            const Point p{v["x"].toDouble(), v["y"].toDouble()};
            EXPECT_TRUE(Screens::display(p)) << "saved at " << p.x << "," << p.y;
        }
    }
}

TEST_F(CursorHubTest, RestoreOnlyFillsAnEmptyRegistry) {
    writeLocals({entry("local-3")});
    hub.addLocal({5, 5});
    hub.restore();
    EXPECT_EQ(ids(), (QStringList{"local-1"}));
}

TEST_F(CursorHubTest, RemovingALocalCursorKeepsTheActiveOneWherePossible) {
    struct Case {
        const char* name;
        int count, active, removed;
        int activeAfter;
        QString activeId; // of the active cursor afterwards
    };
    const Case cases[] = {
        {"below the active one", 3, 2, 0, 1, "local-3"},
        {"the active last one", 3, 2, 2, 1, "local-2"},
        {"the active first one", 3, 0, 0, 0, "local-2"},
        {"above the active one", 3, 1, 2, 1, "local-2"},
        {"the active middle one", 3, 1, 1, 1, "local-3"},
        {"the last cursor stays", 1, 0, 0, 0, "local-1"},
        {"index out of range", 3, 1, 3, 1, "local-2"},
        {"negative index", 3, 1, -1, 1, "local-2"},
    };
    for (const auto& c : cases) {
        CursorHub h;
        for (int i = 0; i < c.count; ++i)
            h.addLocal({10.0 * i, 10});
        h.select(c.active);
        h.removeLocal(c.removed);
        EXPECT_EQ(h.activeIndex(), c.activeAfter) << c.name;
        EXPECT_EQ(h.active()->id(), c.activeId) << c.name;
        EXPECT_EQ(h.cursors().size(), h.locals().size()) << c.name;
    }
}

TEST_F(CursorHubTest, RemovingACursorLetsGoOfItsButtonAndHidesIt) {
    desk.addProcess(412, "Mail");
    desk.addWindow(412, {.wid = 77, .layer = 0, .bounds = {0, 0, 1440, 900}});
    auto phone = hub.ensure("phone-1", "폰");
    auto local = hub.addLocal({300, 300});
    hub.addLocal({400, 300});
    for (const auto& c : {phone, local}) {
        desk.clearInboxes();
        c->press(MouseButton::left);
        ASSERT_TRUE(c->pressedButton());
        changes = 0;
        hub.remove(c->id());
        EXPECT_FALSE(c->pressedButton());
        EXPECT_FALSE(c->overlay().visible());
        EXPECT_FALSE(c->overlay().window().isVisible());
        EXPECT_FALSE(hub.find(c->id()));
        EXPECT_EQ(changes, 1);
        const auto got = desk.inbox(412);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().type, platform::EventType::leftMouseUp);
    }
    hub.remove("nobody"); // still reports a change
    EXPECT_EQ(changes, 2);
}

TEST_F(CursorHubTest, ARemovedCursorsWaitingTypingNeitherGoesOutNorHoldsKeyFocus) {
    // Windows cannot be made key, so typing goes through accessibility; a step for Preview
    // (nothing focused there) falls back to key events and pauses the queue, so the steps
    // behind it wait.
    desk.keyFocus().setAvailable(false);
    desk.addProcess(500, "Finder");
    desk.setFrontmost(500);
    desk.addProcess(600, "Preview");
    test::TextApp notes(desk, 300, "Notes");
    notes.showCaret("", 0);
    const Target toNotes{300, 31, test::kWindowFrame, "Notes", "", 0};
    const Target toPreview{600, 61, {0, 0, 400, 400}, "Preview", "", 0};
    auto key = [](platform::EventType type) {
        platform::Event e;
        e.type = type;
        e.setField(platform::field::keyboardKeycode, 4);
        return TypeQueue::Op{TypeQueue::Raw{e}};
    };
    using Kind = platform::EventType;

    struct Case {
        const char* name;
        bool local;
        bool keyWentDown; // the removed cursor's key-down went out before the removal
    };
    const Case cases[] = {
        {"another driver's cursor, its key down", false, true},
        {"another driver's cursor, its key not yet down", false, false},
        {"a local cursor, its key down", true, true},
        {"a local cursor, its key not yet down", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeQueue queue;
        hub.setTypeQueue(&queue);
        const QString gone =
            c.local ? hub.addLocal({300, 300})->id() : hub.ensure("agent-1", "Agent")->id();
        hub.addLocal({400, 400});
        notes.showCaret("", 0);
        desk.clearInboxes();
        if (c.keyWentDown)
            queue.push(key(Kind::keyDown), toPreview, gone);
        else
            queue.push(TypeQueue::Text{"x"}, toPreview, "mouse-1");
        ASSERT_TRUE(queue.running());
        if (!c.keyWentDown) queue.push(key(Kind::keyDown), toPreview, gone);
        queue.push(TypeQueue::Text{"b"}, toNotes, gone);
        queue.push(key(Kind::keyUp), toPreview, gone);
        queue.push(TypeQueue::Text{"c"}, toNotes, "mouse-1");
        hub.remove(gone);
        desk.advance(1);

        EXPECT_EQ(notes.text(), "c") << "only the remaining cursor's text";
        std::vector<std::pair<Kind, int64_t>> keys;
        for (const auto& e : desk.inbox(600))
            keys.emplace_back(e.type, e.keyCode());
        // A key that went down also comes up; one that never went down does neither.
        const std::vector<std::pair<Kind, int64_t>> expected =
            c.keyWentDown
                ? std::vector<std::pair<Kind, int64_t>>{{Kind::keyDown, 4}, {Kind::keyUp, 4}}
                : std::vector<std::pair<Kind, int64_t>>{{Kind::keyDown, 0}, {Kind::keyUp, 0}};
        EXPECT_EQ(keys, expected);
        // Nothing claims key focus for the gone cursor: once the remaining one lets go,
        // no window is left on record.
        Focus::release("mouse-1");
        EXPECT_FALSE(QFileInfo::exists(Config::dir() + "/focus.json"));
        hub.setTypeQueue(nullptr);
        hub.remove("agent-1");
        while (hub.locals().size() > 1)
            hub.removeLocal(1);
    }
}

TEST_F(CursorHubTest, PushingAgainstAPinnedEdgeSelectsThePinnedNeighbourOnTheSeventhPush) {
    twoDisplays();
    auto first = hub.addLocal({1439, 400}, "A");
    auto second = hub.addLocal({2000, 400}, "B");
    hub.select(0);
    for (int push = 1; push <= 6; ++push) {
        hub.moveActive(10, 0);
        EXPECT_EQ(hub.activeIndex(), 0) << "push " << push;
        EXPECT_EQ(first->pos(), (Point{1439, 400})) << "push " << push;
    }
    hub.moveActive(10, 0);
    EXPECT_EQ(hub.activeIndex(), 1);
    EXPECT_EQ(hub.active(), second);
    logFlush();
    EXPECT_TRUE(test::readAll(Config::dir() + "/larkspindle.log")
                    .contains(QString("모니터 가장자리를 넘어 커서 2(으)로").toUtf8()));

    // A move that stays inside resets the build-up.
    hub.select(0);
    for (int push = 0; push < 5; ++push)
        hub.moveActive(10, 0);
    hub.moveActive(-10, 0);
    hub.moveActive(10, 0); // back at the edge, inside
    for (int push = 0; push < 6; ++push)
        hub.moveActive(10, 0);
    EXPECT_EQ(hub.activeIndex(), 0);

    // An unpinned neighbour is never crossed to.
    second->pin.reset();
    for (int push = 0; push < 10; ++push)
        hub.moveActive(10, 0);
    EXPECT_EQ(hub.activeIndex(), 0);
}

TEST_F(CursorHubTest, SelectLetsThePreviousCursorGoAndSaves) {
    desk.addProcess(412, "Mail");
    desk.addProcess(900, "Editor");
    desk.setFrontmost(900);
    desk.addWindow(412, {.wid = 77, .layer = 0, .bounds = {0, 0, 1440, 900}});
    auto first = hub.addLocal({300, 300});
    auto second = hub.addLocal({400, 300});
    first->press(MouseButton::left);
    ASSERT_TRUE(first->pressedButton());
    desk.clearInboxes();
    desk.keyFocus().clearRecords();
    second->lastUsed = 42;
    changes = 0;

    hub.select(1);
    EXPECT_EQ(hub.active(), second);
    EXPECT_FALSE(first->pressedButton());
    const auto got = desk.inbox(412);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, platform::EventType::leftMouseUp);
    EXPECT_FALSE(desk.keyFocus().records().empty()); // Mail's key window is given back
    EXPECT_GT(second->lastUsed, 42);
    EXPECT_GE(second->overlay().view().ripple(), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(QJsonDocument::fromJson(test::readAll(file())).object()["active"].toInt(), 1);

    // Selecting the active cursor again lets nothing go.
    desk.keyFocus().clearRecords();
    hub.select(1);
    EXPECT_EQ(desk.inbox(412).size(), 1u);
    EXPECT_TRUE(desk.keyFocus().records().empty());
    EXPECT_EQ(changes, 2);

    for (int index : {2, -1})
        hub.select(index);
    EXPECT_EQ(hub.active(), second);
    EXPECT_EQ(changes, 2);
}

TEST_F(CursorHubTest, TogglePinTakesTheDisplayUnderTheCursor) {
    twoDisplays();
    auto c = hub.addLocal({2000, 400});
    changes = 0;
    hub.togglePin(*c);
    EXPECT_EQ(c->pin, "B");
    EXPECT_EQ(c->pos(), (Point{2000, 400}));
    const auto saved = QJsonDocument::fromJson(test::readAll(file())).object()["locals"].toArray();
    EXPECT_EQ(saved[0].toObject()["pin"].toString(), "B");
    hub.togglePin(*c);
    EXPECT_FALSE(c->pin);

    // Display B is gone and the cursor has not been re-placed yet: no display to pin to.
    desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}});
    Screens::invalidateDisplays();
    hub.togglePin(*c);
    EXPECT_FALSE(c->pin);
    EXPECT_EQ(changes, 3);
}

TEST_F(CursorHubTest, RecenterPutsPinnedCursorsOnTheirDisplayAndSpreadsTheRest) {
    twoDisplays();
    auto pinned = hub.addLocal({3000, 100}, "B");
    auto loose = hub.addLocal({10, 10});
    auto gone = hub.addLocal({20, 20}, "C"); // pinned to a display that is not connected
    auto mouse = hub.ensure("mouse-1", "마우스");
    for (const auto& c : {pinned, loose, gone, mouse})
        c->lastUsed = 42;
    changes = 0;

    hub.recenterAll();
    struct Expect {
        CursorHub::Cursor cursor;
        Point at;
    };
    for (const auto& e : {Expect{pinned, {2400, 540}}, Expect{loose, {720, 450}},
                          Expect{gone, {780, 510}}, Expect{mouse, {840, 570}}}) {
        EXPECT_EQ(e.cursor->pos(), e.at) << e.cursor->id().toStdString();
        EXPECT_EQ(e.cursor->overlay().at(), e.at) << e.cursor->id().toStdString();
        EXPECT_EQ(e.cursor->lastUsed, 42) << e.cursor->id().toStdString();
    }
    EXPECT_EQ(changes, 0);
    const auto saved = QJsonDocument::fromJson(test::readAll(file())).object()["locals"].toArray();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[1].toObject()["x"].toDouble(), 720);
}

TEST_F(CursorHubTest, OtherDriversCursorsSpreadFromTheMainCentre) {
    hub.active();
    auto a = hub.ensure("mouse-1", "마우스");
    auto again = hub.ensure("mouse-1", "다른 이름", QColor(Qt::black));
    EXPECT_EQ(a, again);
    EXPECT_EQ(a->name, "마우스");
    auto b = hub.ensure("phone-1", "폰");
    auto c = hub.ensure("auto-1", "에이전트");
    EXPECT_EQ(a->pos(), (Point{780, 510}));
    EXPECT_EQ(b->pos(), (Point{840, 570}));
    EXPECT_EQ(c->pos(), (Point{900, 630}));
    EXPECT_EQ(hexString(a->color), "#2563EB");
    EXPECT_EQ(hexString(b->color), "#0D9488"); // the repeated ensure did not use a colour
    EXPECT_EQ(hexString(c->color), "#EA580C");
    EXPECT_EQ(hub.locals().size(), 1u);
    EXPECT_EQ(hub.cursors().size(), 4u);

    // Far out, they are clamped onto the display.
    for (int i = 0; i < 10; ++i)
        hub.ensure(QString("auto-x%1").arg(i), "x");
    for (const auto& [id, cursor] : hub.cursors())
        EXPECT_TRUE(Rect(0, 0, 1440, 900).contains(cursor->pos())) << id.toStdString();
}

TEST_F(CursorHubTest, NextDisplayWrapsAndPrefersAPinnedNeighbour) {
    auto c = hub.addLocal({100, 100});
    changes = 0;
    hub.moveToNextDisplay(*c); // one display: nothing
    EXPECT_EQ(c->pos(), (Point{100, 100}));
    EXPECT_EQ(changes, 0);

    desk.setDisplays({{1, {0, 0, 1000, 800}, "A", ""},
                      {2, {1000, 0, 1000, 800}, "B", ""},
                      {3, {2000, 0, 800, 600}, "C", ""}});
    Screens::invalidateDisplays();
    c->pin = "C";
    c->place({2500, 100});
    hub.moveToNextDisplay(*c);
    EXPECT_EQ(c->pos(), (Point{500, 400}));
    EXPECT_EQ(c->pin, "A");
    hub.moveToNextDisplay(*c);
    EXPECT_EQ(c->pos(), (Point{1500, 400}));
    EXPECT_EQ(c->pin, "B");

    // A local cursor pinned to the next display is selected instead; nothing moves.
    auto other = hub.addLocal({2400, 300}, "C");
    hub.select(0);
    hub.moveToNextDisplay(*c);
    EXPECT_EQ(hub.active(), other);
    EXPECT_EQ(c->pos(), (Point{1500, 400}));

    // Another driver's cursor just moves on.
    auto mouse = hub.ensure("mouse-1", "마우스");
    mouse->place({1500, 400});
    hub.moveToNextDisplay(*mouse);
    EXPECT_EQ(mouse->pos(), (Point{2400, 300}));
}

TEST_F(CursorHubTest, SavedCursorsComeBackInAnotherRegistry) {
    twoDisplays();
    hub.addLocal({100, 200});
    hub.addLocal({2000, 300}, "B", QColor(0xAB, 0xCD, 0xEF));
    hub.addLocal({300, 400});
    hub.remove("local-1");
    hub.select(1);
    hub.save();

    // Written in the data folder in one piece: no temporary file is left behind.
    EXPECT_EQ(QDir(Config::dir()).entryList(QDir::Files), (QStringList{"cursors.json"}));
    const auto doc = QJsonDocument::fromJson(test::readAll(file())).object();
    EXPECT_EQ(doc["active"].toInt(), 1);
    const auto saved = doc["locals"].toArray();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].toObject()["id"].toString(), "local-2");
    EXPECT_EQ(saved[0].toObject()["color"].toString(), "#ABCDEF");
    EXPECT_EQ(saved[0].toObject()["pin"].toString(), "B");
    EXPECT_FALSE(saved[1].toObject().contains("pin"));

    CursorHub other;
    other.restore();
    ASSERT_EQ(other.locals().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& a = *hub.locals()[i];
        const auto& b = *other.locals()[i];
        EXPECT_EQ(b.id(), a.id());
        EXPECT_EQ(b.pos(), a.pos());
        EXPECT_EQ(b.pin, a.pin);
        EXPECT_EQ(hexString(b.color), hexString(a.color));
    }
    EXPECT_EQ(other.activeIndex(), 1);
    EXPECT_EQ(other.addLocal({1, 1})->id(), "local-4");
}

TEST_F(CursorHubTest, AFailedSaveLeavesNothingBehind) {
    // Something that is not a file stands where the file goes: the rename cannot replace it.
    ASSERT_TRUE(QDir().mkpath(file() + "/occupied"));
    hub.addLocal({100, 100});
    hub.save();
    EXPECT_TRUE(QFileInfo(file()).isDir());
    EXPECT_TRUE(QDir(Config::dir()).entryList(QDir::Files).isEmpty());
    CursorHub other;
    other.restore();
    EXPECT_TRUE(other.locals().empty());
}

TEST_F(CursorHubTest, TypingGoesToTheLastUsedOfActiveAndSecondMice) {
    auto active = hub.active();
    auto mouse = hub.ensure("mouse-1", "마우스");
    auto phone = hub.ensure("phone-1", "폰");
    active->lastUsed = 100;
    mouse->lastUsed = 100;
    phone->lastUsed = 500;
    EXPECT_EQ(hub.typingCursor(), active); // tie: the active cursor
    mouse->lastUsed = 101;
    EXPECT_EQ(hub.typingCursor(), mouse);
}

TEST_F(CursorHubTest, ReorderNeedsEveryLocalIdOnce) {
    for (int i = 0; i < 3; ++i)
        hub.addLocal({100, 100});
    hub.select(2);
    struct Case {
        const char* name;
        QStringList order;
        QStringList expected;
    };
    const Case cases[] = {
        {"an unknown id and one missing",
         {"local-1", "nobody", "local-2"},
         {"local-1", "local-2", "local-3"}},
        {"a repeated id", {"local-1", "local-1", "local-2"}, {"local-1", "local-2", "local-3"}},
        {"a new order", {"local-3", "local-1", "local-2"}, {"local-3", "local-1", "local-2"}},
    };
    for (const auto& c : cases) {
        hub.reorder(c.order);
        EXPECT_EQ(ids(), c.expected) << c.name;
    }
    EXPECT_EQ(hub.active()->id(), "local-3");
    EXPECT_EQ(hub.activeIndex(), 0);
    EXPECT_EQ(names(), (QStringList{"커서 1", "커서 2", "커서 3"}));
}

TEST_F(CursorHubTest, OneCursorPerDisplayAndDisplayChanges) {
    twoDisplays();
    auto loose = hub.addLocal({2000, 500});
    hub.onePerDisplay();
    ASSERT_EQ(hub.locals().size(), 2u);
    EXPECT_EQ(loose->pin, "B");
    EXPECT_EQ(hub.locals()[1]->pin, "A");
    EXPECT_EQ(hub.locals()[1]->pos(), (Point{720, 450}));

    // Display B goes away: its pinned cursor is clamped onto what is left, pin kept.
    desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}});
    hub.displaysChanged();
    EXPECT_EQ(loose->pos(), (Point{1439, 500}));
    EXPECT_EQ(loose->pin, "B");
    // It comes back in another place: the cursor goes to its centre.
    desk.setDisplays({{1, {0, 0, 1440, 900}, "A", ""}, {2, {-1000, 0, 1000, 800}, "B", ""}});
    hub.displaysChanged();
    EXPECT_EQ(loose->pos(), (Point{-500, 400}));
    EXPECT_EQ(loose->overlay().at(), (Point{-500, 400}));
}

} // namespace
