// The agent API's request reader, fed whole and in pieces, and the desk's argument readers
// and actions on whatever JSON the input holds.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"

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

// A desk over a simulated desktop with one window, made once: a body that reads as a JSON
// object is also performed as an action of the role "AI 1".
struct World {
    int argc = 1;
    char name[8] = "fuzz";
    char* argv[2] = {name, nullptr};
    QApplication app{(qputenv("QT_QPA_PLATFORM", "offscreen"), argc), argv};
    sim::SimDesktop sim;
    CursorHub hub;
    TypeQueue typing;
    AutoDesk desk{hub, typing};
    World() {
        sim.addDisplay({1, {0, 0, 1440, 900}, "DISP-A", "Main"});
        sim.addProcess(412, "Mail");
        sim.addWindow(412, {77, 0, {100, 100, 800, 600}, "Inbox"});
        sim.setFrontmost(412);
        Screens::invalidateDisplays();
        Injector::resetForTesting();
        AutoRole role;
        role.id = "auto-fuzz";
        role.name = "AI 1";
        role.rank = AutoRole::Rank::assist;
        role.canClick = role.canType = role.canScroll = true;
        desk.configure({role});
    }
};

World* world = nullptr;

void perform(QJsonObject body) {
    body.insert("cursor", "AI 1");
    const AutoDesk::Reply r = world->desk.perform(body);
    check(r.code == 200 || r.code == 400 || r.code == 403 || r.code == 404);
    check(QJsonDocument::fromJson(r.body).isObject());
    world->sim.clearInboxes();
    world->sim.advance(0.5);
}

} // namespace

// The font library keeps its configuration until exit without freeing it: not ours to find.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// The desktop, the application and their caches are made before fuzzing starts, so that
// what they keep for the life of the process is not taken for a leak of one input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new World;
    for (const char* t : {"to", "peek", "click", "scroll", "text", "key", "shortcut", "?"})
        perform(QJsonObject{{"t", t}, {"x", 300}, {"y", 300}, {"s", "가a"}, {"k", "v"}});
    return 0;
}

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
    if (doc.isObject()) {
        readArguments(doc.object());
        perform(doc.object());
    }
    return 0;
}
