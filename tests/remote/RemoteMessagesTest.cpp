// The phone protocol through Remote::handle, reaching windows of the simulated desktop.
#include <QJsonArray>
#include <QJsonDocument>

#include "engine/delivery/AXClick.h"
#include "engine/delivery/Focus.h"
#include "engine/typing/KeyCodes.h"
#include "RemoteTestSupport.h"

using namespace lark;
using platform::Event;
using platform::EventType;

namespace {

constexpr int32_t kNotes = 300;
constexpr uint32_t kNotesWindow = 77;

class RemoteMessages : public test::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        Focus::resetForTesting();
        AXClick::resetForTesting();
        desk.addProcess(kNotes, "Notes");
        desk.addWindow(kNotes,
                       {.wid = kNotesWindow, .bounds = {100, 100, 800, 600}, .title = "메모"});
        desk.setFrontmost(kNotes);
        remote = std::make_unique<Remote>(hub, Config{}, typing);
        remote->onChange = [this] { ++changes; };
        phone = &remote->addClient("192.168.1.5:50000", [this](const QByteArray& reply) {
            replies.push_back(QJsonDocument::fromJson(reply).object());
        });
    }
    void TearDown() override {
        Focus::resetForTesting();
        AXClick::resetForTesting();
        RemoteFixture::TearDown();
    }

    std::vector<QJsonObject> handle(const QJsonObject& m) {
        replies.clear();
        remote->handle(m, *phone);
        desk.advance(1);
        return replies;
    }
    std::shared_ptr<VCursor> pair(const QJsonValue& name = QJsonValue::Undefined) {
        QJsonObject auth{{"t", "auth"}, {"token", remote->token()}};
        if (!name.isUndefined()) auth["name"] = name;
        const auto replies = handle(auth);
        EXPECT_EQ(replies.size(), 1u);
        return phone->cursorID ? hub.find(*phone->cursorID) : nullptr;
    }
    // Pairs and clicks into the Notes window, so that typing has a target.
    std::shared_ptr<VCursor> pairedInNotes() {
        auto c = pair();
        c->place({400, 300});
        handle({{"t", "click"}});
        desk.clearInboxes();
        return c;
    }

public: // read by the case tables
    std::vector<Event> notes() { return desk.inbox(kNotes); }
    int keyDowns(uint16_t code, uint64_t flags = 0) {
        int n = 0;
        for (const auto& e : notes())
            if (e.type == EventType::keyDown && e.keyCode() == code &&
                (e.flags & (platform::flag::command | platform::flag::shift)) == flags)
                ++n;
        return n;
    }
    QString typedText() {
        QString s;
        for (const auto& e : notes())
            if (e.type == EventType::keyDown) s += e.unicode;
        return s;
    }

protected:
    Remote::Client* phone = nullptr; // gone once dropped
    std::vector<QJsonObject> replies;
};

TEST_F(RemoteMessages, PairingNamesTheCursorAndAnswersWithItsColourAndTheDisplays) {
    desk.addDisplay({.id = 2, .bounds = {1440, 0, 1920, 1080}});
    Screens::invalidateDisplays();
    const auto replies = handle(
        {{"t", "auth"}, {"token", remote->token()}, {"name", "  abcdefghijklmnopqrstuvwxy  "}});
    ASSERT_EQ(replies.size(), 1u);
    const auto c = hub.find("remote-1");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->name, "abcdefghij");
    EXPECT_EQ(
        replies[0],
        (QJsonObject{
            {"t", "ok"}, {"name", "abcdefghij"}, {"color", hexString(c->color)}, {"displays", 2}}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logged("휴대폰 연결 abcdefghij 192.168.1.5:50000"), 1);
}

TEST_F(RemoteMessages, TheNameIsCleanedBeforeItReachesTheCursorAndTheLog) {
    struct Case {
        const char* label;
        QJsonValue given;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"missing", QJsonValue::Undefined, "휴대폰"},
        {"not a string", 42, "휴대폰"},
        {"blanks only", " \n\t ", "휴대폰"},
        {"controls only", QString::fromUtf8("\x1b\x07\x7f"), "휴대폰"},
        {"line break inside", "내\n폰\r\n가짜 로그", "내 폰  가짜 로그"},
        {"escape sequence", QString::fromUtf8("a\x1b[2Jb"), "a [2Jb"},
        {"C1 control and separators", QString::fromUtf8("x\xc2\x85y\xe2\x80\xa8z"), "x y z"},
        {"direction marks", QString::fromUtf8("a\u200eb\u200fc\u061cd"), "a b c d"},
        {"embeddings and isolates", QString::fromUtf8("e\u202af\u2066g\u2069h"), "e f g h"},
        {"an override that would turn the log line around", QString::fromUtf8("\u202egnp.exe"),
         "gnp.exe"},
        {"a joiner inside an emoji stays", QString::fromUtf8("👩\u200d💻"),
         QString::fromUtf8("👩\u200d💻")},
        // What shows as nothing would let two phones show one name.
        {"zero-width space, joiners", QString::fromUtf8("P\u200bi\u200cx\u200del"), "Pixel"},
        {"word joiner, invisible operators, byte-order mark",
         QString::fromUtf8("P\u2060i\u2062x\u206fe\ufeffl"), "Pixel"},
        {"soft hyphen, Mongolian separator, annotation marks",
         QString::fromUtf8("P\u00adi\u180ex\ufff9e\ufffbl"), "Pixel"},
        {"tag characters", QString::fromUtf8("Pixel\U000E0041\U000E007F"), "Pixel"},
        {"Hangul fillers only", QString::fromUtf8("\u3164\u115f\uffa0"), "휴대폰"},
        {"ten perceived characters", QString::fromUtf8("한국어e\xcc\x81🇰🇷123456789"),
         QString::fromUtf8("한국어e\xcc\x81🇰🇷12345")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Remote::phoneName(c.given), c.expected);
    }
    pair(QString::fromUtf8("폰\n가짜 줄"));
    EXPECT_EQ(logged("휴대폰 연결 폰 가짜 줄 192.168.1.5:50000"), 1);
}

TEST_F(RemoteMessages, PointerMessagesReadTheirNumbersWithinLimits) {
    desk.setDisplays({{.id = 1, .bounds = {-200000, -200000, 400000, 400000}}});
    Screens::invalidateDisplays();
    auto c = pair();
    struct Case {
        const char* label;
        QJsonObject message;
        Point expected;
    };
    const std::vector<Case> cases = {
        {"move clamped", {{"t", "move"}, {"dx", 1e9}, {"dy", -1e9}}, {4500, -3500}},
        {"move by fractions", {{"t", "move"}, {"dx", 2.5}, {"dy", -0.25}}, {502.5, 499.75}},
        {"move with wrong types", {{"t", "move"}, {"dx", "9"}, {"dy", true}}, {500, 500}},
        {"to clamped, y missing", {{"t", "to"}, {"x", 1e9}}, {100000, 0}},
        {"to negative", {{"t", "to"}, {"x", -1e9}, {"y", 12}}, {-100000, 12}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        c->place({500, 500});
        EXPECT_TRUE(handle(k.message).empty());
        EXPECT_EQ(c->pos(), k.expected);
    }
}

TEST_F(RemoteMessages, ClicksPressAndReleaseTheButtonAndReportWhere) {
    auto c = pair();
    c->place({400, 300});
    struct Case {
        const char* label;
        QJsonObject message;
        EventType down, up;
        int64_t clickState;
        uint64_t flags;
    };
    const std::vector<Case> cases = {
        {"count clamped to 3",
         {{"t", "click"}, {"n", 7}},
         EventType::leftMouseDown,
         EventType::leftMouseUp,
         3,
         0},
        {"right, single",
         {{"t", "click"}, {"b", 1}},
         EventType::rightMouseDown,
         EventType::rightMouseUp,
         1,
         0},
        {"centre with modifiers",
         {{"t", "click"}, {"b", 2}, {"mods", QJsonArray{"cmd", "shift", "hyper", 3}}},
         EventType::otherMouseDown,
         EventType::otherMouseUp,
         1,
         platform::flag::command | platform::flag::shift},
        {"unknown button is left, fraction count is 1",
         {{"t", "click"}, {"b", 9}, {"n", 2.5}},
         EventType::leftMouseDown,
         EventType::leftMouseUp,
         1,
         0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        desk.clearInboxes();
        desk.advance(2); // no multiple click with the previous case
        const auto replies = handle(k.message);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], (QJsonObject{{"t", "where"}, {"app", "Notes"}}));
        std::vector<Event> buttons;
        for (const auto& e : notes())
            if (e.type != EventType::mouseMoved) buttons.push_back(e);
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[0].type, k.down);
        EXPECT_EQ(buttons[1].type, k.up);
        EXPECT_EQ(buttons[0].field(platform::field::mouseClickState), k.clickState);
        EXPECT_EQ(buttons[0].flags & (platform::flag::command | platform::flag::shift), k.flags);
        EXPECT_EQ(buttons[0].field(platform::field::windowUnderPointer), kNotesWindow);
    }
}

TEST_F(RemoteMessages, PressesThatCannotLandAreNotMadeAndThePhoneIsToldWhy) {
    auto c = pair();
    struct Case {
        const char* label;
        platform::SessionKind session;
        Point at;
        QJsonObject message;
        bool refused;
    };
    using platform::SessionKind;
    const Case cases[] = {
        {"XWayland, click over an X11 window",
         SessionKind::xwayland,
         {400, 300},
         {{"t", "click"}},
         false},
        {"XWayland, click where no X11 window is",
         SessionKind::xwayland,
         {1200, 800},
         {{"t", "click"}},
         true},
        {"XWayland, press to drag there",
         SessionKind::xwayland,
         {1200, 800},
         {{"t", "down"}},
         true},
        {"XWayland, scroll there",
         SessionKind::xwayland,
         {1200, 800},
         {{"t", "scroll"}, {"dy", 4}},
         true},
        {"Wayland without XWayland", SessionKind::wayland, {400, 300}, {{"t", "click"}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        desk.setSession(k.session);
        desk.clearInboxes();
        desk.advance(2);
        c->place(k.at);
        const auto replies = handle(k.message);
        if (!k.refused) {
            EXPECT_FALSE(notes().empty());
            continue;
        }
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["t"], "unreachable");
        EXPECT_TRUE(replies[0]["message"].toString().contains("Wayland"));
        EXPECT_TRUE(notes().empty());
        handle({{"t", "up"}}); // a release after a refused press sends nothing either
        EXPECT_TRUE(notes().empty());
    }
}

TEST_F(RemoteMessages, DownDragsUntilUp) {
    auto c = pair();
    c->place({400, 300});
    EXPECT_EQ(handle({{"t", "down"}}),
              (std::vector<QJsonObject>{{{"t", "where"}, {"app", "Notes"}}}));
    EXPECT_TRUE(handle({{"t", "move"}, {"dx", 30}, {"dy", 0}}).empty());
    EXPECT_TRUE(handle({{"t", "up"}}).empty());
    std::vector<EventType> types;
    for (const auto& e : notes())
        types.push_back(e.type);
    EXPECT_EQ(types, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseDragged,
                                             EventType::leftMouseUp}));
}

TEST_F(RemoteMessages, APressAfterAClickCountsAsThePageSaysHoweverLateItArrives) {
    auto c = pair();
    c->place({400, 300});
    struct Case {
        const char* label;
        double arrivesAfter; // seconds after the click before it
        QJsonObject message;
        int64_t clickState;
    };
    const Case cases[] = {
        {"the page's second press, late", 2, {{"t", "down"}, {"n", 2}}, 2},
        {"the page's first press, soon", 0.1, {{"t", "down"}, {"n", 1}}, 1},
        {"count clamped to 3", 2, {{"t", "down"}, {"n", 9}}, 3},
        {"no count, soon: the cursor counts", 0.1, {{"t", "down"}}, 2},
        {"no count, late: the cursor counts", 2, {{"t", "down"}}, 1},
        {"a fraction is no count", 2, {{"t", "down"}, {"n", 1.5}}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Handled without the second that handle() lets pass after each message.
        desk.advance(2);
        remote->handle({{"t", "click"}}, *phone);
        desk.clearInboxes();
        desk.advance(k.arrivesAfter);
        remote->handle(k.message, *phone);
        remote->handle({{"t", "up"}}, *phone);
        std::vector<int64_t> states;
        for (const auto& e : notes())
            if (e.type == EventType::leftMouseDown)
                states.push_back(e.field(platform::field::mouseClickState));
        EXPECT_EQ(states, std::vector<int64_t>{k.clickState});
    }
}

TEST_F(RemoteMessages, TypingGoesToTheWindowTheCursorClickedInto) {
    const uint16_t left = KeyCodes::named().value("left");
    const uint16_t backspace = KeyCodes::named().value("backspace");
    const uint16_t v = KeyCodes::letter().value("v");
    struct Case {
        const char* label;
        QJsonObject message;
        std::function<bool(RemoteMessages&)> arrived;
    };
    const QString five00(500, QChar('a'));
    const std::vector<Case> cases = {
        {"key repeated, capped at 50",
         {{"t", "key"}, {"k", "left"}, {"n", 100}},
         [&](RemoteMessages& t) { return t.keyDowns(left) == 50 && t.notes().size() == 100; }},
        {"key with shift",
         {{"t", "key"}, {"k", "left"}, {"mods", QJsonArray{"shift", "cmd"}}},
         [&](RemoteMessages& t) { return t.keyDowns(left, platform::flag::shift) == 1; }},
        {"backspace counts",
         {{"t", "key"}, {"k", "backspace"}, {"n", 3}},
         [&](RemoteMessages& t) { return t.keyDowns(backspace) == 3; }},
        {"unknown key",
         {{"t", "key"}, {"k", "f13"}},
         [](RemoteMessages& t) { return t.notes().empty(); }},
        {"paste",
         {{"t", "shortcut"}, {"k", "v"}},
         [&](RemoteMessages& t) { return t.keyDowns(v, platform::flag::command) == 1; }},
        {"other letter",
         {{"t", "shortcut"}, {"k", "q"}},
         [](RemoteMessages& t) { return t.notes().empty(); }},
        {"text",
         {{"t", "text"}, {"s", "안녕"}},
         [](RemoteMessages& t) { return t.typedText() == "안녕"; }},
        {"500 characters",
         {{"t", "text"}, {"s", five00}},
         [&](RemoteMessages& t) { return t.typedText() == five00; }},
        {"501 characters",
         {{"t", "text"}, {"s", five00 + "b"}},
         [](RemoteMessages& t) { return t.notes().empty(); }},
        {"empty text",
         {{"t", "text"}, {"s", ""}},
         [](RemoteMessages& t) { return t.notes().empty(); }},
        {"unknown type", {{"t", "launch"}}, [](RemoteMessages& t) { return t.notes().empty(); }},
    };
    pairedInNotes();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.label);
        desk.clearInboxes();
        EXPECT_TRUE(handle(k.message).empty());
        desk.advance(5);
        EXPECT_TRUE(k.arrived(*this)) << notes().size() << " events";
    }
}

TEST_F(RemoteMessages, AFloodOfTypingIsHeldToTheRateAndEachRunOfDropsLoggedOnce) {
    const uint16_t left = KeyCodes::named().value("left");
    pairedInNotes();
    const QJsonObject fifty{{"t", "key"}, {"k", "left"}, {"n", 50}};
    // 200 messages of 50 presses each, all in one instant: only the burst goes through.
    for (int i = 0; i < 200; ++i)
        remote->handle(fifty, *phone);
    desk.advance(5);
    EXPECT_EQ(keyDowns(left), int(Remote::kTypingBurst));
    EXPECT_EQ(logged("휴대폰 입력이 너무 빨라"), 0); // the run goes on
    EXPECT_EQ(logged("보낼 글자가 너무 많이 쌓여"), 0);

    // The next step that passes ends the run, and the run is told with its count.
    desk.clearInboxes();
    handle({{"t", "text"}, {"s", "a"}});
    desk.advance(1);
    EXPECT_EQ(typedText(), "a");
    EXPECT_EQ(logged("휴대폰 입력이 너무 빨라 9880개 버림 192.168.1.5:50000"), 1);
    EXPECT_EQ(logged("휴대폰 입력이 너무 빨라"), 1);

    // Steady typing within the rate loses nothing.
    desk.advance(Remote::kTypingBurst / Remote::kTypingRate);
    desk.clearInboxes();
    for (int i = 0; i < 300; ++i) {
        remote->handle({{"t", "key"}, {"k", "left"}}, *phone);
        desk.advance(1.0 / Remote::kTypingRate);
    }
    desk.advance(5);
    EXPECT_EQ(keyDowns(left), 300);

    // A run still going when the phone goes is told then.
    for (int i = 0; i < 10; ++i)
        remote->handle(fifty, *phone);
    remote->drop(*phone);
    EXPECT_EQ(logged("휴대폰 입력이 너무 빨라"), 2);
}

TEST_F(RemoteMessages, NothingIsTypedBeforeTheCursorPressedIntoAWindow) {
    pair();
    for (const QJsonObject& m :
         {QJsonObject{{"t", "text"}, {"s", "x"}}, QJsonObject{{"t", "key"}, {"k", "enter"}},
          QJsonObject{{"t", "shortcut"}, {"k", "v"}}})
        handle(m);
    desk.advance(5);
    EXPECT_TRUE(desk.posted().empty());
}

TEST_F(RemoteMessages, PeekAndWhereReport) {
    auto c = pair();
    c->place({1200, 800}); // over no window
    EXPECT_EQ(handle({{"t", "peek"}}),
              (std::vector<QJsonObject>{
                  {{"t", "peek"}, {"app", ""}, {"title", ""}, {"x", 1200}, {"y", 800}}}));
    c->place({400, 300});
    EXPECT_EQ(handle({{"t", "peek"}}),
              (std::vector<QJsonObject>{
                  {{"t", "peek"}, {"app", "Notes"}, {"title", "메모"}, {"x", 400}, {"y", 300}}}));
    // Peeking sets no target.
    EXPECT_EQ(handle({{"t", "where"}}), (std::vector<QJsonObject>{{{"t", "where"}, {"app", ""}}}));
}

TEST_F(RemoteMessages, ASecondAuthIsIgnoredAndARemovedCursorEndsThePairing) {
    pair();
    EXPECT_TRUE(handle({{"t", "auth"}, {"token", remote->token()}}).empty());
    EXPECT_EQ(hub.cursors().count("remote-2"), 0u);

    hub.remove("remote-1"); // the user removed the phone's cursor
    const int before = changes;
    EXPECT_EQ(handle({{"t", "move"}, {"dx", 1}}), (std::vector<QJsonObject>{{{"t", "denied"}}}));
    EXPECT_TRUE(remote->clients().empty());
    EXPECT_EQ(changes, before + 1);
}

TEST_F(RemoteMessages, AStaleClientMayPairAgainUnderANewNumber) {
    pair();
    hub.remove("remote-1");
    pair();
    EXPECT_EQ(phone->cursorID, QString("remote-2"));
    EXPECT_TRUE(hub.find("remote-2"));
}

TEST_F(RemoteMessages, DisplayMovesToTheNextDisplay) {
    desk.addDisplay({.id = 2, .bounds = {1440, 0, 1920, 1080}});
    Screens::invalidateDisplays();
    auto c = pair();
    c->place({400, 300});
    handle({{"t", "display"}});
    EXPECT_GE(c->pos().x, 1440);
}

} // namespace
