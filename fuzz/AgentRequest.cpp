// The agent API's request reader, fed whole and in pieces, and the desk's argument readers
// on whatever JSON the input holds.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QJsonDocument>
#include <QJsonObject>

#include "remote/AgentRequest.h"
#include "remote/AgentServer.h"
#include "remote/AutoDesk.h"

using namespace lark;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void readArguments(const QJsonObject& body) {
    for (const QString& key : {"x", "y", "dx", "dy", "n", "b"}) {
        const QJsonValue v = body.value(key);
        const double n = AutoDesk::number(v);
        check(std::isfinite(n) && std::fabs(n) <= AutoDesk::kNumberBound);
        const double s = AutoDesk::small(v);
        check(std::isfinite(s) && std::fabs(s) <= AutoDesk::kSmallBound);
        const int c = AutoDesk::count(v, AutoDesk::kMaxKeyRepeat);
        check(c >= 1 && c <= AutoDesk::kMaxKeyRepeat);
    }
    const QJsonValue s = body.value("s");
    if (s.isString()) {
        const int n = AutoDesk::characters(s.toString(), AutoDesk::kMaxTextCharacters);
        check(n >= 0 && n <= AutoDesk::kMaxTextCharacters + 1);
        check(n <= s.toString().size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    AgentRequest whole;
    const auto state = AgentRequestReader::parse(bytes, &whole);

    // The same bytes in pieces whose sizes come from the input itself.
    AgentRequestReader pieces(std::numeric_limits<qsizetype>::max());
    qsizetype at = 0;
    size_t round = 0;
    while (at < bytes.size()) {
        const qsizetype step = 1 + static_cast<uint8_t>(bytes[round % bytes.size()]) % 17;
        pieces.feed(bytes.mid(at, step));
        at += step;
        ++round;
    }
    if (bytes.isEmpty()) pieces.feed({});
    check(pieces.state() == state);
    if (state == AgentRequestReader::State::complete) {
        const AgentRequest& r = pieces.request();
        check(r.method == whole.method && r.path == whole.path && r.headers == whole.headers &&
              r.body == whole.body);
        check(!r.method.isEmpty() && !r.path.isEmpty());
        check(r.body.size() <= bytes.size());
        AgentServer::authorized(r, QStringLiteral("0123456789abcdef0123456789abcdef"));
        const QJsonDocument doc = QJsonDocument::fromJson(r.body);
        if (doc.isObject()) readArguments(doc.object());
    }

    // Argument readers on the input read as a JSON body directly.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) readArguments(doc.object());
    return 0;
}
