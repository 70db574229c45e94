// Fuzzes what a WebSocket client controls before and after pairing: its opening request and
// its frames, arriving in pieces. Input: the first byte sets the piece size; the rest is fed
// both as frames and as an opening request.
#include <cstdint>
#include <vector>

#include "remote/WebSocketFrames.h"

using namespace lark;

namespace {

constexpr qsizetype kMaxMessage = 16384;
constexpr int kMaxFragments = 64;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Seen {
    std::vector<ws::Event> events;
    std::optional<uint16_t> failed;
};

Seen read(const QByteArray& bytes, qsizetype piece) {
    ws::FrameReader reader(kMaxMessage, kMaxFragments);
    Seen seen;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.feed(bytes.mid(at, piece));
        while (auto e = reader.next()) {
            // A message never passes its cap, a control frame never its 125 bytes.
            const bool control = e->kind == ws::Event::Kind::ping ||
                                 e->kind == ws::Event::Kind::pong ||
                                 e->kind == ws::Event::Kind::close;
            check(e->payload.size() <= (control ? 125 : kMaxMessage));
            seen.events.push_back(std::move(*e));
        }
        check(reader.buffered() >= 0 && reader.buffered() <= bytes.size());
    }
    seen.failed = reader.failed();
    if (seen.failed) check(reader.buffered() == 0 && !reader.next());
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const qsizetype piece = 1 + data[0] % 97;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));

    // However the bytes are cut, the same events come out, and the same fault.
    const Seen whole = read(bytes, std::max<qsizetype>(bytes.size(), 1));
    const Seen cut = read(bytes, piece);
    check(whole.failed == cut.failed && whole.events.size() == cut.events.size());
    for (size_t i = 0; i < whole.events.size(); ++i)
        check(whole.events[i].kind == cut.events[i].kind &&
              whole.events[i].payload == cut.events[i].payload);

    const ws::Handshake h = ws::readHandshake(bytes, 58300);
    const QByteArray reply = ws::handshakeReply(h);
    check(reply.startsWith("HTTP/1.1 ") && reply.endsWith("\r\n\r\n"));
    check((h.verdict == ws::Handshake::Verdict::accepted) == reply.startsWith("HTTP/1.1 101 "));
    return 0;
}
