#include "remote/Remote.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

#include "engine/cursors/CursorHub.h"
#include "engine/Log.h"
#include "engine/Token.h"
#include "platform/Clock.h"
#include "platform/MainQueue.h"
#include "platform/NetInterfaces.h"
#include "remote/RemotePage.h"

namespace lark {

namespace {

const QString kPageName = QStringLiteral("페이지");
const QString kWebSocketName = QStringLiteral("웹소켓");

// An IPv4 peer reached over IPv6 is the same peer as over IPv4.
QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

QHostAddress Remote::placeOf(const QHostAddress& address) {
    const QHostAddress a = plainAddress(address);
    if (a.protocol() != QAbstractSocket::IPv6Protocol) return a;
    Q_IPV6ADDR bytes = a.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}

namespace {

QString endpointText(const QHostAddress& address, quint16 port) {
    const QHostAddress a = plainAddress(address);
    if (a.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + a.toString() + QStringLiteral("]:") + QString::number(port);
    return a.toString() + QLatin1Char(':') + QString::number(port);
}

} // namespace

Remote::Remote(CursorHub& hub, const Config& config, TypeQueue& typing)
    : Remote(hub, config, typing, Listen()) {}

Remote::Remote(CursorHub& hub, const Config& config, TypeQueue& typing, Listen listen)
    : hub_(hub), config_(config), typing_(typing), listen_(std::move(listen)),
      token_(Token::load(&tokenStored_)), context_(std::make_unique<QObject>()) {}

Remote::~Remote() {
    *alive_ = false;
    context_.reset();
}

void Remote::start() {
    if (!config_.remoteEnabled || http_) return;
    pageTemplate_ = RemotePage::loadTemplate();
    startPage();
    startWebSocket();
}

void Remote::listenerFailed(const QString& name, const QTcpServer& server, uint16_t port) {
    const QString description = server.errorString();
    if (!listenFailure_) listenFailure_ = ListenFailure::of(server, port);
    error_ = name + QLatin1Char(' ') + description;
    log(QStringLiteral("휴대폰 서버 ") + name + QStringLiteral(" 실패 ") + description);
    changed();
}

void Remote::startPage() {
    http_ = std::make_unique<QTcpServer>();
    QObject::connect(http_.get(), &QTcpServer::newConnection, context_.get(), [this] {
        while (QTcpSocket* socket = http_->nextPendingConnection())
            servePage(socket);
    });
    const uint16_t port = listen_.pagePort.value_or(config_.remotePort);
    if (!http_->listen(listen_.address, port)) {
        listenerFailed(kPageName, *http_, port);
        return;
    }
    log(QStringLiteral("휴대폰 서버 ") + kPageName + QStringLiteral(" 준비"));
}

void Remote::startWebSocket() {
    uint16_t port = 0;
    if (listen_.webSocketPort) {
        port = *listen_.webSocketPort;
    } else if (config_.remotePort < 65535) {
        port = static_cast<uint16_t>(config_.remotePort + 1);
    } else {
        // The WebSocket listens on the port after the page's; 65535 leaves none.
        error_ = QStringLiteral("포트 ") + QString::number(config_.remotePort) +
                 QStringLiteral(" 다음 포트가 없음");
        if (!listenFailure_)
            listenFailure_ = ListenFailure{ListenFailure::Kind::noPort, config_.remotePort, {}};
        log(QStringLiteral("휴대폰 서버 시작 실패 ") + *error_);
        return;
    }
    // The peer and the places are judged before a byte is read; the protocol is read here,
    // a bounded piece per turn, so no client can hold the main thread.
    wsTcp_ = std::make_unique<QTcpServer>();
    QObject::connect(wsTcp_.get(), &QTcpServer::newConnection, context_.get(), [this] {
        while (QTcpSocket* socket = wsTcp_->nextPendingConnection())
            acceptWebSocket(socket);
    });
    if (!wsTcp_->listen(listen_.address, port)) {
        listenerFailed(kWebSocketName, *wsTcp_, port);
        return;
    }
    log(QStringLiteral("휴대폰 서버 ") + kWebSocketName + QStringLiteral(" 준비"));
}

uint16_t Remote::pagePort() const {
    return http_ && http_->isListening() ? http_->serverPort() : 0;
}

uint16_t Remote::webSocketPort() const {
    return wsTcp_ && wsTcp_->isListening() ? wsTcp_->serverPort() : 0;
}

// --- the page server

void Remote::servePage(QTcpSocket* socket) {
    // Closed before a byte: a peer outside the local network, or one connection too many.
    const QHostAddress peer = placeOf(socket->peerAddress());
    const auto fromPeer = std::count_if(pages_.begin(), pages_.end(),
                                        [&](const auto& p) { return p.second.peer == peer; });
    const bool allowed = peerAllowed(socket->peerAddress());
    bool room = static_cast<int>(pages_.size()) < kMaxPageConnections;
    if (allowed && !room && fromPeer == 0) {
        // Full, and this address has no place: the oldest of the address holding the most
        // makes room, so that a few addresses cannot keep every phone from the page.
        std::map<QHostAddress, int, PlaceOrder> held;
        for (const auto& [s, p] : pages_)
            ++held[p.peer];
        const auto most = std::max_element(held.begin(), held.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        QTcpSocket* oldest = nullptr;
        uint64_t oldestSerial = UINT64_MAX;
        for (const auto& [s, p] : pages_)
            if (p.peer == most->first && p.serial < oldestSerial) {
                oldest = s;
                oldestSerial = p.serial;
            }
        if (oldest) closePage(oldest, true);
        room = true;
    }
    if (!allowed || !room || fromPeer >= kMaxPagesPerPeer) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    pages_.emplace(socket, Page{peer, ++pageSerial_});
    auto request = std::make_shared<RemotePageRequest>();
    QObject::connect(socket, &QTcpSocket::disconnected, context_.get(),
                     [this, socket] { closePage(socket, false); });
    QObject::connect(socket, &QTcpSocket::readyRead, context_.get(), [this, socket, request] {
        if (request->state() != RemotePageRequest::State::reading) {
            socket->readAll();
            return;
        }
        const auto state = request->feed(socket->readAll());
        if (state == RemotePageRequest::State::reading) return;
        std::optional<QByteArray> reply;
        if (state == RemotePageRequest::State::complete)
            reply = RemotePage::reply(request->head(), token_, pageTemplate_, webSocketPort());
        if (!reply) {
            closePage(socket, true);
            return;
        }
        socket->write(*reply);
        socket->disconnectFromHost(); // after the reply has gone out
    });
    QPointer<QTcpSocket> weak(socket);
    std::weak_ptr<bool> alive = alive_;
    platform::mainQueue().postAfter(kPageDeadline, [this, alive, weak] {
        if (alive.expired() || !weak) return;
        closePage(weak.data(), true);
    });
}

void Remote::closePage(QTcpSocket* socket, bool abort) {
    if (!pages_.erase(socket)) return;
    if (abort) socket->abort();
    socket->deleteLater();
}

// --- the WebSocket server

int Remote::unpairedCount() const {
    int n = 0;
    for (const auto& [key, c] : clients_)
        if (!c->cursorID) ++n;
    return n;
}

int Remote::unpairedFrom(const QHostAddress& peer) const {
    int n = 0;
    for (const auto& [key, c] : clients_)
        if (!c->cursorID && c->peer == peer) ++n;
    return n;
}

int Remote::pairedCount() const {
    int n = 0;
    for (const auto& [key, c] : clients_)
        if (c->cursorID) ++n;
    return n;
}

Remote::Client& Remote::addClient(const QString& endpoint,
                                  std::function<void(const QByteArray&)> deliver) {
    auto client = std::make_unique<Client>();
    client->endpoint = endpoint;
    client->deliver = std::move(deliver);
    client->serial = ++clientSerial_;
    Client& c = *client;
    clients_.emplace(&c, std::move(client));
    const uint64_t serial = c.serial;
    std::weak_ptr<bool> alive = alive_;
    platform::mainQueue().postAfter(kPairDeadline, [this, alive, key = &c, serial] {
        if (alive.expired()) return;
        Client* found = findClient(key, serial);
        if (found && !found->cursorID) drop(*found);
    });
    return c;
}

Remote::Client* Remote::findClient(Client* key, uint64_t serial) const {
    auto it = clients_.find(key);
    return it != clients_.end() && it->second->serial == serial ? it->second.get() : nullptr;
}

void Remote::acceptWebSocket(QTcpSocket* socket) {
    const QHostAddress peer = placeOf(socket->peerAddress());
    const bool allowed = peerAllowed(socket->peerAddress());
    const int fromPeer = unpairedFrom(peer);
    if (allowed && unpairedCount() >= kMaxUnpairedClients && fromPeer == 0) {
        // The unpaired places are full and this address holds none: the oldest unpaired
        // client of the address holding the most gives its place up. Addresses that hold
        // the places between them then lose them to a phone at its first try.
        std::map<QHostAddress, int, PlaceOrder> held;
        for (const auto& [key, c] : clients_)
            if (!c->cursorID) ++held[c->peer];
        const auto most = std::max_element(held.begin(), held.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; });
        Client* oldest = nullptr;
        for (const auto& [key, c] : clients_)
            if (!c->cursorID && c->peer == most->first && (!oldest || c->serial < oldest->serial))
                oldest = c.get();
        if (oldest) drop(*oldest, true);
    }
    if (!allowed || static_cast<int>(clients_.size()) >= kMaxClients ||
        unpairedCount() >= kMaxUnpairedClients || fromPeer >= kMaxUnpairedPerPeer) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    Client& c = addClient(endpointText(socket->peerAddress(), socket->peerPort()));
    c.tcp = socket;
    c.peer = peer;
    // Qt keeps no more of a client's bytes than one turn reads: the rest waits in the
    // system's buffers, and the client is slowed down rather than the program grown.
    socket->setReadBufferSize(kTurnBytes);
    const uint64_t serial = c.serial;
    QObject::connect(socket, &QTcpSocket::readyRead, context_.get(),
                     [this, key = &c, serial] { turn(key, serial); });
    QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), [this, key = &c, serial] {
        if (Client* found = findClient(key, serial)) drop(*found);
    });
    if (socket->bytesAvailable() > 0) turn(&c, serial);
}

void Remote::queueTurn(Client& client) {
    if (client.turnQueued) return;
    client.turnQueued = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this, key = &client, serial = client.serial] {
            if (Client* c = findClient(key, serial)) {
                c->turnQueued = false;
                turn(key, serial);
            }
        },
        Qt::QueuedConnection);
}

bool Remote::readHandshake(Client& c) {
    QTcpSocket& s = *c.tcp;
    // Never more than the head may hold, so the bytes after it stay for the frame reader.
    const auto state = c.head.feed(s.read(RemotePageRequest::kMaxBytes + 1 - c.head.size()));
    if (state == RemotePageRequest::State::reading) return false;
    if (state == RemotePageRequest::State::tooLarge) {
        drop(c, true);
        return false;
    }
    const ws::Handshake h = ws::readHandshake(c.head.head(), pagePort());
    write(c, ws::handshakeReply(h));
    if (h.verdict != ws::Handshake::Verdict::accepted) {
        drop(c);
        return false;
    }
    c.open = true;
    const QByteArray rest = c.head.rest();
    c.head = RemotePageRequest();
    c.preauthBytes += rest.size();
    c.reader.feed(rest);
    return true;
}

void Remote::turn(Client* key, uint64_t serial) {
    Client* found = findClient(key, serial);
    if (!found || !found->tcp) return;
    Client& c = *found;
    QTcpSocket& s = *c.tcp;
    if (!c.open && !readHandshake(c)) return;

    if (c.reader.buffered() < kTurnBytes) {
        const QByteArray bytes = s.read(kTurnBytes - c.reader.buffered());
        if (!c.cursorID) c.preauthBytes += bytes.size();
        c.reader.feed(bytes);
    }
    int handled = 0;
    while (handled < kTurnMessages) {
        if (!c.cursorID && (c.preauthBytes > kPreauthBytes || c.reader.frames() > kPreauthFrames)) {
            logCutOff(QStringLiteral("휴대폰 연결 전에 너무 많이 보내 끊음 ") + c.endpoint);
            drop(c, true);
            return;
        }
        std::optional<ws::Event> event = c.reader.next();
        if (!event) break;
        ++handled;
        switch (event->kind) {
        case ws::Event::Kind::ping:
            write(c, ws::frame(ws::Event::Kind::pong, event->payload));
            break;
        case ws::Event::Kind::pong:
            break;
        case ws::Event::Kind::close:
            flushMove(c);
            drop(c);
            return;
        case ws::Event::Kind::text:
        case ws::Event::Kind::binary:
            receive(c, event->payload);
            if (!findClient(key, serial)) return;
            break;
        }
        if (c.overflowed) break;
    }
    flushMove(c);
    if (!findClient(key, serial)) return;
    if (c.overflowed) {
        logCutOff(QStringLiteral("휴대폰이 받지 않아 끊음 ") + c.endpoint);
        drop(c, true);
        return;
    }
    if (const auto code = c.reader.failed()) {
        write(c, ws::closeFrame(*code));
        c.open = false; // its close frame is sent
        drop(c);
        return;
    }
    if (handled == kTurnMessages || s.bytesAvailable() > 0) queueTurn(c);
}

void Remote::logCutOff(const QString& line) {
    // A peer that reconnects as fast as it is cut off must not fill the log instead.
    const double now = platform::clock().uptime();
    if (lastCutOffLog_ && now - *lastCutOffLog_ < kCutOffLogInterval) {
        ++cutOffsUnlogged_;
        return;
    }
    log(cutOffsUnlogged_
            ? line + QStringLiteral(" (앞서 기록하지 않은 %1번 더)").arg(cutOffsUnlogged_)
            : line);
    lastCutOffLog_ = now;
    cutOffsUnlogged_ = 0;
}

void Remote::receive(Client& client, const QByteArray& data) {
    if (data.isEmpty()) return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
    const QJsonObject message = doc.object();
    if (coalesceMove(message, client)) return;
    flushMove(client);
    if (!clients_.count(&client)) return;
    handle(message, client);
}

void Remote::write(Client& client, const QByteArray& bytes) {
    if (!client.tcp) return;
    client.tcp->write(bytes);
    if (client.tcp->bytesToWrite() > kMaxUnsentBytes) client.overflowed = true;
}

void Remote::send(const QJsonObject& reply, Client& client) {
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (client.tcp) {
        if (client.open) write(client, ws::frame(ws::Event::Kind::text, bytes));
    } else if (client.deliver) {
        client.deliver(bytes);
    }
}

void Remote::closeSocket(QTcpSocket* socket, bool cut) {
    socket->disconnect(context_.get());
    if (cut || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // What is queued (a "denied" reply, a close frame) goes out first; a peer that never
    // takes it is cut off after a grace period.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    QPointer<QTcpSocket> weak(socket);
    std::weak_ptr<bool> alive = alive_;
    platform::mainQueue().postAfter(kCloseGrace, [alive, weak] {
        if (alive.expired() || !weak) return;
        weak->abort();
        weak->deleteLater();
    });
}

void Remote::drop(Client& client, bool cut) {
    auto it = clients_.find(&client);
    if (it == clients_.end()) return;
    std::unique_ptr<Client> owned = std::move(it->second);
    clients_.erase(it);
    if (owned->cursorID) hub_.remove(*owned->cursorID);
    logTypingDrops(*owned);
    if (owned->tcp) {
        if (owned->open && !cut) owned->tcp->write(ws::closeFrame(1000));
        closeSocket(owned->tcp, cut);
    }
    changed();
}

bool Remote::storeTokenIfUnsaved() {
    if (!tokenStored_ && Token::store(token_)) {
        tokenStored_ = true;
        log(QStringLiteral("휴대폰 연결 키를 이제 저장함"));
    }
    return tokenStored_;
}

void Remote::renewToken() {
    token_ = Token::renew(&tokenStored_);
    while (!clients_.empty())
        drop(*clients_.begin()->second);
    changed();
}

void Remote::changed() {
    if (onChange) onChange();
}

bool Remote::tokenMatches(const QString& given) const {
    return RemotePage::tokenMatches(given, token_);
}

// --- addresses

bool Remote::isPrivate4(std::span<const uint8_t> b) {
    if (b.size() != 4) return false;
    switch (b[0]) {
    case 10:
    case 127:
        return true;
    case 169:
        return b[1] == 254;
    case 172:
        return (b[1] & 0xF0) == 0x10;
    case 192:
        return b[1] == 168;
    default:
        return false;
    }
}

bool Remote::isPrivate(const QHostAddress& address) {
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol: {
        const quint32 v = address.toIPv4Address();
        const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        return isPrivate4(b);
    }
    case QAbstractSocket::IPv6Protocol: {
        const Q_IPV6ADDR a = address.toIPv6Address();
        const uint8_t* b = a.c;
        static const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        if (std::equal(b, b + 16, loopback)) return true;
        if (b[0] == 0xFE && b[1] >= 0x80 && b[1] <= 0xBF) return true;
        if (b[0] == 0xFC || b[0] == 0xFD) return true;
        if (std::all_of(b, b + 10, [](uint8_t x) { return x == 0; }) && b[10] == 0xFF &&
            b[11] == 0xFF)
            return isPrivate4(std::span<const uint8_t>(b + 12, 4));
        return false;
    }
    default:
        return false;
    }
}

std::optional<platform::NetAddress> Remote::lanInterface() {
    const auto list = platform::netInterfaces().addresses();
    if (!list) return std::nullopt;
    // The phone is on the Wi-Fi or the wired network: an idle container bridge listed first
    // (docker0, up without a carrier) would hand it an address it cannot reach.
    std::optional<platform::NetAddress> best;
    auto rank = [](const platform::NetAddress& a) {
        return std::pair((a.running ? 0 : 2) + (a.virtualDevice ? 1 : 0),
                         a.interfaceName == QLatin1String("en0") ? 0 : 1);
    };
    for (const auto& a : *list) {
        if (!a.ipv4 || !a.up || a.loopback) continue;
        std::vector<uint8_t> bytes;
        for (const QString& part : a.address.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint value = part.toUInt(&ok, 10);
            if (ok && value <= 255 &&
                std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
                bytes.push_back(static_cast<uint8_t>(value));
        }
        if (!isPrivate4(bytes) || bytes[0] == 127 || bytes[0] == 169) continue;
        if (!best || rank(a) < rank(*best)) best = a;
    }
    return best;
}

std::optional<QString> Remote::lanAddress() {
    const auto chosen = lanInterface();
    if (!chosen) return std::nullopt;
    return chosen->address;
}

std::optional<QString> Remote::url() const {
    const auto address = lanAddress();
    if (!address) return std::nullopt;
    return urlFor(*address);
}

QString Remote::urlFor(const QString& address) const {
    const int port = pagePort() ? pagePort() : config_.remotePort;
    return QStringLiteral("http://") + address + QLatin1Char(':') + QString::number(port) +
           QStringLiteral("/?t=") + QString::fromLatin1(QUrl::toPercentEncoding(token_));
}

} // namespace lark
