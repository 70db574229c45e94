#pragma once
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace lark::ws {

// What a client's frames amount to, one at a time: a whole message, or a control frame.
struct Event {
    enum class Kind { text, binary, ping, pong, close };
    Kind kind;
    QByteArray payload; // a close frame's payload is its status code and reason
};

// Reads a client's frames (RFC 6455, server side) from the bytes as they arrive. Client frames
// must be masked; control frames must be whole and short; a message may not grow past
// `maxMessage` bytes nor be cut into more than `maxFragments` frames; a text message must be
// UTF-8. A fault ends the reading for good: failed() then holds the status code to close with.
class FrameReader {
public:
    FrameReader(qsizetype maxMessage, int maxFragments)
        : maxMessage_(maxMessage), maxFragments_(maxFragments) {}

    void feed(const QByteArray& bytes);
    // The next event the buffered bytes hold; nullopt when more bytes are needed or the
    // reading failed.
    std::optional<Event> next();

    // The close status code of a fault (1002 protocol, 1007 bad text, 1009 too big).
    std::optional<uint16_t> failed() const { return failed_; }
    // Bytes fed but not read yet.
    qsizetype buffered() const { return buffer_.size() - pos_; }
    // Every frame read so far, control frames and empty fragments included.
    int64_t frames() const { return frames_; }

private:
    std::optional<Event> fail(uint16_t code);

    qsizetype maxMessage_;
    int maxFragments_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    QByteArray message_;
    std::optional<Event::Kind> messageKind_; // set while a fragmented message is open
    int fragments_ = 0;
    int64_t frames_ = 0;
    std::optional<uint16_t> failed_;
};

// A server frame (never masked) of one opcode with the whole payload.
QByteArray frame(Event::Kind kind, const QByteArray& payload);
// A close frame with a status code.
QByteArray closeFrame(uint16_t code);

// The value of Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
QByteArray acceptKey(const QByteArray& clientKey);

// A client's opening request, checked. The page is served at `pageOrigin`'s port on the
// address the client asked for, so a request that carries an Origin must name that address
// (an IP literal, as the pairing address is; a name could be rebound to this computer by any
// web site) and the page's port.
struct Handshake {
    enum class Verdict { accepted, badRequest, forbidden };
    Verdict verdict = Verdict::badRequest;
    QByteArray key; // Sec-WebSocket-Key when accepted
};
Handshake readHandshake(const QByteArray& head, uint16_t pagePort);

// The reply to a checked request: 101 with the accept key, or a refusal that closes.
QByteArray handshakeReply(const Handshake& h);

} // namespace lark::ws
