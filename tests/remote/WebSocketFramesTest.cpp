// Reading a client's WebSocket frames and its opening request, byte by byte as a hostile
// client may send them.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "remote/WebSocketFrames.h"

using namespace lark;
using Kind = ws::Event::Kind;

namespace {

// A client frame as a browser sends it: masked, with the given first byte.
QByteArray clientFrame(uint8_t first, const QByteArray& payload, bool mask = true) {
    QByteArray out;
    out += static_cast<char>(first);
    const qsizetype n = payload.size();
    const char maskBit = mask ? char(0x80) : char(0);
    if (n < 126) {
        out += static_cast<char>(maskBit | n);
    } else if (n < 65536) {
        out += static_cast<char>(maskBit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((uint64_t(n) >> shift) & 0xFF);
    }
    if (!mask) return out + payload;
    const QByteArray key("\x12\x34\x56\x78", 4);
    out += key;
    for (qsizetype i = 0; i < n; ++i)
        out += static_cast<char>(payload[i] ^ key[i % 4]);
    return out;
}

std::vector<ws::Event> readAll(ws::FrameReader& r) {
    std::vector<ws::Event> out;
    while (auto e = r.next())
        out.push_back(*e);
    return out;
}

TEST(WebSocketFrames, MessagesAndControlFramesComeOutWholeHoweverTheBytesArrive) {
    // A fragmented text message with a ping between its pieces, then a binary message.
    const QByteArray stream = clientFrame(0x01, "{\"t\":") + clientFrame(0x89, "hi") +
                              clientFrame(0x00, "") + clientFrame(0x80, "\"where\"}") +
                              clientFrame(0x82, QByteArray(300, 'b'));
    for (const int piece : {1, 3, 7, int(stream.size())}) {
        SCOPED_TRACE(piece);
        ws::FrameReader r(16384, 64);
        std::vector<ws::Event> events;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            r.feed(stream.mid(at, piece));
            for (auto& e : readAll(r))
                events.push_back(e);
        }
        ASSERT_FALSE(r.failed());
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, Kind::ping);
        EXPECT_EQ(events[0].payload, "hi");
        EXPECT_EQ(events[1].kind, Kind::text);
        EXPECT_EQ(events[1].payload, "{\"t\":\"where\"}");
        EXPECT_EQ(events[2].kind, Kind::binary);
        EXPECT_EQ(events[2].payload, QByteArray(300, 'b'));
        EXPECT_EQ(r.frames(), 5);
        EXPECT_EQ(r.buffered(), 0);
    }
}

TEST(WebSocketFrames, EveryBreachOfTheProtocolEndsTheReadingWithItsCode) {
    struct Case {
        const char* name;
        QByteArray bytes;
        uint16_t code;
    };
    QByteArray manyFragments = clientFrame(0x01, "");
    for (int i = 0; i < 64; ++i)
        manyFragments += clientFrame(0x00, "");
    // The length alone says too big: the payload is never waited for.
    QByteArray hugeHeader("\x81\xFF\x00\x00\x00\x01\x00\x00\x00\x00", 10);
    const Case cases[] = {
        {"unmasked", clientFrame(0x81, "{}", false), 1002},
        {"reserved bit", clientFrame(0xC1, "{}"), 1002},
        {"unknown opcode", clientFrame(0x83, ""), 1002},
        {"fragmented ping", clientFrame(0x09, ""), 1002},
        {"long ping", clientFrame(0x89, QByteArray(126, 'p')), 1002},
        {"continuation first", clientFrame(0x80, "x"), 1002},
        {"new message inside one", clientFrame(0x01, "a") + clientFrame(0x81, "b"), 1002},
        {"one byte too big", clientFrame(0x81, QByteArray(16385, 'x')), 1009},
        {"too big in pieces",
         clientFrame(0x01, QByteArray(9000, 'x')) + clientFrame(0x80, QByteArray(8000, 'x')), 1009},
        {"too big by its length", hugeHeader, 1009},
        {"65 fragments", manyFragments, 1009},
        {"text not UTF-8", clientFrame(0x81, "\xC3\x28"), 1007},
        {"close with one byte", clientFrame(0x88, "\x03"), 1002},
        {"close code 999", clientFrame(0x88, "\x03\xE7"), 1002},
        {"close code 1005 (never sent)", clientFrame(0x88, "\x03\xED"), 1002},
        {"close code 2000", clientFrame(0x88, "\x07\xD0"), 1002},
        {"close code 5000", clientFrame(0x88, "\x13\x88"), 1002},
        {"close reason not UTF-8", clientFrame(0x88, "\x03\xE8\xC3\x28"), 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::FrameReader r(16384, 64);
        r.feed(c.bytes);
        readAll(r);
        ASSERT_TRUE(r.failed());
        EXPECT_EQ(*r.failed(), c.code);
        EXPECT_EQ(r.buffered(), 0);
        // Nothing more is read once it failed.
        r.feed(clientFrame(0x81, "{}"));
        EXPECT_FALSE(r.next());
    }
    // Close frames a peer may send are read as a close.
    for (const QByteArray& body :
         {QByteArray(), QByteArray("\x03\xE8", 2), QByteArray("\x03\xF3", 2),
          QByteArray("\x0B\xB8") + "bye", QByteArray("\x13\x87\xEC\x95\x88\xEB\x85\x95")}) {
        SCOPED_TRACE(body.toHex().constData());
        ws::FrameReader r(16384, 64);
        r.feed(clientFrame(0x88, body));
        const auto got = readAll(r);
        EXPECT_FALSE(r.failed());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, Kind::close);
    }
    // The largest message passes, in one frame or in the most pieces allowed.
    ws::FrameReader fits(16384, 64);
    fits.feed(clientFrame(0x82, QByteArray(16384, 'x')));
    QByteArray pieces = clientFrame(0x01, "");
    for (int i = 0; i < 62; ++i)
        pieces += clientFrame(0x00, "");
    fits.feed(pieces + clientFrame(0x80, "{}"));
    EXPECT_EQ(readAll(fits).size(), 2u);
    EXPECT_FALSE(fits.failed());
}

TEST(WebSocketFrames, ServerFramesAreUnmaskedWithTheShortestLength) {
    EXPECT_EQ(ws::frame(Kind::text, "ok"), QByteArray("\x81\x02ok", 4));
    EXPECT_EQ(ws::frame(Kind::pong, ""), QByteArray("\x8A\x00", 2));
    EXPECT_EQ(ws::frame(Kind::binary, QByteArray(126, 'x')).left(4),
              QByteArray("\x82\x7E\x00\x7E", 4));
    EXPECT_EQ(ws::frame(Kind::text, QByteArray(70000, 'x')).left(10),
              QByteArray("\x81\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    EXPECT_EQ(ws::closeFrame(1009), QByteArray("\x88\x02\x03\xF1", 4));
    // The example of the protocol's own text.
    EXPECT_EQ(ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrames, AnOpeningRequestFromAnotherPageIsRefusedBeforeTheHandshake) {
    using V = ws::Handshake::Verdict;
    const QByteArray base = "GET / HTTP/1.1\r\nHost: 192.168.1.5:58301\r\nUpgrade: websocket\r\n"
                            "Connection: keep-alive, Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                            "Sec-WebSocket-Version: 13\r\n";
    struct Case {
        const char* name;
        QByteArray head;
        V verdict;
    };
    const Case cases[] = {
        {"no origin (an app, not a browser)", base + "\r\n", V::accepted},
        {"the page's own origin", base + "Origin: http://192.168.1.5:58300\r\n\r\n", V::accepted},
        {"another site", base + "Origin: https://evil.example\r\n\r\n", V::forbidden},
        {"a name for this address", base + "Origin: http://lan.example:58300\r\n\r\n",
         V::forbidden},
        {"another port", base + "Origin: http://192.168.1.5:8080\r\n\r\n", V::forbidden},
        {"another address", base + "Origin: http://192.168.1.6:58300\r\n\r\n", V::forbidden},
        {"an opaque origin", base + "Origin: null\r\n\r\n", V::forbidden},
        {"two origins", base + "Origin: http://192.168.1.5:58300\r\nOrigin: http://x\r\n\r\n",
         V::forbidden},
        // Only the one way a browser writes this page's origin.
        {"the address spelt in hexadecimal", base + "Origin: http://0xc0.168.1.5:58300\r\n\r\n",
         V::forbidden},
        {"the address as one number", base + "Origin: http://3232235781:58300\r\n\r\n",
         V::forbidden},
        {"the port with a leading zero", base + "Origin: http://192.168.1.5:058300\r\n\r\n",
         V::forbidden},
        {"a user before the address", base + "Origin: http://user@192.168.1.5:58300\r\n\r\n",
         V::forbidden},
        {"a query", base + "Origin: http://192.168.1.5:58300?q\r\n\r\n", V::forbidden},
        {"a fragment", base + "Origin: http://192.168.1.5:58300#f\r\n\r\n", V::forbidden},
        {"a path", base + "Origin: http://192.168.1.5:58300/\r\n\r\n", V::forbidden},
        {"no port", base + "Origin: http://192.168.1.5\r\n\r\n", V::forbidden},
        {"a folded Origin line", base + " Origin: http://192.168.1.5:58300\r\n\r\n", V::badRequest},
        {"a blank before the colon", base + "Origin : http://evil.example\r\n\r\n", V::badRequest},
        {"no key",
         QByteArray(base).replace("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "") + "\r\n",
         V::badRequest},
        {"old version", QByteArray(base).replace("Version: 13", "Version: 8") + "\r\n",
         V::badRequest},
        {"no upgrade", QByteArray(base).replace("Upgrade: websocket\r\n", "") + "\r\n",
         V::badRequest},
        {"a POST", QByteArray(base).replace("GET /", "POST /") + "\r\n", V::badRequest},
    };
    // Loopback, and an IPv6 address in its usual form.
    const auto asked = [&](const QByteArray& host, const QByteArray& origin) {
        return QByteArray(base).replace("192.168.1.5:58301", host) + "Origin: " + origin +
               "\r\n\r\n";
    };
    const Case more[] = {
        {"loopback", asked("127.0.0.1:58301", "http://127.0.0.1:58300"), V::accepted},
        {"loopback shortened", asked("127.0.0.1:58301", "http://127.1:58300"), V::forbidden},
        {"loopback in hexadecimal", asked("127.0.0.1:58301", "http://0x7f.0.0.1:58300"),
         V::forbidden},
        {"IPv6", asked("[fe80::1]:58301", "http://[fe80::1]:58300"), V::accepted},
        {"IPv6 spelt out", asked("[fe80::1]:58301", "http://[fe80:0:0:0:0:0:0:1]:58300"),
         V::forbidden},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(more), std::end(more));
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const ws::Handshake h = ws::readHandshake(c.head, 58300);
        EXPECT_EQ(h.verdict, c.verdict);
        const QByteArray reply = ws::handshakeReply(h);
        if (c.verdict == V::accepted)
            EXPECT_TRUE(reply.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
        else
            EXPECT_TRUE(
                reply.startsWith(c.verdict == V::forbidden ? "HTTP/1.1 403" : "HTTP/1.1 400"));
    }
}

} // namespace
