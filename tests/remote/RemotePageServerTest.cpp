// The page server over real loopback sockets: curl for what a browser sees, raw sockets for
// what a slow or hostile peer does. Deadlines run on the virtual clock.
#include <QTcpServer>
#include <QTcpSocket>

#include "remote/RemotePage.h"
#include "RemoteTestSupport.h"

using namespace lark;

namespace {

class RemotePageServer : public test::RemoteFixture {
protected:
    QString base() { return QStringLiteral("http://127.0.0.1:%1").arg(remote->pagePort()); }

    Run curl(QStringList args) {
        args.prepend(QStringLiteral("--max-time"));
        args.insert(1, QStringLiteral("10"));
        args.prepend(QStringLiteral("-sS"));
        args.prepend(QStringLiteral("-i"));
        return run(QStringLiteral("curl"), args);
    }

    // A raw connection to the page server, from `source` (any address of 127/8 is this
    // computer).
    std::unique_ptr<QTcpSocket> connectRaw(const char* source = "127.0.0.1") {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QString::fromLatin1(source)));
        s->connectToHost(QHostAddress::LocalHost, remote->pagePort());
        // A refused connection may be closed before it is ever seen connected.
        pump([&] {
            return s->state() == QAbstractSocket::ConnectedState ||
                   s->state() == QAbstractSocket::UnconnectedState;
        });
        return s;
    }
    bool closed(QTcpSocket& s) { return s.state() == QAbstractSocket::UnconnectedState; }
};

TEST_F(RemotePageServer, CurlGetsThePageWithTheTokenAndTheWebSocketPort) {
    started();
    const auto r = curl({base() + "/?t=" + remote->token()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray head = r.out.left(r.out.indexOf("\r\n\r\n") + 4);
    const QByteArray body = r.out.mid(head.size());
    EXPECT_TRUE(head.startsWith("HTTP/1.1 200 OK\r\n"));
    for (const char* h :
         {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
          "X-Content-Type-Options: nosniff", "Referrer-Policy: no-referrer", "Connection: close"})
        EXPECT_TRUE(head.contains(QByteArray(h) + "\r\n")) << h;
    EXPECT_TRUE(head.contains("Content-Length: " + QByteArray::number(body.size()) + "\r\n"));
    EXPECT_FALSE(body.contains("__TOKEN__"));
    EXPECT_FALSE(body.contains("__WSPORT__"));
    EXPECT_TRUE(body.contains("\"" + remote->token().toLatin1() + "\""));
    EXPECT_TRUE(body.contains("WSPORT = " + QByteArray::number(remote->webSocketPort()) + ";"));
    EXPECT_NE(remote->webSocketPort(), remote->pagePort());
}

TEST_F(RemotePageServer, CurlIsRefusedWithTheNotFoundText) {
    started();
    QString wrong = remote->token();
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    const QByteArray text = RemotePage::notFoundText().toUtf8();
    struct Case {
        const char* name;
        QStringList args;
    };
    const std::vector<Case> cases = {
        {"one wrong digit", {base() + "/?t=" + wrong}},
        {"no token", {base() + "/"}},
        {"POST", {"-X", "POST", base() + "/?t=" + remote->token()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = curl(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("HTTP/1.1 404 Not Found\r\n"));
        EXPECT_TRUE(r.out.contains("Content-Type: text/plain; charset=utf-8\r\n"));
        EXPECT_TRUE(r.out.contains("Connection: close\r\n"));
        EXPECT_TRUE(r.out.endsWith("\r\n\r\n" + text));
    }
    EXPECT_TRUE(text.contains("컴퓨터 트레이"));
}

TEST_F(RemotePageServer, CurlGetsAnEmptyFavicon) {
    started();
    const auto r = curl({base() + "/favicon.ico"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("HTTP/1.1 204 No Content\r\n"));
    EXPECT_TRUE(r.out.contains("Content-Length: 0\r\n"));
    EXPECT_TRUE(r.out.endsWith("Connection: close\r\n\r\n"));
}

TEST_F(RemotePageServer, ARequestSplitOverSegmentsIsServedAndTheConnectionClosed) {
    started();
    auto s = connectRaw();
    const QByteArray request = "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n";
    QByteArray got;
    for (qsizetype i = 0; i < request.size(); i += 7) {
        s->write(request.mid(i, 7));
        s->flush();
        pump([] { return false; }, 20); // the server sees each piece on its own
        got += s->readAll();
    }
    EXPECT_TRUE(pump([&] {
        got += s->readAll();
        return closed(*s);
    }));
    got += s->readAll();
    EXPECT_TRUE(got.startsWith("HTTP/1.1 204 No Content\r\n"));
}

TEST_F(RemotePageServer, AnIdleConnectionIsClosedAtTheDeadline) {
    started();
    auto s = connectRaw();
    s->write("GET / HTTP/1.1\r\n"); // never finished
    pump([] { return false; }, 100);
    desk.advance(Remote::kPageDeadline - 0.5);
    pump([] { return false; }, 100);
    EXPECT_FALSE(closed(*s));
    desk.advance(0.5);
    EXPECT_TRUE(pump([&] { return closed(*s); }));
    EXPECT_TRUE(s->readAll().isEmpty());
}

TEST_F(RemotePageServer, AnOverlongHeadIsClosedWithoutAReply) {
    started();
    auto s = connectRaw();
    s->write("GET / HTTP/1.1\r\nX: " + QByteArray(RemotePageRequest::kMaxBytes, 'a'));
    EXPECT_TRUE(pump([&] { return closed(*s); }));
    EXPECT_TRUE(s->readAll().isEmpty());
}

TEST_F(RemotePageServer, ConnectionsBeyondTheCapAreClosedAndTheServerStillServes) {
    started();
    // One address holds only its share; the others still get in, up to the cap.
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    static_assert(std::size(sources) * Remote::kMaxPagesPerPeer == Remote::kMaxPageConnections);
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (const char* source : sources) {
        for (int i = 0; i < Remote::kMaxPagesPerPeer; ++i)
            idle.push_back(connectRaw(source));
        pump([] { return false; }, 50);
        auto overShare = connectRaw(source);
        EXPECT_TRUE(pump([&] { return closed(*overShare); })) << source;
    }
    // Full: an address without a place takes the oldest of an address holding the most (all
    // hold as many here: the first), and is served.
    auto extra = connectRaw("127.0.0.6");
    EXPECT_TRUE(pump([&] { return closed(*idle.front()); }));
    for (size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(closed(*idle[i])) << i;
    // The address that lost a place holds others: it gets none back while the rest are full.
    auto back = connectRaw("127.0.0.2");
    EXPECT_TRUE(pump([&] { return closed(*back); }));
    extra->write("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray served;
    pump([&] {
        served += extra->readAll();
        return served.startsWith("HTTP/1.1 204");
    });
    EXPECT_TRUE(served.startsWith("HTTP/1.1 204")) << served.constData();
    idle.erase(idle.begin());

    // The idle ones time out, and the slots they held serve again.
    desk.advance(Remote::kPageDeadline);
    EXPECT_TRUE(pump([&] {
        return std::all_of(idle.begin(), idle.end(), [&](const auto& s) { return closed(*s); });
    }));
    const auto r = curl({base() + "/favicon.ico"});
    EXPECT_TRUE(r.out.startsWith("HTTP/1.1 204")) << r.err.toStdString();
}

TEST_F(RemotePageServer, APeerOutsideTheRuleIsClosedBeforeAByte) {
    started();
    std::vector<QHostAddress> judged;
    remote->peerAllowed = [&](const QHostAddress& a) {
        judged.push_back(a);
        return false;
    };
    auto s = connectRaw();
    s->write("GET /favicon.ico HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(pump([&] { return closed(*s); }));
    EXPECT_TRUE(s->readAll().isEmpty());
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_TRUE(judged[0].isLoopback());
}

TEST_F(RemotePageServer, StartsOnceAndSaysSo) {
    started();
    const uint16_t page = remote->pagePort(), ws = remote->webSocketPort();
    ASSERT_NE(page, 0);
    ASSERT_NE(ws, 0);
    remote->start();
    EXPECT_EQ(remote->pagePort(), page);
    EXPECT_EQ(remote->webSocketPort(), ws);
    EXPECT_EQ(logged("휴대폰 서버 페이지 준비"), 1);
    EXPECT_EQ(logged("휴대폰 서버 웹소켓 준비"), 1);
    EXPECT_EQ(remote->error(), std::nullopt);
}

TEST_F(RemotePageServer, NothingListensWhenTheRemoteIsOff) {
    Config off;
    off.remoteEnabled = false;
    started(off);
    EXPECT_EQ(remote->pagePort(), 0);
    EXPECT_EQ(remote->webSocketPort(), 0);
    EXPECT_EQ(remote->error(), std::nullopt);
}

TEST_F(RemotePageServer, ATakenPortIsReportedAndTheOtherServerStillStarts) {
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    remote = std::make_unique<Remote>(
        hub, Config{}, typing, Remote::Listen{QHostAddress::LocalHost, squatter.serverPort(), 0});
    remote->onChange = [this] { ++changes; };
    remote->start();
    ASSERT_TRUE(remote->error());
    EXPECT_TRUE(remote->error()->startsWith("페이지 ")) << remote->error()->toStdString();
    EXPECT_EQ(remote->pagePort(), 0);
    EXPECT_NE(remote->webSocketPort(), 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(logged("휴대폰 서버 페이지 실패 "), 1);
    EXPECT_EQ(logged("휴대폰 서버 웹소켓 준비"), 1);
}

TEST_F(RemotePageServer, APortWithNoRoomAfterItStartsOnlyThePage) {
    Config c;
    c.remotePort = 65535;
    remote = std::make_unique<Remote>(hub, c, typing,
                                      Remote::Listen{QHostAddress::LocalHost, 0, std::nullopt});
    remote->start();
    ASSERT_TRUE(remote->error());
    EXPECT_EQ(remote->webSocketPort(), 0);
    EXPECT_EQ(logged("휴대폰 서버 시작 실패 "), 1);
}

TEST_F(RemotePageServer, TheUrlCarriesTheLanAddressPortAndToken) {
    started();
    EXPECT_EQ(remote->url(), QStringLiteral("http://192.168.1.20:%1/?t=%2")
                                 .arg(remote->pagePort())
                                 .arg(remote->token()));
    desk.netInterfaces().setAddresses({});
    EXPECT_EQ(remote->url(), std::nullopt);
}

} // namespace
