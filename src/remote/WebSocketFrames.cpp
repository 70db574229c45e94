#include "remote/WebSocketFrames.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QList>
#include <QStringDecoder>

namespace lark::ws {

namespace {

constexpr uint8_t kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9,
                  kPong = 0xA;
constexpr qsizetype kMaxControlPayload = 125;

uint8_t opcodeOf(Event::Kind kind) {
    switch (kind) {
    case Event::Kind::text:
        return kText;
    case Event::Kind::binary:
        return kBinary;
    case Event::Kind::ping:
        return kPing;
    case Event::Kind::pong:
        return kPong;
    case Event::Kind::close:
        return kClose;
    }
    return kBinary;
}

bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes); // decoding happens on conversion
    Q_UNUSED(text);
    return !decoder.hasError();
}

// The comma-separated tokens of a header value, trimmed and lower-cased.
QList<QByteArray> tokens(const QByteArray& value) {
    QList<QByteArray> out;
    for (const QByteArray& part : value.split(','))
        out << part.trimmed().toLower();
    return out;
}

// The host part of a Host header value ("1.2.3.4:58301", "[fe80::1]:58301").
QString hostOf(const QByteArray& hostHeader) {
    QString h = QString::fromLatin1(hostHeader.trimmed());
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype end = h.indexOf(QLatin1Char(']'));
        return end < 0 ? QString() : h.mid(1, end - 1);
    }
    const qsizetype colon = h.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? h : h.left(colon);
}

// A close frame's body is empty, or a code a peer may send followed by a UTF-8 reason.
bool wellFormedClose(const QByteArray& payload) {
    if (payload.isEmpty()) return true;
    if (payload.size() == 1) return false;
    const int code = (uint8_t(payload[0]) << 8) | uint8_t(payload[1]);
    // 1004-1006 and 1015 are never sent; below 1000 and 1016-2999 mean nothing.
    const bool known = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                       (code >= 3000 && code <= 4999);
    return known && validUtf8(payload.mid(2));
}

// The one way a browser writes the origin of our page as the phone asked for it (Host):
// scheme, the address in its usual form and the port, nothing more. Other spellings of the
// same address ("127.1", "0x7f.0.0.1", ":058300", "user@", "?q", "#f") are not what a
// browser sends, so they come from something else.
bool isOwnOrigin(const QByteArray& origin, const QByteArray& hostHeader, uint16_t pagePort) {
    QHostAddress host(hostOf(hostHeader));
    if (host.isNull()) return false;
    host.setScopeId(QString());
    const QString text = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                             : host.toString();
    return origin == "http://" + text.toLatin1() + ':' + QByteArray::number(pagePort);
}

} // namespace

void FrameReader::feed(const QByteArray& bytes) {
    if (failed_) return;
    // Read bytes are let go once they are a good share of the buffer.
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        buffer_.remove(0, pos_);
        pos_ = 0;
    }
    buffer_ += bytes;
}

std::optional<Event> FrameReader::fail(uint16_t code) {
    failed_ = code;
    buffer_.clear();
    pos_ = 0;
    message_.clear();
    return std::nullopt;
}

std::optional<Event> FrameReader::next() {
    while (!failed_) {
        const auto* p = reinterpret_cast<const uint8_t*>(buffer_.constData()) + pos_;
        const qsizetype have = buffer_.size() - pos_;
        if (have < 2) return std::nullopt;
        const bool fin = p[0] & 0x80;
        const uint8_t opcode = p[0] & 0x0F;
        if (p[0] & 0x70) return fail(1002);    // no extension was agreed
        if (!(p[1] & 0x80)) return fail(1002); // a client masks every frame
        uint64_t length = p[1] & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (have < 4) return std::nullopt;
            length = (uint64_t(p[2]) << 8) | p[3];
            header = 4;
        } else if (length == 127) {
            if (have < 10) return std::nullopt;
            length = 0;
            for (int i = 2; i < 10; ++i)
                length = (length << 8) | p[i];
            header = 10;
        }
        const bool control = opcode & 0x8;
        if (control) {
            if (opcode != kClose && opcode != kPing && opcode != kPong) return fail(1002);
            if (!fin || length > kMaxControlPayload) return fail(1002);
        } else if (opcode == kContinuation) {
            if (!messageKind_) return fail(1002);
        } else if (opcode == kText || opcode == kBinary) {
            if (messageKind_) return fail(1002);
        } else {
            return fail(1002);
        }
        // Known too large from the header alone: the payload is never waited for.
        if (!control && length > uint64_t(maxMessage_ - message_.size())) return fail(1009);
        const qsizetype total = header + 4 + static_cast<qsizetype>(length);
        if (have < total) return std::nullopt;

        const uint8_t* mask = p + header;
        QByteArray payload(reinterpret_cast<const char*>(p + header + 4),
                           static_cast<qsizetype>(length));
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        pos_ += total;
        ++frames_;

        if (control) {
            if (opcode == kClose && !wellFormedClose(payload)) return fail(1002);
            const Event::Kind kind = opcode == kClose  ? Event::Kind::close
                                     : opcode == kPing ? Event::Kind::ping
                                                       : Event::Kind::pong;
            return Event{kind, payload};
        }
        if (opcode != kContinuation) {
            messageKind_ = opcode == kText ? Event::Kind::text : Event::Kind::binary;
            fragments_ = 0;
        }
        if (++fragments_ > maxFragments_) return fail(1009);
        message_ += payload;
        if (!fin) continue;
        Event whole{*messageKind_, std::move(message_)};
        message_ = QByteArray();
        messageKind_.reset();
        if (whole.kind == Event::Kind::text && !validUtf8(whole.payload)) return fail(1007);
        return whole;
    }
    return std::nullopt;
}

QByteArray frame(Event::Kind kind, const QByteArray& payload) {
    QByteArray out;
    out += static_cast<char>(0x80 | opcodeOf(kind));
    const qsizetype n = payload.size();
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((static_cast<uint64_t>(n) >> shift) & 0xFF);
    }
    return out + payload;
}

QByteArray closeFrame(uint16_t code) {
    QByteArray payload;
    payload += static_cast<char>(code >> 8);
    payload += static_cast<char>(code & 0xFF);
    return frame(Event::Kind::close, payload);
}

QByteArray acceptKey(const QByteArray& clientKey) {
    return QCryptographicHash::hash(clientKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

Handshake readHandshake(const QByteArray& head, uint16_t pagePort) {
    Handshake h;
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) return h;
    const QList<QByteArray> request = lines[0].trimmed().split(' ');
    if (request.size() != 3 || request[0] != "GET" || !request[2].startsWith("HTTP/1.1")) return h;

    QByteArray upgrade, connection, version, key, host;
    QList<QByteArray> origins;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A folded line or a blank inside a name ("Origin :") is a line others read otherwise.
        if (lines[i].startsWith(' ') || lines[i].startsWith('\t')) return h;
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).toLower();
        if (name.contains(' ') || name.contains('\t')) return h;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade")
            upgrade = value;
        else if (name == "connection")
            connection = value;
        else if (name == "sec-websocket-version")
            version = value;
        else if (name == "sec-websocket-key")
            key = value;
        else if (name == "host")
            host = value;
        else if (name == "origin")
            origins << value;
    }
    if (!tokens(upgrade).contains("websocket") || !tokens(connection).contains("upgrade") ||
        version != "13" || QByteArray::fromBase64(key).size() != 16)
        return h;

    // A browser names the page that opens the socket. Only our own page may: another site's
    // page, opened by anyone on the network, must not take the places meant for phones.
    if (!origins.isEmpty()) {
        h.verdict = Handshake::Verdict::forbidden;
        if (origins.size() != 1 || !isOwnOrigin(origins[0], host, pagePort)) return h;
    }
    h.verdict = Handshake::Verdict::accepted;
    h.key = key;
    return h;
}

QByteArray handshakeReply(const Handshake& h) {
    switch (h.verdict) {
    case Handshake::Verdict::accepted:
        return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               acceptKey(h.key) + "\r\n\r\n";
    case Handshake::Verdict::forbidden:
        return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    case Handshake::Verdict::badRequest:
        break;
    }
    return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

} // namespace lark::ws
