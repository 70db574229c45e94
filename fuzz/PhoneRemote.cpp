// Fuzzes what a peer on the local network controls: the bytes of a page request, arriving
// in pieces, and the JSON messages a phone sends over its WebSocket, paired or not.
// Input: first byte picks the part; for requests the second byte sets the piece size; for
// messages the rest is split at newlines into messages handled in order.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/cursors/CursorHub.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"
#include "remote/Remote.h"
#include "remote/RemotePage.h"

using namespace lark;

namespace {

struct World {
    sim::SimDesktop desk;
    CursorHub hub;
    TypeQueue typing;
    std::unique_ptr<Remote> remote;

    World() {
        desk.addDisplay({.id = 1, .bounds = {0, 0, 1440, 900}});
        desk.addDisplay({.id = 2, .bounds = {1440, 0, 1920, 1080}});
        desk.addProcess(300, "Notes");
        desk.addWindow(300, {.wid = 77, .bounds = {100, 100, 800, 600}, .title = "Notes"});
        desk.setFrontmost(300);
        Screens::invalidateDisplays();
        remote = std::make_unique<Remote>(hub, Config{}, typing);
        // The first cursor loads fonts and skins, whose caches live for the process; loading
        // them here keeps them out of the leak check of the first input.
        hub.ensure("warm-up", "warm-up");
        hub.remove("warm-up");
    }
};

World* world = nullptr;

const QString kTemplate =
    QStringLiteral("<script>const T = \"__TOKEN__\", P = __WSPORT__;</script>");

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void fuzzRequest(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const size_t piece = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    RemotePageRequest request;
    for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(piece))
        request.feed(bytes.mid(at, static_cast<qsizetype>(piece)));
    if (request.state() != RemotePageRequest::State::complete) {
        check(request.head().isEmpty());
        return;
    }
    const QByteArray head = request.head();
    check(head.size() <= RemotePageRequest::kMaxBytes && head.endsWith("\r\n\r\n"));
    const auto reply = RemotePage::reply(head, world->remote->token(), kTemplate, 58301);
    if (!reply) return;
    check(reply->startsWith("HTTP/1.1 200 OK\r\n") || reply->startsWith("HTTP/1.1 204 ") ||
          reply->startsWith("HTTP/1.1 404 "));
    check(reply->contains("\r\nConnection: close\r\n\r\n"));
    check(!reply->contains("__TOKEN__") && !reply->contains("__WSPORT__"));
}

// The phone that is paired and has pressed into the window; paired again should a message
// have cost it its cursor.
Remote::Client& pairedPhone() {
    Remote& remote = *world->remote;
    for (const auto& [key, client] : remote.clients())
        if (client->cursorID && world->hub.find(*client->cursorID)) return *client;
    Remote::Client& phone = remote.addClient("192.168.1.5:50000");
    remote.handle({{"t", "auth"}, {"token", remote.token()}, {"name", "fuzz"}}, phone);
    world->hub.find(*phone.cursorID)->place({400, 300});
    remote.handle({{"t", "click"}}, phone);
    return phone;
}

void fuzzMessages(const uint8_t* data, size_t size) {
    Remote& remote = *world->remote;
    const QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
    Remote::Client& phone = pairedPhone();
    const uint64_t serial = phone.serial;
    for (const QByteArray& line : lines.mid(0, 8)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) continue;
        // A paired phone is never dropped by its own messages.
        check(remote.clients().count(&phone) && phone.serial == serial);
        remote.handle(doc.object(), phone);
    }
    // A stranger's first message: denied and dropped unless it pairs.
    Remote::Client& stranger = remote.addClient("192.168.1.6:50000");
    const QJsonDocument first = QJsonDocument::fromJson(lines.value(0));
    if (first.isObject()) {
        remote.handle(first.object(), stranger);
        check(!remote.clients().count(&stranger) || stranger.cursorID);
    }
    if (remote.clients().count(&stranger)) remote.drop(stranger);
    check(remote.pairedCount() == 1);
    world->desk.advance(1);
    world->desk.clearInboxes();
    // What the running event loop does between messages.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Qt's font engine cache and fontconfig keep allocations they never free, reached from the
// cursor's name tag; the stacks end inside those libraries (no frame pointers there), so only
// the libraries can be named here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Gui.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit the application would outlive the thread storage it needs.
    new QApplication(*argc, *argv);
    world = new World;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1)
        fuzzMessages(data + 1, size - 1);
    else
        fuzzRequest(data + 1, size - 1);
    return 0;
}
