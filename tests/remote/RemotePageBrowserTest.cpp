// The served page in a real browser: headless Chromium, driven through its DevTools
// protocol as a phone would drive it with fingers, talking to the real servers.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSocket>

#include "engine/typing/KeyCodes.h"
#include "RemoteTestSupport.h"

using namespace lark;
using platform::EventType;

namespace {

constexpr int32_t kNotes = 300;

class RemotePageBrowser : public test::RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        desk.addDisplay({.id = 2, .bounds = {1440, 0, 1920, 1080}});
        Screens::invalidateDisplays();
        desk.addProcess(kNotes, "Notes");
        desk.addWindow(kNotes, {.wid = 77, .bounds = {0, 0, 1440, 900}, .title = "메모"});
        desk.setFrontmost(kNotes);
    }
    void TearDown() override {
        devtools.close();
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished(5000);
        }
        RemoteFixture::TearDown();
    }

    // Starts Chromium and attaches to its page. False with a reason when it cannot start.
    bool launch(QString& why) {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (chromium.isEmpty()) {
            why = "chromium is not installed";
            return false;
        }
        browser.start(chromium,
                      {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                       "--no-default-browser-check", "--remote-debugging-address=127.0.0.1",
                       "--remote-debugging-port=0", "--remote-allow-origins=*",
                       "--user-data-dir=" + profile.path(), "about:blank"});
        const QString portFile = profile.filePath("DevToolsActivePort");
        if (!pump([&] { return QFile::exists(portFile) && QFile(portFile).size() > 0; }, 30000)) {
            why = "chromium did not open its DevTools port";
            return false;
        }
        QFile f(portFile);
        f.open(QIODevice::ReadOnly);
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        devtools.open(
            QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(lines.value(0), lines.value(1))));
        QObject::connect(&devtools, &QWebSocket::textMessageReceived, [this](const QString& t) {
            const QJsonObject m = QJsonDocument::fromJson(t.toUtf8()).object();
            if (m.contains("id")) answers[m.value("id").toInt()] = m;
        });
        if (!pump([&] { return devtools.state() == QAbstractSocket::ConnectedState; })) {
            why = "the DevTools socket did not open";
            return false;
        }
        QString page;
        for (const auto& t : call("Target.getTargets").value("targetInfos").toArray())
            if (t.toObject().value("type") == "page")
                page = t.toObject().value("targetId").toString();
        session = call("Target.attachToTarget", {{"targetId", page}, {"flatten", true}})
                      .value("sessionId")
                      .toString();
        if (session.isEmpty()) {
            why = "no page to attach to";
            return false;
        }
        return true;
    }

    // One DevTools command, answered; its result.
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        const int id = ++lastId;
        QJsonObject m{{"id", id}, {"method", method}, {"params", params}};
        if (!session.isEmpty()) m["sessionId"] = session;
        devtools.sendTextMessage(
            QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
        if (!pump([&] { return answers.count(id) > 0; }, 15000)) {
            ADD_FAILURE() << "no answer to " << method.toStdString();
            return {};
        }
        const QJsonObject answer = answers[id];
        EXPECT_FALSE(answer.contains("error"))
            << method.toStdString() << ": "
            << QJsonDocument(answer.value("error").toObject()).toJson().toStdString();
        return answer.value("result").toObject();
    }
    QJsonValue eval(const QString& expression) {
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})
            .value("result")
            .toObject()
            .value("value");
    }
    bool waitFor(const QString& expression, const QJsonValue& expected) {
        return pump([&] { return eval(expression) == expected; }, 15000);
    }
    // A touch event; with `at` (seconds since 1970) it carries that time as when the finger
    // moved, whenever the busy browser gets to it.
    void touch(const char* type, const std::vector<std::pair<double, double>>& points,
               std::optional<double> at = std::nullopt) {
        QJsonArray list;
        int id = 0;
        for (const auto& [x, y] : points)
            list.append(QJsonObject{{"x", x}, {"y", y}, {"id", id++}});
        QJsonObject params{{"type", type}, {"touchPoints", list}};
        if (at) params.insert("timestamp", *at);
        call("Input.dispatchTouchEvent", params);
    }
    // A tap of 50 ms at the time `at`, as a phone's finger makes it; the browser gets the lift
    // `liftLate` ms after the touch (and however long the busy machine adds to that).
    void tapAt(double at, int liftLate = 0) {
        touch("touchStart", {{150, 300}}, at);
        if (liftLate > 0) wait(liftLate);
        touch("touchEnd", {}, at + 0.05);
    }
    void tap(int liftLate = 0) { tapAt(epochSeconds(), liftLate); }
    static double epochSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
    void wait(int ms) {
        pump([] { return false; }, ms);
    }
    // Opens the page on a phone-sized touch screen and waits until it has paired.
    bool openPage() {
        call("Emulation.setDeviceMetricsOverride",
             {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 2}, {"mobile", true}});
        call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
        call("Page.navigate", {{"url", QStringLiteral("http://127.0.0.1:%1/?t=%2")
                                           .arg(remote->pagePort())
                                           .arg(remote->token())}});
        return waitFor("document.getElementById('status').textContent", "연결됨 · 휴대폰");
    }
    // The key presses that reached Notes, Backspace shown as "⌫" and Tab as "⇥".
    QString keysAtNotes() {
        const uint16_t backspace = KeyCodes::named().value("backspace");
        const uint16_t tab = KeyCodes::named().value("tab");
        QString s;
        for (const auto& e : desk.inbox(kNotes)) {
            if (e.type != EventType::keyDown) continue;
            s += e.keyCode() == backspace ? "⌫" : e.keyCode() == tab ? "⇥" : e.unicode;
        }
        return s;
    }
    std::vector<platform::Event> notesEventsOf(EventType type) {
        std::vector<platform::Event> out;
        for (const auto& e : desk.inbox(kNotes))
            if (e.type == type) out.push_back(e);
        return out;
    }
    std::shared_ptr<VCursor> cursor() { return hub.find("remote-1"); }
    int notesEvents(EventType type) {
        int n = 0;
        for (const auto& e : desk.inbox(kNotes))
            if (e.type == type) ++n;
        return n;
    }
    QString typedIntoNotes() {
        QString s;
        for (const auto& e : desk.inbox(kNotes))
            if (e.type == EventType::keyDown) s += e.unicode;
        return s;
    }

    QTemporaryDir profile;
    QProcess browser;
    QWebSocket devtools;
    QString session;
    int lastId = 0;
    std::map<int, QJsonObject> answers;
};

TEST_F(RemotePageBrowser, APhoneBrowserPairsMovesClicksAndTypes) {
    started();
    QString why;
    if (!launch(why)) GTEST_SKIP() << why.toStdString();

    // A phone-sized screen that takes touches.
    call("Emulation.setDeviceMetricsOverride",
         {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 2}, {"mobile", true}});
    call("Emulation.setTouchEmulationEnabled", {{"enabled", true}, {"maxTouchPoints", 5}});
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/?t=%2").arg(remote->pagePort()).arg(remote->token());
    call("Page.navigate", {{"url", url}});

    const QString status = "document.getElementById('status').textContent";
    ASSERT_TRUE(waitFor(status, "연결됨 · 휴대폰")) << eval(status).toString().toStdString();
    ASSERT_TRUE(cursor());
    EXPECT_EQ(remote->pairedCount(), 1);
    // Two displays: the monitor button shows.
    EXPECT_TRUE(waitFor("getComputedStyle(document.getElementById('monitorRow')).display", "flex"));

    // One finger slides right and down across the pad: the cursor follows, with gain.
    const Point before = cursor()->pos();
    touch("touchStart", {{150, 300}});
    for (int i = 1; i <= 6; ++i) {
        touch("touchMove", {{150.0 + 10 * i, 300.0 + 5 * i}});
        pump([] { return false; }, 20);
    }
    touch("touchEnd", {});
    ASSERT_TRUE(pump([&] { return cursor()->pos().x > before.x + 60; }))
        << cursor()->pos().x << " from " << before.x;
    EXPECT_GT(cursor()->pos().y, before.y + 30);
    EXPECT_EQ(notesEvents(EventType::leftMouseDown), 0);

    // A short tap is a left click at the cursor, in the window under it.
    const Point at = cursor()->pos();
    touch("touchStart", {{150, 300}});
    touch("touchEnd", {});
    ASSERT_TRUE(pump([&] { return notesEvents(EventType::leftMouseUp) == 1; }));
    EXPECT_EQ(notesEvents(EventType::leftMouseDown), 1);
    EXPECT_EQ(cursor()->pos(), at);
    EXPECT_TRUE(waitFor("document.getElementById('app').textContent", "→ Notes"));

    // Text typed on the phone goes to the window the cursor clicked into.
    eval("document.getElementById('text').focus()");
    call("Input.insertText", {{"text", "hi"}});
    EXPECT_TRUE(pump([&] { return typedIntoNotes() == "hi"; })) << typedIntoNotes().toStdString();

    const QByteArray png = QByteArray::fromBase64(
        call("Page.captureScreenshot", {{"format", "png"}}).value("data").toString().toLatin1());
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QString keep = qEnvironmentVariable("LARK_PHONE_SCREENSHOT");
    if (!keep.isEmpty()) {
        QDir().mkpath(QFileInfo(keep).absolutePath());
        ASSERT_TRUE(test::writeAll(keep, png));
    }

    // Closing the page ends the pairing and takes the cursor away.
    call("Page.navigate", {{"url", "about:blank"}});
    EXPECT_TRUE(pump([&] { return !cursor(); }));
}

TEST_F(RemotePageBrowser, GesturesOfThePad) {
    started();
    QString why;
    if (!launch(why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(openPage());
    const auto clickStates = [&] {
        std::vector<int64_t> out;
        for (const auto& e : notesEventsOf(EventType::leftMouseDown))
            out.push_back(e.field(platform::field::mouseClickState));
        return out;
    };

    // Two taps 200 ms apart: a single click, then a double click. Their times go with them, so
    // however late the busy browser handles them the page times what the fingers did. That
    // holds too when it gets to a lift only after the hold's time (450 ms) has run out and the
    // page has pressed for a drag already.
    struct Taps {
        const char* label;
        bool lateLift[2];
    };
    for (const Taps& k :
         {Taps{"lifts on time", {false, false}}, Taps{"first lift late", {true, false}},
          Taps{"second lift late", {false, true}}}) {
        SCOPED_TRACE(k.label);
        desk.clearInboxes();
        const double first = epochSeconds();
        for (int i = 0; i < 2; ++i)
            tapAt(first + 0.2 * i, k.lateLift[i] ? 700 : 0);
        ASSERT_TRUE(pump([&] { return notesEventsOf(EventType::leftMouseUp).size() == 2; }));
        EXPECT_EQ(clickStates(), (std::vector<int64_t>{1, 2}));
        wait(500);
    }

    // The page takes touches spread over more than its tap time (260 ms) for something else,
    // as it should: a gesture the busy browser was too slow to make is made again. One made
    // within the time must right-click.
    const auto rightClicks = [&](size_t want, const std::function<void()>& gesture) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            QElapsedTimer made;
            made.start();
            gesture();
            const bool quick = made.elapsed() < 260;
            if (pump([&] { return notesEventsOf(EventType::rightMouseUp).size() == want; },
                     quick ? 5000 : 1500))
                return true;
            if (quick) return false;
        }
        return false;
    };
    // A second finger on an unmoved first one, both lifted at once: a right click.
    ASSERT_TRUE(rightClicks(1, [&] {
        touch("touchStart", {{150, 300}});
        touch("touchStart", {{150, 300}, {220, 300}});
        touch("touchEnd", {});
    }));
    EXPECT_EQ(notesEventsOf(EventType::rightMouseDown).size(), 1u);
    // Both fingers landing together count the same.
    ASSERT_TRUE(rightClicks(2, [&] {
        touch("touchStart", {{150, 300}, {220, 300}});
        touch("touchEnd", {});
    }));

    // Two fingers sliding up scroll; the cursor stays.
    const Point before = cursor()->pos();
    touch("touchStart", {{150, 400}});
    touch("touchStart", {{150, 400}, {220, 400}});
    for (int i = 1; i <= 5; ++i) {
        touch("touchMove", {{150.0, 400.0 - 12 * i}, {220.0, 400.0 - 12 * i}});
        wait(20);
    }
    touch("touchEnd", {});
    EXPECT_TRUE(pump([&] { return !notesEventsOf(EventType::scrollWheel).empty(); }));
    EXPECT_EQ(cursor()->pos(), before);
    EXPECT_EQ(notesEventsOf(EventType::rightMouseDown).size(), 2u);

    // Holding one finger starts a drag, shown by the outline; lifting it ends the drag.
    desk.clearInboxes();
    touch("touchStart", {{150, 300}});
    ASSERT_TRUE(pump([&] { return notesEventsOf(EventType::leftMouseDown).size() == 1; }));
    EXPECT_EQ(eval("document.getElementById('pad').classList.contains('drag')"), true);
    for (int i = 1; i <= 4; ++i) {
        touch("touchMove", {{150.0 + 10 * i, 300.0}});
        wait(20);
    }
    touch("touchEnd", {});
    ASSERT_TRUE(pump([&] { return notesEventsOf(EventType::leftMouseUp).size() == 1; }));
    EXPECT_FALSE(notesEventsOf(EventType::leftMouseDragged).empty());
    EXPECT_GT(cursor()->pos().x, before.x);
    EXPECT_EQ(eval("document.getElementById('pad').classList.contains('drag')"), false);

    // A Hangul syllable being composed is erased and written again at each step; the
    // buttons send their keys.
    desk.clearInboxes();
    eval("document.getElementById('text').focus()");
    for (const char* step : {"ㅎ", "하", "한"}) {
        call("Input.imeSetComposition",
             {{"text", QString::fromUtf8(step)}, {"selectionStart", 1}, {"selectionEnd", 1}});
        wait(50);
    }
    call("Input.insertText", {{"text", "한"}});
    eval("document.querySelector('button[data-key=\"tab\"]').click()");
    EXPECT_TRUE(pump([&] { return keysAtNotes() == "ㅎ⌫하⌫한⇥"; })) << keysAtNotes().toStdString();
}

TEST_F(RemotePageBrowser, AMouseOnThePadMovesWhileHeldAndClicksWithoutMoving) {
    started();
    QString why;
    if (!launch(why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(openPage());
    call("Emulation.setTouchEmulationEnabled", {{"enabled", false}});
    auto mouse = [&](const char* type, double x, double y, int buttons) {
        call("Input.dispatchMouseEvent", {{"type", type},
                                          {"x", x},
                                          {"y", y},
                                          {"button", buttons ? "left" : "none"},
                                          {"buttons", buttons},
                                          {"clickCount", 1}});
    };
    const Point before = cursor()->pos();
    mouse("mousePressed", 150, 300, 1);
    mouse("mouseMoved", 170, 300, 1);
    mouse("mouseReleased", 170, 300, 1);
    ASSERT_TRUE(pump([&] { return cursor()->pos().x == before.x + 30; }))
        << cursor()->pos().x - before.x;
    EXPECT_EQ(notesEvents(EventType::leftMouseDown), 0);
    mouse("mouseMoved", 200, 300, 0); // no button held: no move
    mouse("mousePressed", 200, 300, 1);
    mouse("mouseReleased", 200, 300, 1);
    ASSERT_TRUE(pump([&] { return notesEvents(EventType::leftMouseUp) == 1; }));
    EXPECT_EQ(cursor()->pos().x, before.x + 30);
}

TEST_F(RemotePageBrowser, ADroppedConnectionReconnectsAndAnOverlongFieldEmpties) {
    started();
    QString why;
    if (!launch(why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(cursor());
    const QString status = "document.getElementById('status').textContent";
    remote->drop(*remote->clients().begin()->second);
    EXPECT_TRUE(waitFor(status, "다시 연결하는 중"));
    EXPECT_TRUE(waitFor(status, "연결됨 · 휴대폰"));
    EXPECT_TRUE(hub.find("remote-2"));
    EXPECT_EQ(remote->pairedCount(), 1);

    // More than 200 units in the field: sent, then the field starts again empty.
    tap(); // a target for the text
    ASSERT_TRUE(pump([&] { return notesEvents(EventType::leftMouseUp) == 1; }));
    eval("document.getElementById('text').focus()");
    call("Input.insertText", {{"text", QString(201, QChar('a'))}});
    EXPECT_TRUE(pump([&] { return typedIntoNotes() == QString(201, QChar('a')); }));
    EXPECT_EQ(eval("document.getElementById('text').value"), "");
    call("Input.insertText", {{"text", "b"}});
    EXPECT_TRUE(pump([&] { return typedIntoNotes().endsWith("ab"); }));
}

TEST_F(RemotePageBrowser, ARenewedTokenTellsThePageToScanAgain) {
    started();
    QString why;
    if (!launch(why)) GTEST_SKIP() << why.toStdString();
    call("Page.navigate", {{"url", QStringLiteral("http://127.0.0.1:%1/?t=%2")
                                       .arg(remote->pagePort())
                                       .arg(remote->token())}});
    const QString status = "document.getElementById('status').textContent";
    ASSERT_TRUE(waitFor(status, "연결됨 · 휴대폰"));
    remote->renewToken();
    // The page reconnects with the old token and is refused for good.
    EXPECT_TRUE(waitFor(status, "연결 주소가 바뀌었어요. QR을 다시 찍어 주세요"))
        << eval(status).toString().toStdString();
    EXPECT_FALSE(cursor());
}

} // namespace

TEST_F(RemotePageBrowser, ATapWhereNoWindowCanBeReachedIsNotMadeAndThePhoneSaysWhy) {
    started();
    QString why;
    if (!launch(why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(openPage());
    // Through XWayland, on the second display where the list shows no window. The tap is told
    // apart by the finger's times, whenever the busy browser gets to the lift: before the tap
    // time has run out on its clock, after it, or after the hold's time, when the page has
    // pressed for a drag already.
    desk.setSession(platform::SessionKind::xwayland);
    cursor()->place({2000, 500});
    const QString notice = "document.getElementById('notice')";
    // The text and whether it shows, read at once: the page hides the notice after a while.
    const QString shown = notice + ".textContent + '|' + getComputedStyle(" + notice + ").display";
    struct Lift {
        const char* label;
        int late;
    };
    for (const Lift& k : {Lift{"lift on time", 0}, Lift{"lift after the tap time", 350},
                          Lift{"lift after the hold time", 700}}) {
        SCOPED_TRACE(k.label);
        eval(notice + ".textContent = ''; " + notice + ".style.display = 'none'");
        tap(k.late);
        EXPECT_TRUE(waitFor(shown, Remote::unreachableText(platform::Reach::unseen) + "|block"))
            << eval(shown).toString().toStdString();
        EXPECT_EQ(notesEvents(EventType::leftMouseDown), 0);
    }

    // Over the X11 window the tap is made, and the page shows where it went.
    cursor()->place({400, 300});
    tap();
    EXPECT_TRUE(pump([&] { return notesEvents(EventType::leftMouseUp) == 1; }));
    EXPECT_TRUE(waitFor("document.getElementById('app').textContent", "→ Notes"));
}
