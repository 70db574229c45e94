#include "remote/AgentServer.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/Config.h"
#include "engine/JsonRecord.h"
#include "engine/KeyFile.h"
#include "engine/Log.h"
#include "engine/Screens.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/MainQueue.h"
#include "platform/WindowList.h"
#include "remote/AutoDesk.h"

namespace lark {

const QString AgentServer::kKeyFileName = QStringLiteral("agent-token");

namespace {

// A listener that shows each connection to its owner the moment it is accepted, before Qt
// wraps it in a socket (several calls to the system).
class Listener final : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr)> accepted;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (accepted) accepted(descriptor);
        QTcpServer::incomingConnection(descriptor);
    }
};

QByteArray failure(const char* why, const QString& message) {
    JsonRecord::Writer out;
    out.add("ok", false).add("why", why).add("message", message);
    return out.toJson();
}

} // namespace

AgentServer::AgentServer(AutoDesk& desk, quint16 port, QString keyPath)
    : desk_(desk), port_(port),
      keyPath_(keyPath.isEmpty() ? Config::dir() + QLatin1Char('/') + kKeyFileName
                                 : std::move(keyPath)) {
    token_ = loadToken(keyPath_, &tokenStored_);
}

AgentServer::~AgentServer() {
    for (auto& [id, c] : connections_) {
        if (!c->socket) continue;
        c->socket->disconnect(this);
        c->socket->abort();
        delete c->socket;
    }
}

QString AgentServer::loadToken(const QString& path, bool* stored) {
    const QString kept = KeyFile::read(path);
    if (stored) *stored = !kept.isEmpty();
    if (!kept.isEmpty()) return kept;
    // A key that could not be stored still serves this run; the failure is logged, and
    // storeKeyIfUnsaved() stores it once it can.
    const KeyFile::Renewal r = KeyFile::renew(path);
    if (stored) *stored = r.written;
    return r.key;
}

bool AgentServer::storeKeyIfUnsaved() {
    if (!tokenStored_ && KeyFile::store(keyPath_, token_)) {
        tokenStored_ = true;
        log(QStringLiteral("AI 창구 키를 이제 저장함 path=") + keyPath_);
    }
    return tokenStored_;
}

bool AgentServer::renewToken() {
    const KeyFile::Renewal r = KeyFile::renew(keyPath_);
    if (!r.written) return false;
    token_ = r.key;
    tokenStored_ = true;
    return true;
}

uint64_t AgentServer::raiseDescriptorLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur;
}

bool AgentServer::listening() const {
    return listener_ && listener_->isListening();
}

void AgentServer::start() {
    if (listener_) return;
    raiseDescriptorLimit();
    auto* server = new Listener(this);
    server->accepted = [this](qintptr descriptor) {
        // An action that came whole with its connection has arrived: its look-ahead starts
        // before Qt has even made the socket. Started afresh, it serves any action accepted
        // before it too.
        const Peek seen = peek(descriptor);
        accepted_ = {descriptor, seen};
        if (seen.wholeAction) lookAhead(true);
    };
    server->setListenBacklogSize(static_cast<int>(kMaxConnections));
    // Past this turn's share, accepted connections wait here and Qt stops accepting more
    // until they are taken.
    server->setMaxPendingConnections(kConnectionsPerTurn);
    // Unix sockets of a Qt server reuse their local address, so a restart binds at once.
    if (!server->listen(QHostAddress::LocalHost, port_)) {
        error_ = server->errorString();
        listenFailure_ = ListenFailure::of(*server, port_);
        log(QStringLiteral("AI 창구 시작 실패 ") + *error_);
        delete server;
        return;
    }
    port_ = server->serverPort();
    connect(server, &QTcpServer::newConnection, this, &AgentServer::serve);
    connect(server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        error_ = listener_->errorString();
        log(QStringLiteral("AI 창구 실패 ") + *error_);
    });
    listener_ = server;
}

void AgentServer::serveNextTurn() {
    if (nextTurnPosted_) return;
    nextTurnPosted_ = true;
    std::weak_ptr<int> alive = alive_;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (alive.expired()) return;
            nextTurnPosted_ = false;
            servedThisTurn_ = 0;
            if (listener_) serve();
        },
        Qt::QueuedConnection);
}

void AgentServer::serve() {
    while (listener_->hasPendingConnections()) {
        // The share of this turn is counted from its first connection on.
        serveNextTurn();
        if (servedThisTurn_ >= kConnectionsPerTurn) return;
        ++servedThisTurn_;
        QTcpSocket* socket = listener_->nextPendingConnection();
        if (!socket) return;
        const qintptr descriptor = socket->socketDescriptor();
        const Peek seen =
            accepted_ && accepted_->first == descriptor ? accepted_->second : peek(descriptor);
        accepted_.reset();
        if (connections_.size() >= kMaxConnections) evictOldestIncomplete();
        if (connections_.size() >= kMaxConnections) {
            // Every slot holds a reply still being sent: this peer waits for none.
            socket->abort();
            socket->deleteLater();
            endLookAhead();
            continue;
        }
        // Qt stops reading from the peer once it holds one byte past the cap: enough to
        // know the request is too large, and no more memory than that per connection.
        socket->setReadBufferSize(kMaxRequestBytes + 1);
        const uint64_t id = nextId_++;
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->keyed = seen.keyed;
        connections_.emplace(id, std::move(c));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { cancel(id); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, id](QAbstractSocket::SocketError) { cancel(id); });
        // A request that came with its connection (an agent's usually does) is taken now
        // rather than on the loop's next turn; the wait returns at once as it is there.
        if (seen.waiting) {
            if (seen.wholeAction) lookAhead(false);
            socket->waitForReadyRead(0);
        } else if (socket->bytesAvailable() > 0) {
            read(id);
        }
        endLookAhead();
        // A connection answered and closed already needs no deadline.
        if (connections_.count(id) == 0) continue;
        std::weak_ptr<int> alive = alive_;
        platform::mainQueue().postAfter(kDeadlineSeconds, [this, alive, id] {
            if (alive.expired()) return;
            // A whole request whose reply waits for its delivery is not dropped for it.
            const auto it = connections_.find(id);
            if (it != connections_.end() && it->second->delivering) return;
            cancel(id);
        });
    }
}

AgentServer::Peek AgentServer::peek(qintptr descriptor) const {
    // Looked at without being taken: Qt reads the bytes as usual afterwards. A connection
    // accepted in a crowd would otherwise be judged only after the crowd had evicted it.
    char head[8192];
    const ssize_t n =
        ::recv(static_cast<int>(descriptor), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
    Peek seen;
    seen.waiting = n > 0;
    if (n <= 0) return seen;
    AgentRequestReader reader(kMaxRequestBytes);
    const auto state = reader.feed(QByteArray(head, static_cast<qsizetype>(n)));
    seen.keyed = reader.headRead() && authorized(reader.request(), token_);
    seen.wholeAction =
        seen.keyed && state == AgentRequestReader::State::complete && isAction(reader.request());
    return seen;
}

bool AgentServer::isAction(const AgentRequest& request) {
    return request.method == "POST" && request.path == "/v1/act";
}

void AgentServer::lookAhead(bool again) {
    // An action looks at the windows as they stood when it came in. Where being sure of that
    // takes a round trip to the window server, the round trip starts now and travels while
    // the request is read, parsed and checked.
    if (lookingAhead_ && !again) return;
    lookingAhead_ = true;
    platform::windowList().beginLookAhead();
}

void AgentServer::endLookAhead() {
    // A later look-up of anyone else asks the server afresh.
    if (!lookingAhead_) return;
    lookingAhead_ = false;
    platform::windowList().endLookAhead();
}

void AgentServer::evictOldestIncomplete() {
    // Anyone on this computer may connect; only an agent with the key may keep a place
    // while its body is on the way.
    for (const bool keyed : {false, true}) {
        for (const auto& [id, c] : connections_) {
            if (!c->answered && c->keyed == keyed) {
                cancel(id);
                return;
            }
        }
    }
}

void AgentServer::cancel(uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const std::unique_ptr<Connection> c = std::move(it->second);
    connections_.erase(it);
    if (!c->socket) return;
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
}

void AgentServer::read(uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    if (c.answered || !c.socket) return;
    QTcpSocket& socket = *c.socket;
    const qsizetype room = kMaxRequestBytes - c.reader.buffer().size();
    if (socket.bytesAvailable() > room) {
        cancel(id);
        return;
    }
    const QByteArray bytes = socket.read(room);
    const auto state = c.reader.feed(bytes);
    if (!c.keyed && c.reader.headRead()) c.keyed = authorized(c.reader.request(), token_);
    switch (state) {
    case AgentRequestReader::State::incomplete:
        return;
    case AgentRequestReader::State::rejected:
        cancel(id);
        return;
    case AgentRequestReader::State::complete:
    case AgentRequestReader::State::malformed:
        break;
    }
    c.answered = true;
    bool acted = false;
    auto* events = platform::Installed<platform::Events>::peek();
    const uint64_t before = events ? events->deliveryMark() : 0;
    Reply r;
    if (state == AgentRequestReader::State::malformed) {
        // Told at once: waiting for the deadline would only hold the place.
        r = {400, failure("badRequest", QStringLiteral("요청의 머리를 한 가지로 읽을 수 없음"))};
    } else {
        if (c.keyed && isAction(c.reader.request())) lookAhead(false);
        r = respond(c.reader.request(), acted);
        endLookAhead();
    }
    const uint64_t after = events ? events->deliveryMark() : 0;
    if (after == before) {
        reply(id, r, acted);
        return;
    }
    // What the action set off is still on its way to the window (a press whose handling is
    // waited for): this reply waits for it, and nothing else does.
    if (const auto again = connections_.find(id); again != connections_.end())
        again->second->delivering = true;
    std::weak_ptr<int> alive = alive_;
    events->whenDelivered(after, [this, alive, id, r, acted, before, after] {
        if (alive.expired()) return;
        auto* events = platform::Installed<platform::Events>::peek();
        if (r.lost && events && !events->arrived(before, after)) {
            reply(id, r.lost(), acted);
            return;
        }
        reply(id, r, acted);
    });
}

void AgentServer::reply(uint64_t id, const Reply& r, bool acted) {
    // The desk may have closed connections meanwhile (it never does today), and a peer may
    // have gone while its reply waited: look again.
    const auto it = connections_.find(id);
    if (it != connections_.end() && it->second->socket) {
        QTcpSocket* s = it->second->socket;
        s->disconnect(this, nullptr);
        connect(s, &QTcpSocket::disconnected, this, [this, id] { cancel(id); });
        connect(s, &QTcpSocket::errorOccurred, this,
                [this, id](QAbstractSocket::SocketError) { cancel(id); });
        s->write(replyBytes(r.code, r.body));
        // Sent now rather than on the next turn of the loop: by then the toolkit may be busy
        // with what the action set off (an overlay's move, its repaint), and the agent has
        // nothing to wait for there. What the reply says is already done.
        s->flush();
        // Closes once everything written has gone out.
        s->disconnectFromHost();
    }
    // The views follow the desk after the agent has its answer.
    if (acted && desk_.onChange) desk_.onChange();
}

bool AgentServer::authorized(const AgentRequest& request, const QString& token) {
    if (request.headers.isEmpty()) return false;
    // A web page can always add its own key but never drop "Origin": no browser gets in.
    if (request.headers.contains(QStringLiteral("origin"))) return false;
    const auto auth = request.headers.constFind(QStringLiteral("authorization"));
    if (auth == request.headers.constEnd()) return false;
    static const QString scheme = QStringLiteral("Bearer ");
    if (!auth->startsWith(scheme)) return false;
    const QByteArray given = auth->mid(scheme.size()).toUtf8();
    const QByteArray expected = token.toUtf8();
    if (given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

AgentServer::Reply AgentServer::answer(const AgentRequest& request) {
    bool acted = false;
    Reply r = respond(request, acted);
    if (acted && desk_.onChange) desk_.onChange();
    return r;
}

AgentServer::Reply AgentServer::respond(const AgentRequest& request, bool& acted) {
    if (!authorized(request, token_))
        return {401, failure("unauthorized", QStringLiteral("열쇠가 맞지 않음"))};
    lastClientAt_ = platform::clock().now();

    if (request.method == "GET" && request.path == "/v1/cursors") {
        JsonRecord::Writer out;
        out.add("ok", true).add("paused", desk_.paused).addRaw("cursors", desk_.list());
        return {200, out.toJson()};
    }
    if (request.method == "GET" && request.path == "/v1/displays") {
        std::vector<QByteArray> displays;
        for (const Screens::Display& d : Screens::displays()) {
            JsonRecord::Writer e;
            e.add("uuid", d.uuid)
                .add("name", d.name)
                .add("x", d.bounds.x)
                .add("y", d.bounds.y)
                .add("w", d.bounds.width)
                .add("h", d.bounds.height);
            displays.push_back(e.toJson());
        }
        JsonRecord::Writer out;
        out.add("ok", true).addRaw("displays", JsonRecord::arrayText(displays));
        return {200, out.toJson()};
    }
    if (request.method == "POST" && request.path == "/v1/act") {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return {400, failure("badJSON", QStringLiteral("JSON 아님"))};
        const AutoDesk::Reply r = desk_.perform(doc.object());
        acted = true;
        Reply out{r.code, r.body, {}};
        if (r.lost)
            out.lost = [lost = r.lost]() -> Reply {
                const AutoDesk::Reply l = lost();
                return {l.code, l.body, {}};
            };
        return out;
    }
    return {404, failure("notFound", QStringLiteral("없는 주소"))};
}

QByteArray AgentServer::replyBytes(int code, const QByteArray& body) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + (code == 200 ? " OK" : " Error") +
                     "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace lark
