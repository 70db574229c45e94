#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/Config.h"
#include "engine/KeyFile.h"
#include "platform/Installed.h"
#include "platform/WindowList.h"
#include "remote/AgentDeskFixture.h"
#include "remote/AgentServer.h"
#include "support/TempDir.h"

using namespace lark;
using namespace lark::test;

namespace {

// Runs the event loop (the server lives on this thread) until `done` or `seconds` of real
// time have passed.
template <typename F> bool pumpUntil(F done, double seconds = 5.0) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Exchange {
    QByteArray reply;
    bool closed = false;
};

class AgentServerTest : public AgentDeskTest {
protected:
    AgentServerTest() : server(desk, 0) {
        server.start();
        EXPECT_TRUE(server.listening());
        role = makeRole("auto-a", "AI 1", AutoRole::Rank::lead);
        desk.configure({role});
    }

    QString key() const { return server.token(); }
    QByteArray withKey(QByteArray request) const {
        return request.replace("%KEY%", key().toLatin1());
    }

    // Sends the request in pieces of `piece` bytes (0: whole), letting the server run
    // between them, then gathers the reply until the server closes the connection.
    Exchange exchange(const QByteArray& request, qsizetype piece = 0, double wait = 5.0) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        if (!pumpUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }))
            return {};
        const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(request.size(), 1);
        Exchange out;
        for (qsizetype at = 0; at < request.size(); at += step) {
            client.write(request.mid(at, step));
            pumpUntil([&] { return client.bytesToWrite() == 0; });
            QCoreApplication::processEvents();
            out.reply += client.readAll();
        }
        out.closed = pumpUntil(
            [&] {
                out.reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            wait);
        out.reply += client.readAll();
        return out;
    }

    // Runs curl against the server; its output with the reply head (-i).
    QByteArray curl(const QStringList& args) {
        QProcess p;
        p.start("curl", QStringList{"-s", "-i", "--max-time", "10"} + args);
        pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 15);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return p.readAllStandardOutput();
    }
    QString url(const char* path) const {
        return QString("http://127.0.0.1:%1%2").arg(server.port()).arg(path);
    }

    static int status(const QByteArray& reply) {
        if (!reply.startsWith("HTTP/1.1 ")) return 0;
        return reply.mid(9, 3).toInt();
    }
    static QJsonObject body(const QByteArray& reply) {
        const qsizetype at = reply.indexOf("\r\n\r\n");
        return at < 0 ? QJsonObject() : json(reply.mid(at + 4));
    }

    AgentServer server;
    AutoRole role;
};

QByteArray actRequest(const QByteArray& json, const QByteArray& extraHeaders = {}) {
    return "POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %KEY%\r\n" +
           extraHeaders + "Content-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

// A request to /v1/act of exactly `total` bytes, its body padded with spaces.
QByteArray actOfSize(qsizetype total, const QString& key) {
    const QByteArray start = R"({"cursor":"nobody")";
    for (qsizetype bodyLen = total; bodyLen > 0; --bodyLen) {
        const QByteArray body = start + QByteArray(bodyLen - start.size() - 1, ' ') + "}";
        QByteArray r = actRequest(body);
        r.replace("%KEY%", key.toLatin1());
        if (r.size() == total) return r;
    }
    return {};
}

// A blocking client connection of our own, so the test decides when each byte goes and can
// look at what arrived while the server is still inside its own code. -1 on failure.
int rawConnect(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A blocking read on `fd` fails after `seconds` rather than waiting for ever.
void giveUpAfter(int fd, int seconds) {
    const timeval limit{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

bool sendAll(int fd, const QByteArray& bytes) {
    return ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) ==
           bytes.size();
}

// Sends `request` on a connection of another thread (the server runs on this one) and reads
// its reply until the server closes it; empty when it could not be sent.
QByteArray replyTo(int fd, const QByteArray& request) {
    QByteArray reply;
    char buf[4096];
    if (sendAll(fd, request))
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, n);
    return reply;
}

// Whether bytes wait on `fd` within `ms`, without taking them.
bool arrives(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

// Reads `fd` until the server closes (or drops) it, letting the server run meanwhile.
QByteArray readToClose(int fd) {
    QByteArray out;
    pumpUntil([&] {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) out.append(buf, n);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    });
    return out;
}

} // namespace

TEST_F(AgentServerTest, RawRequestsAgainstTheListener) {
    const QByteArray get = "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n";
    struct Row {
        const char* name;
        QByteArray request;
        qsizetype piece; // bytes per write; 0: all at once
        int code;        // 0: closed without a reply
        const char* why; // empty: an "ok" reply
    };
    const Row rows[] = {
        {"right key", get + "\r\n", 0, 200, ""},
        {"Origin in any case", get + "oRiGiN: http://example.com\r\n\r\n", 0, 401, "unauthorized"},
        {"empty Origin", get + "Origin:\r\n\r\n", 0, 401, "unauthorized"},
        {"lower-case scheme", "GET /v1/cursors HTTP/1.1\r\nAuthorization: bearer %KEY%\r\n\r\n", 0,
         401, "unauthorized"},
        {"31-character key",
         "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer " + key().left(31).toLatin1() +
             "\r\n\r\n",
         0, 401, "unauthorized"},
        {"33-character key", "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY%0\r\n\r\n", 0,
         401, "unauthorized"},
        {"blanks after the key",
         "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY% \t \r\n\r\n", 0, 200, ""},
        {"no headers", "GET /v1/cursors HTTP/1.1\r\n\r\n", 0, 401, "unauthorized"},
        // A head that reads two ways is refused at once, whatever it carries.
        {"two keys, the right one last",
         "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer 0\r\nauthorization: Bearer "
         "%KEY%\r\n\r\n",
         0, 400, "badRequest"},
        {"two keys, the right one first",
         "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\nAuthorization: Bearer "
         "0\r\n\r\n",
         0, 400, "badRequest"},
        {"a blank before the colon of Origin", get + "Origin : http://example.com\r\n\r\n", 0, 400,
         "badRequest"},
        {"a folded line", get + "X-A: 1\r\n Origin: http://example.com\r\n\r\n", 0, 400,
         "badRequest"},
        {"head in bare LF", "GET /v1/cursors HTTP/1.1\nAuthorization: Bearer %KEY%\n\n", 0, 400,
         "badRequest"},
        {"head not UTF-8", get + "X: \xff\r\n\r\n", 0, 400, "badRequest"},
        {"half a head not UTF-8, no blank line yet", get + "X: \xc3\x28\r\n", 0, 400, "badRequest"},
        {"method in lower case", "get /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n",
         0, 404, "notFound"},
        {"query string", "GET /v1/cursors?all=1 HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n", 0,
         404, "notFound"},
        {"displays", "GET /v1/displays HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n", 0, 200,
         ""},
        {"act without Content-Length",
         "POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n{\"cursor\":\"AI 1\"}", 0,
         400, "badJSON"},
        {"act with an array", actRequest("[1]"), 0, 400, "badJSON"},
        {"act with broken JSON", actRequest("{\"cursor\":"), 0, 400, "badJSON"},
        {"blank before the colon of Content-Length",
         "POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\nContent-Length : 2\r\n\r\n{}", 0,
         400, "badRequest"},
        {"two lengths",
         "POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\nContent-Length: 2\r\n"
         "content-length: 30\r\n\r\n{}",
         0, 400, "badRequest"},
        {"bytes past Content-Length ignored", actRequest(R"({"cursor":"nobody"})") + "]]]garbage",
         0, 404, "unknownCursor"},
        {"split in many pieces", actRequest(R"({"cursor":"AI 1","t":"peek"})"), 7, 200, ""},
        {"one byte at a time", actRequest(R"({"cursor":"AI 1","t":"peek"})"), 1, 200, ""},
        {"negative Content-Length",
         "POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\nContent-Length: -5\r\n\r\n", 0, 0,
         ""},
        {"Content-Length past 64 bits",
         "POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\nContent-Length: "
         "99999999999999999999999\r\n\r\n",
         0, 0, ""},
        {"65,536 bytes", actOfSize(65536, key()), 0, 404, "unknownCursor"},
        {"65,537 bytes", actOfSize(65537, key()), 0, 0, ""},
        {"65,536 bytes in pieces", actOfSize(65536, key()), 4096, 404, "unknownCursor"},
        {"65,537 bytes with no blank line", "GET /" + QByteArray(65537 - 5, 'a'), 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Exchange got = exchange(withKey(row.request), row.piece);
        // Answered or not, the server closes the connection at once: the virtual clock
        // never moved, so no deadline did it.
        EXPECT_TRUE(got.closed);
        EXPECT_EQ(status(got.reply), row.code) << got.reply.left(200).constData();
        if (row.code == 0) {
            EXPECT_TRUE(got.reply.isEmpty());
            continue;
        }
        EXPECT_TRUE(got.reply.contains("\r\nConnection: close\r\n"));
        const QJsonObject b = body(got.reply);
        EXPECT_EQ(b["ok"], QString(row.why).isEmpty());
        if (!QString(row.why).isEmpty()) {
            EXPECT_EQ(b["why"], row.why);
        }
    }
    EXPECT_EQ(server.openConnections(), 0u);
}

TEST_F(AgentServerTest, ReplyBytesAreExactAndTheConnectionClosesAfterThem) {
    const Exchange got =
        exchange(withKey("GET /nowhere HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n"));
    const QByteArray body =
        QStringLiteral(R"({"ok":false,"why":"notFound","message":"없는 주소"})").toUtf8();
    EXPECT_EQ(got.reply, "HTTP/1.1 404 Error\r\nContent-Type: application/json; charset=utf-8\r\n"
                         "Content-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             body);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(AgentServer::replyBytes(200, "{}"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
              "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_TRUE(AgentServer::replyBytes(403, "{}").startsWith("HTTP/1.1 403 Error\r\n"));
}

TEST_F(AgentServerTest, CurlSeesTheRoutesAndTheRefusals) {
    const QString auth = "Authorization: Bearer " + key();
    QByteArray r = curl({"-H", auth, url("/v1/cursors")});
    EXPECT_EQ(status(r), 200) << r.constData();
    EXPECT_TRUE(r.contains("Connection: close"));
    QJsonObject b = body(r);
    EXPECT_EQ(b["paused"], false);
    ASSERT_EQ(b["cursors"].toArray().size(), 1);
    EXPECT_EQ(b["cursors"].toArray()[0].toObject()["name"], "AI 1");

    sim.setDisplays(
        {{1, {0, 0, 1440, 900}, "DISP-A", "Main"}, {2, {1440, -200, 1920, 1080}, "DISP-B", ""}});
    Screens::invalidateDisplays();
    r = curl({"-H", auth, url("/v1/displays")});
    ASSERT_EQ(status(r), 200) << r.constData();
    const QJsonArray displays = body(r)["displays"].toArray();
    ASSERT_EQ(displays.size(), 2);
    EXPECT_EQ(displays[1].toObject(), (QJsonObject{{"uuid", "DISP-B"},
                                                   {"name", QStringLiteral("모니터")},
                                                   {"x", 1440},
                                                   {"y", -200},
                                                   {"w", 1920},
                                                   {"h", 1080}}));

    EXPECT_EQ(status(curl({"-H", auth, "-H", "Origin: http://evil.example", url("/v1/cursors")})),
              401);
    EXPECT_EQ(status(curl({"-H", "Authorization: bearer " + key(), url("/v1/cursors")})), 401);
    EXPECT_EQ(status(curl({url("/v1/cursors")})), 401);
    EXPECT_EQ(status(curl({"-H", auth, "-X", "PUT", url("/v1/cursors")})), 404);
    r = curl({"-H", auth, "-H", "Content-Type: application/json", "--data", "[]", url("/v1/act")});
    EXPECT_EQ(status(r), 400);
    EXPECT_EQ(body(r)["message"], QStringLiteral("JSON 아님"));
    r = curl({"-H", auth, "--data", R"({"cursor":"AI 1","t":"peek"})", url("/v1/act")});
    EXPECT_EQ(status(r), 200) << r.constData();
    EXPECT_EQ(body(r)["ok"], true);
}

TEST_F(AgentServerTest, ToThenClickOverHttpReachesTheWindowAndLeavesThePointer) {
    const Point pointer = sim.realPointer();
    int changes = 0;
    desk.onChange = [&] { ++changes; };
    const QString auth = "Authorization: Bearer " + key();
    QByteArray r = curl(
        {"-H", auth, "--data", R"({"cursor":"AI 1","t":"to","x":300,"y":250})", url("/v1/act")});
    ASSERT_EQ(status(r), 200) << r.constData();
    EXPECT_EQ(
        body(r),
        (QJsonObject{{"ok", true}, {"x", 300}, {"y", 250}, {"app", "Mail"}, {"title", "Inbox"}}));
    sim.clearInboxes();
    r = curl({"-H", auth, "--data", R"({"cursor":"auto-a","t":"click"})", url("/v1/act")});
    ASSERT_EQ(status(r), 200) << r.constData();
    EXPECT_EQ(body(r)["app"], "Mail");

    // The move's hover had not gone yet (it follows the reply): it goes just before the press.
    const auto got = sim.inbox(kMailPid);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, platform::EventType::mouseMoved);
    EXPECT_EQ(got[1].type, platform::EventType::leftMouseDown);
    EXPECT_EQ(got[2].type, platform::EventType::leftMouseUp);
    for (const auto& e : got) {
        EXPECT_EQ(e.field(platform::field::sourceUserData), Injector::kEventTag);
        EXPECT_EQ(e.field(platform::field::windowUnderPointer), kMailWid);
        EXPECT_EQ(e.location, (Point{300, 250}));
    }
    EXPECT_EQ(sim.realPointer(), pointer);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(desk.events().back().text, QStringLiteral("클릭 Mail"));
}

// The desktop's list, noting in order each look-ahead's start and end and each look-up.
class NotingList final : public platform::WindowList {
public:
    NotingList() : inner_(platform::windowList()) { previous_ = Installed::set(this); }
    ~NotingList() override { Installed::set(previous_); }
    std::optional<std::vector<platform::WindowInfo>> onScreenWindows() const override {
        notes.push_back("look");
        return inner_.onScreenWindows();
    }
    std::optional<std::vector<platform::WindowInfo>> windowIncluding(uint32_t n) const override {
        notes.push_back("look");
        return inner_.windowIncluding(n);
    }
    platform::Reach reach(bool windowSeen) const override { return inner_.reach(windowSeen); }
    void beginLookAhead() override { notes.push_back("begin"); }
    void endLookAhead() override { notes.push_back("end"); }
    mutable QStringList notes;

private:
    using Installed = platform::Installed<platform::WindowList>;
    platform::WindowList& inner_;
    platform::WindowList* previous_ = nullptr;
};

// An action's look-ups take the round trip started when its request came in, and only an
// action that looks at what lies under its cursor reads the window list at all: typing goes to
// the window chosen before. Nobody without the key sets the window server to work.
TEST_F(AgentServerTest, AnActionLooksAheadAndReadsTheWindowListOnlyWhenItNeedsIt) {
    // A click chooses Mail as the cursor's window first.
    ASSERT_EQ(
        status(
            exchange(withKey(actRequest(R"({"cursor":"AI 1","t":"to","x":300,"y":250})"))).reply),
        200);
    ASSERT_EQ(status(exchange(withKey(actRequest(R"({"cursor":"AI 1","t":"click"})"))).reply), 200);
    NotingList list;
    struct Row {
        const char* what;
        QByteArray request;
        int status;
        QStringList notes;
    };
    const Row rows[] = {
        {"a move",
         withKey(actRequest(R"({"cursor":"AI 1","t":"to","x":320,"y":260})")),
         200,
         {"begin", "look", "end"}},
        {"a look",
         withKey(actRequest(R"({"cursor":"AI 1","t":"peek"})")),
         200,
         {"begin", "look", "end"}},
        {"a scroll",
         withKey(actRequest(R"({"cursor":"AI 1","t":"scroll","dy":-3})")),
         200,
         {"begin", "look", "end"}},
        {"text",
         withKey(actRequest(R"({"cursor":"AI 1","t":"text","s":"hi"})")),
         200,
         {"begin", "end"}},
        {"a key",
         withKey(actRequest(R"({"cursor":"AI 1","t":"key","k":"enter"})")),
         200,
         {"begin", "end"}},
        {"a shortcut",
         withKey(actRequest(R"({"cursor":"AI 1","t":"shortcut","k":"c"})")),
         200,
         {"begin", "end"}},
        {"an unknown cursor",
         withKey(actRequest(R"({"cursor":"nobody","t":"to","x":1,"y":1})")),
         404,
         {"begin", "end"}},
        {"the cursor list",
         withKey("GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n"),
         200,
         {}},
        {"a move without the key",
         actRequest(R"({"cursor":"AI 1","t":"to","x":1,"y":1})").replace("%KEY%", "wrong"),
         401,
         {}},
    };
    // Sent whole with its connection, the request is there when the connection is taken; sent
    // in pieces afterwards, it is whole only at its last piece.
    for (const bool whole : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            SCOPED_TRACE(whole ? "sent whole with its connection" : "sent in pieces");
            list.notes.clear();
            QByteArray reply;
            if (whole) {
                const int fd = rawConnect(server.port());
                ASSERT_GE(fd, 0);
                ASSERT_TRUE(sendAll(fd, row.request));
                reply = readToClose(fd);
                ::close(fd);
            } else {
                reply = exchange(row.request, 7).reply;
            }
            EXPECT_EQ(status(reply), row.status) << reply.constData();
            EXPECT_EQ(list.notes, row.notes);
        }
    }
}

// The agent has its answer before the program turns to what the action set off (the views,
// the overlay's window, the hover), and the answer already holds: the next request finds the
// cursor where the reply said, before any of that has run.
TEST_F(AgentServerTest, TheReplyLeavesBeforeTheViewsAreToldAndTheNextRequestSeesItsPlace) {
    int fd = -1;
    int told = 0;
    bool replyWasOut = false;
    desk.onChange = [&] {
        // The loop cannot turn while this runs: a reply left for it would not come.
        if (++told == 1) replyWasOut = arrives(fd, 2000);
    };
    fd = rawConnect(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, withKey(actRequest(R"({"cursor":"AI 1","t":"to","x":300,"y":250})"))));
    const QByteArray moved = readToClose(fd);
    ::close(fd);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(replyWasOut) << "the views were told before the agent had its answer";
    ASSERT_EQ(status(moved), 200) << moved.constData();
    EXPECT_EQ(body(moved)["x"], 300);
    EXPECT_EQ(body(moved)["app"], "Mail");

    // Nothing of the presentation has run yet (the desktop's queue has not moved).
    const CursorHub::Cursor cursor = hub.find("auto-a");
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(sim.inbox(kMailPid).empty());
    EXPECT_EQ(cursor->overlay().at(), (Point{300, 250}));
    const QByteArray peek = exchange(withKey(actRequest(R"({"cursor":"AI 1","t":"peek"})"))).reply;
    EXPECT_EQ(body(peek)["x"], 300) << peek.constData();
    EXPECT_EQ(body(peek)["y"], 250);
    EXPECT_EQ(body(peek)["app"], "Mail");

    sim.advance(1);
    const auto hovers = sim.inbox(kMailPid);
    ASSERT_EQ(hovers.size(), 1u);
    EXPECT_EQ(hovers[0].type, platform::EventType::mouseMoved);
    EXPECT_EQ(hovers[0].location, (Point{300, 250}));
    EXPECT_EQ(cursor->overlay().window().pos(),
              CursorOverlay::toWindowSystem(cursor->overlay().frame().origin()));
}

// Requests already waiting when the server gets to them are each answered for themselves, in
// the order they came, and the cursor ends where the last one put it.
TEST_F(AgentServerTest, RequestsWaitingTogetherAreAnsweredEachForItselfInTheirOrder) {
    constexpr int kRequests = 12;
    std::vector<int> fds;
    for (int i = 0; i < kRequests; ++i) {
        const int fd = rawConnect(server.port());
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        const QByteArray to = QStringLiteral(R"({"cursor":"AI 1","t":"to","x":%1,"y":300})")
                                  .arg(200 + 10 * i)
                                  .toUtf8();
        ASSERT_TRUE(sendAll(fd, withKey(actRequest(to))));
    }
    for (int i = 0; i < kRequests; ++i) {
        const QByteArray r = readToClose(fds[size_t(i)]);
        ::close(fds[size_t(i)]);
        ASSERT_EQ(status(r), 200) << i << ": " << r.constData();
        EXPECT_EQ(body(r)["x"], 200 + 10 * i) << i;
    }
    const CursorHub::Cursor cursor = hub.find("auto-a");
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->pos(), (Point{200 + 10 * (kRequests - 1), 300}));
    EXPECT_EQ(server.openConnections(), 0u);
}

// Agents that connect again the moment they have their answer keep the system's queue of
// waiting connections full. A connection accepted before its request came is still answered
// as soon as the request is there, not once the others stop.
TEST_F(AgentServerTest, ARequestThatCameAfterItsConnectionIsAnsweredWhileOthersKeepConnecting) {
    const quint16 port = server.port();
    const QByteArray move = withKey(actRequest(R"({"cursor":"AI 1","t":"to","x":300,"y":250})"));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, unanswered{0}, finished{0};
    std::vector<std::thread> others;
    for (int i = 0; i < 16; ++i)
        others.emplace_back([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (!stop && std::chrono::steady_clock::now() < until) {
                const int fd = rawConnect(port);
                if (fd < 0) continue;
                giveUpAfter(fd, 10);
                const QByteArray reply = replyTo(fd, move);
                ::close(fd);
                ++(reply.startsWith("HTTP/1.1 200 OK\r\n") ? answered : unanswered);
            }
            ++finished;
        });
    // Its connection is accepted amid the others, its request comes later.
    std::atomic<double> tookMs{-1};
    std::atomic<bool> late{false};
    std::thread latecomer([&] {
        while (answered < 200 && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int fd = rawConnect(port);
        if (fd < 0) return;
        giveUpAfter(fd, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        const QByteArray reply = replyTo(fd, move);
        ::close(fd);
        tookMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        late = reply.startsWith("HTTP/1.1 200 OK\r\n");
        stop = true;
    });
    pumpUntil([&] { return stop.load(); }, 12);
    stop = true;
    // The others' last requests are answered too before they are joined.
    pumpUntil([&] { return finished == int(others.size()); }, 12);
    latecomer.join();
    for (auto& t : others)
        t.join();
    pumpUntil([&] { return server.openConnections() == 0; });
    EXPECT_TRUE(late) << "the latecomer had no answer";
    EXPECT_LT(tookMs, 1000) << "answered after " << tookMs << " ms, " << answered
                            << " others answered in all";
    EXPECT_GT(answered, 200);
    EXPECT_EQ(unanswered, 0);
}

TEST_F(AgentServerTest, AnIdleOrUnreadableConnectionIsDroppedAfterTenVirtualSeconds) {
    for (const QByteArray& sent : {QByteArray(), QByteArray("GET /v1/cursors HTTP/1.1\r\nX: y\r\n"),
                                   QByteArray("GET\r\n\r\n")}) {
        SCOPED_TRACE(sent.constData());
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 1; }));
        client.write(sent);
        pumpUntil([&] { return client.bytesToWrite() == 0; });
        pumpUntil([] { return false; }, 0.1);
        sim.advance(9.9);
        pumpUntil([] { return false; }, 0.1);
        EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
        sim.advance(0.1);
        EXPECT_TRUE(pumpUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_TRUE(client.readAll().isEmpty());
        EXPECT_EQ(server.openConnections(), 0u);
    }
}

// Part of a request sent with the connection is read at once like a whole one, and what is
// still missing gets the same deadline as a peer that sent nothing yet.
TEST_F(AgentServerTest, APartRequestSentWithItsConnectionStillMeetsTheDeadline) {
    const int fd = rawConnect(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, withKey("POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n")));
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 1; }));
    pumpUntil([] { return false; }, 0.1);
    sim.advance(9.9);
    pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(server.openConnections(), 1u);
    EXPECT_FALSE(arrives(fd, 0));
    sim.advance(0.1);
    EXPECT_TRUE(readToClose(fd).isEmpty());
    ::close(fd);
    EXPECT_EQ(server.openConnections(), 0u);
}

TEST_F(AgentServerTest, APeerThatLeavesMidRequestIsForgottenAtOnce) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 1; }));
    client.write(withKey("POST /v1/act HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n"));
    pumpUntil([&] { return client.bytesToWrite() == 0; });
    client.disconnectFromHost();
    EXPECT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
    EXPECT_FALSE(server.lastClientAt());
}

TEST_F(AgentServerTest, LastClientAtMovesOnlyWithTheRightKey) {
    EXPECT_FALSE(server.lastClientAt());
    exchange("GET /nowhere HTTP/1.1\r\nAuthorization: Bearer 0\r\n\r\n");
    EXPECT_FALSE(server.lastClientAt());
    sim.advance(3);
    const double at = platform::clock().now();
    EXPECT_EQ(
        status(exchange(withKey("GET /nowhere HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\n\r\n"))
                   .reply),
        404);
    EXPECT_EQ(server.lastClientAt(), at);
    sim.advance(5);
    exchange(
        withKey("GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %KEY%\r\nOrigin: x\r\n\r\n"));
    EXPECT_EQ(server.lastClientAt(), at);
}

TEST_F(AgentServerTest, RenewedKeyReplacesTheOldOneOnlyWhenStored) {
    const QString path = Config::dir() + "/agent-token";
    const QString old = key();
    EXPECT_EQ(test::readAll(path), old.toLatin1());
    EXPECT_EQ(test::fileMode(path), 0600u);
    const QByteArray ask = "GET /v1/cursors HTTP/1.1\r\nAuthorization: Bearer %1\r\n\r\n";
    auto with = [&](const QString& k) { return QString(ask).arg(k).toLatin1(); };

    ASSERT_TRUE(server.renewToken());
    const QString fresh = key();
    EXPECT_NE(fresh, old);
    EXPECT_EQ(test::readAll(path), fresh.toLatin1());
    EXPECT_EQ(status(exchange(with(old)).reply), 401);
    EXPECT_EQ(status(exchange(with(fresh)).reply), 200);

    // A key that cannot be stored is never put in force: the agent could not read it.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_FALSE(server.renewToken());
    EXPECT_EQ(key(), fresh);
    EXPECT_EQ(status(exchange(with(fresh)).reply), 200);
    QDir().rmdir(path);

    // At start a stored key is used as it is; anything else is replaced by a fresh one.
    ASSERT_TRUE(test::writeAll(path, "0123456789abcdef0123456789abcdef\n"));
    ::chmod(QFile::encodeName(path).constData(), 0600);
    EXPECT_EQ(AgentServer::loadToken(path), "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(test::writeAll(path, "0123456789ABCDEF0123456789ABCDEF"));
    const QString made = AgentServer::loadToken(path);
    EXPECT_TRUE(KeyFile::wellFormed(made));
    EXPECT_EQ(test::readAll(path), made.toLatin1());
}

TEST_F(AgentServerTest, AThousandIdleConnectionsLeaveRoomForARealRequest) {
    // Descriptors for this process's own thousand client ends and the server's capped
    // share, and little more: a server that kept every idle peer would run out.
    const auto open = QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit tight = original;
    tight.rlim_cur = open.size() + 1000 + AgentServer::kMaxConnections + 48;
    ASSERT_LE(tight.rlim_cur, original.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    struct Restore {
        rlimit lim;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &lim); }
    } restore{original};

    std::vector<int> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 1000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0) << "descriptor " << i;
        fds.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (i % 50 == 49) QCoreApplication::processEvents(); // let the server accept
    }
    pumpUntil([] { return false; }, 0.5);
    EXPECT_LE(server.openConnections(), AgentServer::kMaxConnections);
    EXPECT_GE(server.openConnections(), AgentServer::kMaxConnections / 2);

    const QByteArray r = curl({"-H", "Authorization: Bearer " + key(), url("/v1/cursors")});
    EXPECT_EQ(status(r), 200) << r.constData();
    EXPECT_LE(server.openConnections(), AgentServer::kMaxConnections);
    for (int fd : fds)
        ::close(fd);
    EXPECT_TRUE(pumpUntil([&] { return server.openConnections() == 0; }));
}

TEST_F(AgentServerTest, AClientWithoutTheKeyCannotEvictAnAgentWhoseBodyIsOnTheWay) {
    // The agent sends its head, with the key, and its body a moment later.
    const QByteArray payload = R"({"cursor":"nobody","t":"where"})";
    QByteArray head = actRequest(payload);
    head.replace("%KEY%", key().toLatin1());
    head.chop(payload.size());
    QTcpSocket agent;
    agent.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(pumpUntil([&] { return agent.state() == QAbstractSocket::ConnectedState; }));
    agent.write(head);
    ASSERT_TRUE(pumpUntil([&] { return server.openConnections() == 1; }));
    pumpUntil([] { return false; }, 0.2);

    // Meanwhile others, without the key, fill every place and keep coming.
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (size_t i = 0; i < AgentServer::kMaxConnections + 40; ++i) {
        others.push_back(std::make_unique<QTcpSocket>());
        others.back()->connectToHost(QHostAddress::LocalHost, server.port());
        others.back()->write(i % 2 ? "POST /v1/act HTTP/1.1\r\n"
                                   : "POST /v1/act HTTP/1.1\r\nContent-Length: 9\r\n\r\n{");
        if (i % 20 == 19) pumpUntil([] { return false; }, 0.05);
    }
    pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(server.openConnections(), AgentServer::kMaxConnections);

    agent.write(payload);
    QByteArray reply;
    EXPECT_TRUE(pumpUntil([&] {
        reply += agent.readAll();
        return agent.state() == QAbstractSocket::UnconnectedState;
    }));
    reply += agent.readAll();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 ")) << reply.constData();
    EXPECT_EQ(body(reply).value("why").toString(), "unknownCursor") << reply.constData();
}

TEST_F(AgentServerTest, APortInUseIsReportedAndAStartedServerStartsOnce) {
    server.start(); // a second start changes nothing
    EXPECT_TRUE(server.listening());
    AgentServer second(desk, server.port());
    second.start();
    EXPECT_FALSE(second.listening());
    ASSERT_TRUE(second.error().has_value());
    EXPECT_FALSE(second.error()->isEmpty());
}

TEST(AgentServerLimits, TheDescriptorLimitIsRaisedToTheHardLimit) {
    rlimit lim{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlimit original = lim;
    if (lim.rlim_max > 64) {
        lim.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    EXPECT_EQ(AgentServer::raiseDescriptorLimit(), original.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

// On the fixed port, run by CTest under a resource lock (tests/e2e) so that no two runs
// bind it at once; skipped when run without that lock.
TEST_F(AgentDeskTest, AgentServerAnswersOnItsOwnPortOnTheLoopbackOnly) {
    if (qgetenv("LARK_AGENT_REAL_PORT") != "1") GTEST_SKIP() << "needs the port-58310 lock";
    AgentServer server(desk);
    server.start();
    ASSERT_TRUE(server.listening()) << server.error().value_or("").toStdString();
    EXPECT_EQ(server.port(), 58310);

    QProcess p;
    p.start("curl",
            {"-s", "-i", "--max-time", "10", "-H", "Authorization: Bearer " + server.token(),
             "http://127.0.0.1:58310/v1/cursors"});
    pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 15);
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("HTTP/1.1 200 OK\r\n"));

    // Bound to 127.0.0.1 alone: the IPv6 loopback finds nobody there.
    QTcpSocket v6;
    v6.connectToHost(QHostAddress::LocalHostIPv6, 58310);
    pumpUntil([&] { return v6.state() == QAbstractSocket::UnconnectedState; });
    EXPECT_NE(v6.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.openConnections(), 0u);
}
