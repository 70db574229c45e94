// The WebSocket server with a real WebSocket client over loopback: pairing, refusal, the
// pairing deadline on the virtual clock, the message size limit, caps and renewal.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>

#include "engine/Token.h"
#include "RemoteTestSupport.h"

using namespace lark;

namespace {

// A phone: a WebSocket client that keeps every reply.
struct Phone {
    QWebSocket ws;
    std::vector<QJsonObject> replies;
    bool closed = false;

    Phone() {
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& text) {
            replies.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QObject::connect(&ws, &QWebSocket::disconnected, [this] { closed = true; });
    }
    void send(const QJsonObject& m) {
        ws.sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
    }
    QString lastType() const {
        return replies.empty() ? QString() : replies.back().value("t").toString();
    }
};

// A client written out by hand from a chosen address of 127/8, for what no WebSocket library
// sends.
struct RawPeer {
    QTcpSocket s;
    QByteArray in;

    explicit RawPeer(const char* source) {
        s.bind(QHostAddress(QString::fromLatin1(source)));
        QObject::connect(&s, &QTcpSocket::readyRead, [this] { in += s.readAll(); });
    }
    bool closed() const { return s.state() == QAbstractSocket::UnconnectedState; }
    bool upgraded() const { return in.startsWith("HTTP/1.1 101 "); }
    void open(uint16_t port, const QByteArray& origin = {}) {
        s.connectToHost(QHostAddress::LocalHost, port);
        QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n";
        if (!origin.isEmpty()) head += "Origin: " + origin + "\r\n";
        s.write(head + "\r\n");
    }
    // A masked client frame (the mask is all zero bytes, which leaves the payload as it is).
    static QByteArray frame(uint8_t first, const QByteArray& payload = {}) {
        QByteArray out;
        out += static_cast<char>(first);
        out += static_cast<char>(0x80 | payload.size()); // short payloads only
        out += QByteArray(4, '\0');
        return out + payload;
    }
};

class RemoteWebSocket : public test::RemoteFixture {
protected:
    std::unique_ptr<Phone> connectPhone() {
        auto p = std::make_unique<Phone>();
        p->ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(remote->webSocketPort())));
        pump([&] { return p->ws.state() == QAbstractSocket::ConnectedState || p->closed; });
        return p;
    }
    std::unique_ptr<Phone> pairedPhone(const QString& name = QStringLiteral("아이폰")) {
        auto p = connectPhone();
        p->send({{"t", "auth"}, {"token", remote->token()}, {"name", name}});
        pump([&] { return !p->replies.empty() || p->closed; });
        return p;
    }
    std::vector<QString> remoteCursors() const {
        std::vector<QString> ids;
        for (const auto& [id, c] : hub.cursors())
            if (id.startsWith("remote-")) ids.push_back(id);
        return ids;
    }
};

TEST_F(RemoteWebSocket, ThePageTokenPairsAPhoneWithACursorOfItsOwn) {
    started();
    auto p = pairedPhone();
    ASSERT_EQ(p->replies.size(), 1u);
    const QJsonObject ok = p->replies[0];
    EXPECT_EQ(ok.value("t").toString(), "ok");
    EXPECT_EQ(ok.value("name").toString(), "아이폰");
    EXPECT_EQ(ok.value("displays").toInt(), 1);
    const auto cursor = hub.find("remote-1");
    ASSERT_TRUE(cursor);
    EXPECT_EQ(ok.value("color").toString(), hexString(cursor->color));
    EXPECT_EQ(cursor->name, "아이폰");
    EXPECT_EQ(remote->pairedCount(), 1);
    EXPECT_EQ(logged("휴대폰 연결 아이폰 127.0.0.1:"), 1);

    // It stays past the pairing deadline, and the next phone gets the next number.
    desk.advance(Remote::kPairDeadline + 1);
    pump([] { return false; }, 50);
    EXPECT_FALSE(p->closed);
    auto second = pairedPhone("패드");
    EXPECT_TRUE(hub.find("remote-2"));
    EXPECT_EQ(remote->pairedCount(), 2);
}

TEST_F(RemoteWebSocket, AWrongTokenOrAnyOtherFirstMessageIsDeniedAndClosed) {
    started();
    QString wrong = remote->token();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    const std::vector<std::pair<const char*, QJsonObject>> cases = {
        {"wrong token", {{"t", "auth"}, {"token", wrong}}},
        {"no token", {{"t", "auth"}}},
        {"token not a string", {{"t", "auth"}, {"token", 12}}},
        {"a move before pairing", {{"t", "move"}, {"dx", 5}, {"dy", 5}}},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        auto p = connectPhone();
        p->send(message);
        EXPECT_TRUE(pump([&] { return p->closed; }));
        ASSERT_EQ(p->replies.size(), 1u);
        EXPECT_EQ(p->replies[0], (QJsonObject{{"t", "denied"}}));
    }
    EXPECT_TRUE(remote->clients().empty());
    EXPECT_TRUE(remoteCursors().empty());
}

TEST_F(RemoteWebSocket, AnUnpairedClientIsDroppedAfterThreeSeconds) {
    started();
    auto p = connectPhone();
    pump([&] { return remote->clients().size() == 1; });
    desk.advance(Remote::kPairDeadline - 0.1);
    pump([] { return false; }, 50);
    EXPECT_FALSE(p->closed);
    desk.advance(0.1);
    EXPECT_TRUE(pump([&] { return p->closed; }));
    EXPECT_TRUE(remote->clients().empty());
}

TEST_F(RemoteWebSocket, AClientThatNeverCompletesTheHandshakeIsDroppedToo) {
    started();
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, remote->webSocketPort());
    pump([&] { return remote->clients().size() == 1; });
    raw.write("GET / HTTP/1.1\r\n");
    desk.advance(Remote::kPairDeadline);
    EXPECT_TRUE(pump([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(remote->clients().empty());
}

TEST_F(RemoteWebSocket, AnOversizeMessageClosesTheConnection) {
    started();
    auto p = pairedPhone();
    ASSERT_EQ(p->lastType(), "ok");
    // The largest allowed message is handled; one byte more ends the connection.
    const QString pad(Remote::kMaxMessageBytes - 16, QChar('x'));
    QString fits = QStringLiteral("{\"t\":\"where\",\"p\":\"%1").arg(pad);
    fits = fits.left(Remote::kMaxMessageBytes - 2) + "\"}";
    ASSERT_EQ(fits.toUtf8().size(), Remote::kMaxMessageBytes);
    p->ws.sendTextMessage(fits);
    EXPECT_TRUE(pump([&] { return p->replies.size() == 2; }));
    EXPECT_EQ(p->lastType(), "where");

    p->ws.sendTextMessage(fits.left(fits.size() - 2) + "x\"}");
    EXPECT_TRUE(pump([&] { return p->closed; }));
    EXPECT_TRUE(pump([&] { return remote->clients().empty(); }));
    EXPECT_TRUE(remoteCursors().empty());
}

TEST_F(RemoteWebSocket, ClosingThePhoneRemovesItsCursor) {
    started();
    auto p = pairedPhone();
    ASSERT_EQ(remoteCursors().size(), 1u);
    const int before = changes;
    p->ws.close();
    EXPECT_TRUE(pump([&] { return remote->clients().empty(); }));
    EXPECT_TRUE(remoteCursors().empty());
    EXPECT_EQ(changes, before + 1);
}

TEST_F(RemoteWebSocket, RenewalDropsEveryPhoneAndTheOldTokenNoLongerPairs) {
    started();
    auto a = pairedPhone("a");
    auto b = pairedPhone("b");
    auto waiting = connectPhone();
    pump([&] { return remote->clients().size() == 3; });
    ASSERT_EQ(remoteCursors().size(), 2u);
    const QString old = remote->token();
    const int before = changes;

    remote->renewToken();
    EXPECT_TRUE(remote->clients().empty());
    EXPECT_TRUE(remoteCursors().empty());
    EXPECT_EQ(changes, before + 4); // three drops and the renewal
    EXPECT_NE(remote->token(), old);
    EXPECT_EQ(QString::fromLatin1(test::readAll(Config::dir() + "/token")), remote->token());
    EXPECT_TRUE(pump([&] { return a->closed && b->closed && waiting->closed; }));

    auto late = connectPhone();
    late->send({{"t", "auth"}, {"token", old}});
    EXPECT_TRUE(pump([&] { return late->closed; }));
    EXPECT_EQ(late->lastType(), "denied");
}

TEST_F(RemoteWebSocket, ExtraClientsAreClosedAtAccept) {
    started();
    // Unpaired clients have a smaller cap than clients as a whole, and one address may hold
    // only its share of it.
    const char* sources[] = {"127.0.0.2", "127.0.0.3"};
    static_assert(std::size(sources) * Remote::kMaxUnpairedPerPeer == Remote::kMaxUnpairedClients);
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (const char* source : sources) {
        for (int i = 0; i < Remote::kMaxUnpairedPerPeer; ++i) {
            waiting.push_back(std::make_unique<RawPeer>(source));
            waiting.back()->open(remote->webSocketPort());
            ASSERT_TRUE(pump([&] { return waiting.back()->upgraded(); })) << source;
        }
        RawPeer overShare(source);
        overShare.open(remote->webSocketPort());
        EXPECT_TRUE(pump([&] { return overShare.closed(); })) << source;
        EXPECT_FALSE(overShare.upgraded());
    }
    // A newcomer from an address without a place takes the oldest place of the address
    // holding the most (a tie: the first); that address cannot take it back while the places
    // are full.
    RawPeer third("127.0.0.4");
    third.open(remote->webSocketPort());
    ASSERT_TRUE(pump([&] { return third.upgraded(); }));
    EXPECT_TRUE(pump([&] { return waiting[0]->closed(); }));
    for (size_t i = 1; i < waiting.size(); ++i)
        EXPECT_FALSE(waiting[i]->closed()) << i;
    RawPeer back(sources[0]);
    back.open(remote->webSocketPort());
    EXPECT_TRUE(pump([&] { return back.closed(); }));
    EXPECT_FALSE(back.upgraded());
    // A phone from yet another address pairs at its first try, in the place of the oldest of
    // the address that now holds the most.
    auto phone = pairedPhone("fourth");
    EXPECT_EQ(phone->lastType(), "ok");
    EXPECT_TRUE(pump([&] { return waiting[2]->closed(); }));
    EXPECT_FALSE(waiting[3]->closed());
    EXPECT_FALSE(third.closed());
    phone.reset();
    EXPECT_TRUE(pump([&] { return remote->pairedCount() == 0; }));

    // Paired phones fill the rest; past the total nothing more is taken.
    desk.advance(Remote::kPairDeadline);
    pump([&] { return remote->clients().empty(); });
    std::vector<std::unique_ptr<Phone>> phones;
    for (int i = 0; i < Remote::kMaxClients; ++i)
        phones.push_back(pairedPhone(QString::number(i)));
    EXPECT_EQ(remote->pairedCount(), Remote::kMaxClients);
    auto over = connectPhone();
    EXPECT_TRUE(pump([&] { return over->closed; }));
    EXPECT_EQ(remote->pairedCount(), Remote::kMaxClients);
}

TEST(RemotePlaces, AnIPv6PeerIsCountedByItsSlash64) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    const Row rows[] = {
        {"fd00:1:2:3::10", "fd00:1:2:3:aaaa:bbbb:cccc:dddd", true},
        {"fe80::1", "fe80::2", true},
        {"fd00:1:2:3::10", "fd00:1:2:4::10", false},
        {"::1", "127.0.0.1", false},
        {"::ffff:127.0.0.2", "127.0.0.2", true},
        {"127.0.0.2", "127.0.0.3", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " " + r.b);
        EXPECT_EQ(Remote::placeOf(QHostAddress(QString::fromLatin1(r.a))) ==
                      Remote::placeOf(QHostAddress(QString::fromLatin1(r.b))),
                  r.same);
    }
}

TEST_F(RemoteWebSocket, APeerOutsideTheRuleIsClosedBeforeTheHandshake) {
    started();
    remote->peerAllowed = [](const QHostAddress&) { return false; };
    auto p = connectPhone();
    EXPECT_TRUE(pump([&] { return p->closed; }));
    EXPECT_TRUE(remote->clients().empty());
}

TEST_F(RemoteWebSocket, BinaryFramesAndNonObjectsAreTreatedAsTheProtocolSays) {
    started();
    auto p = pairedPhone();
    p->ws.sendTextMessage("not json");
    p->ws.sendTextMessage("[1,2]");
    p->ws.sendBinaryMessage(R"({"t":"where"})");
    EXPECT_TRUE(pump([&] { return p->replies.size() == 2; }));
    EXPECT_EQ(p->replies[1], (QJsonObject{{"t", "where"}, {"app", ""}}));
    EXPECT_FALSE(p->closed);
}

} // namespace

namespace {

TEST_F(RemoteWebSocket, AnUnpairedClientIsCutOffOnceItsSmallBudgetIsSpent) {
    started();
    struct Case {
        const char* name;
        QByteArray flood;
    };
    QByteArray fragments = RawPeer::frame(0x01);
    QByteArray pings;
    for (int i = 0; i < 5000; ++i) {
        fragments += RawPeer::frame(0x00);
        pings += RawPeer::frame(0x89, "p");
    }
    const Case cases[] = {
        {"an endless message of empty fragments", fragments},
        {"pings", pings},
        {"one long fragment after another",
         RawPeer::frame(0x01, QByteArray(100, ' ')) +
             RawPeer::frame(0x00, QByteArray(100, ' ')).repeated(60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desk.advance(Remote::kCutOffLogInterval); // the log is told again
        RawPeer peer("127.0.0.2");
        peer.open(remote->webSocketPort());
        ASSERT_TRUE(pump([&] { return peer.upgraded(); }));
        const int before = logged("휴대폰 연결 전에 너무 많이 보내 끊음 127.0.0.2:");
        peer.s.write(c.flood);
        // Cut off well before the pairing deadline, which the virtual clock never reaches.
        EXPECT_TRUE(pump([&] { return peer.closed(); }));
        EXPECT_TRUE(remote->clients().empty());
        EXPECT_EQ(logged("휴대폰 연결 전에 너무 많이 보내 끊음 127.0.0.2:") - before, 1);
    }
    // A peer cut off again at once is counted, not logged, until the interval has passed.
    for (int i = 0; i < 3; ++i) {
        RawPeer again("127.0.0.2");
        again.open(remote->webSocketPort());
        ASSERT_TRUE(pump([&] { return again.upgraded(); }));
        again.s.write(pings);
        ASSERT_TRUE(pump([&] { return again.closed(); }));
    }
    EXPECT_EQ(logged("휴대폰 연결 전에 너무 많이 보내 끊음 127.0.0.2:"), 3);
    desk.advance(Remote::kCutOffLogInterval);
    RawPeer later("127.0.0.2");
    later.open(remote->webSocketPort());
    ASSERT_TRUE(pump([&] { return later.upgraded(); }));
    later.s.write(pings);
    ASSERT_TRUE(pump([&] { return later.closed(); }));
    EXPECT_EQ(logged("(앞서 기록하지 않은 3번 더)"), 1);

    // The budget leaves room for what a page sends: a ping and the pairing message.
    RawPeer page("127.0.0.2");
    page.open(remote->webSocketPort());
    ASSERT_TRUE(pump([&] { return page.upgraded(); }));
    page.s.write(RawPeer::frame(0x89, "p") +
                 RawPeer::frame(0x81, R"({"t":"auth","token":")" + remote->token().toLatin1() +
                                          R"(","name":"raw"})"));
    EXPECT_TRUE(pump([&] { return remote->pairedCount() == 1 && page.in.contains("\"ok\""); }));
    EXPECT_TRUE(page.in.contains(QByteArray("\x8A\x01p", 3))); // the pong
    EXPECT_TRUE(page.in.contains(R"("t":"ok")"));
}

TEST_F(RemoteWebSocket, AnOpeningRequestFromAnotherSiteIsRefusedAndTakesNoPlace) {
    started();
    const uint16_t pagePort = remote->pagePort();
    struct Case {
        QByteArray origin;
        bool accepted;
    };
    const Case cases[] = {
        {"http://evil.example", false},
        {"http://localhost:" + QByteArray::number(pagePort), false},
        {"http://127.0.0.1:" + QByteArray::number(pagePort), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        RawPeer peer("127.0.0.2");
        peer.open(remote->webSocketPort(), c.origin);
        EXPECT_TRUE(pump([&] { return !peer.in.isEmpty(); }));
        EXPECT_EQ(peer.upgraded(), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(peer.in.startsWith("HTTP/1.1 403 "));
            EXPECT_TRUE(pump([&] { return peer.closed() && remote->clients().empty(); }));
        }
    }
}

TEST_F(RemoteWebSocket, MovesThatArriveTogetherAreAppliedAsOne) {
    started();
    auto p = pairedPhone();
    const auto cursor = hub.find("remote-1");
    ASSERT_TRUE(cursor);
    cursor->place({100, 100});
    for (int i = 0; i < 10; ++i)
        p->send({{"t", "move"}, {"dx", 3}, {"dy", -2}});
    p->send({{"t", "where"}});
    ASSERT_TRUE(pump([&] { return p->replies.size() == 2; }));
    EXPECT_EQ(cursor->pos(), (Point{130, 80}));
}

} // namespace
