#include "remote/Remote.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include "engine/CursorHub.h"
#include "engine/Log.h"
#include "engine/Token.h"
#include "platform/MainQueue.h"
#include "platform/NetInterfaces.h"
#include "remote/RemotePage.h"

namespace lark {

namespace {

const QString kPageName = QStringLiteral("페이지");
const QString kWebSocketName = QStringLiteral("웹소켓");

QString endpointText(const QHostAddress& address, quint16 port) {
    QHostAddress a = address;
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4) a = QHostAddress(v4);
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

void Remote::listenerFailed(const QString& name, const QString& description) {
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
        listenerFailed(kPageName, http_->errorString());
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
        log(QStringLiteral("휴대폰 서버 시작 실패 ") + *error_);
        return;
    }
    ws_ = std::make_unique<QWebSocketServer>(QStringLiteral("Larkspindle"),
                                             QWebSocketServer::NonSecureMode);
    QObject::connect(ws_.get(), &QWebSocketServer::newConnection, context_.get(), [this] {
        while (QWebSocket* socket = ws_->nextPendingConnection())
            attach(socket);
    });
    // Our own TCP server takes the connection, so the peer is judged before any handshake.
    wsTcp_ = std::make_unique<QTcpServer>();
    QObject::connect(wsTcp_.get(), &QTcpServer::newConnection, context_.get(), [this] {
        while (QTcpSocket* socket = wsTcp_->nextPendingConnection())
            acceptWebSocket(socket);
    });
    if (!wsTcp_->listen(listen_.address, port)) {
        listenerFailed(kWebSocketName, wsTcp_->errorString());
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
    if (!peerAllowed(socket->peerAddress()) ||
        static_cast<int>(pages_.size()) >= kMaxPageConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    pages_.insert(socket);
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
        auto it = clients_.find(key);
        if (it == clients_.end() || it->second->serial != serial) return;
        if (!it->second->cursorID) drop(*it->second);
    });
    return c;
}

void Remote::acceptWebSocket(QTcpSocket* socket) {
    if (!peerAllowed(socket->peerAddress()) || static_cast<int>(clients_.size()) >= kMaxClients ||
        unpairedCount() >= kMaxUnpairedClients) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    Client& c = addClient(endpointText(socket->peerAddress(), socket->peerPort()));
    c.tcp = socket;
    const uint64_t serial = c.serial;
    // A connection that ends during the handshake takes its client with it.
    QObject::connect(socket, &QTcpSocket::disconnected, context_.get(), [this, key = &c, serial] {
        auto it = clients_.find(key);
        if (it != clients_.end() && it->second->serial == serial) drop(*it->second);
    });
    ws_->handleConnection(socket);
}

void Remote::attach(QWebSocket* ws) {
    Client* client = nullptr;
    for (const auto& [key, c] : clients_) {
        if (!c->ws && c->tcp && c->tcp->peerPort() == ws->peerPort() &&
            c->tcp->peerAddress() == ws->peerAddress()) {
            client = c.get();
            break;
        }
    }
    if (!client) {
        // Its connection was dropped while the handshake completed.
        ws->abort();
        ws->deleteLater();
        return;
    }
    client->ws = ws;
    ws->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    ws->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    const uint64_t serial = client->serial;
    auto find = [this, key = client, serial]() -> Client* {
        auto it = clients_.find(key);
        return it != clients_.end() && it->second->serial == serial ? it->second.get() : nullptr;
    };
    QObject::connect(ws, &QWebSocket::disconnected, context_.get(), [this, find] {
        if (Client* c = find()) drop(*c);
    });
    QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
    QObject::connect(ws, &QWebSocket::textMessageReceived, context_.get(),
                     [this, find](const QString& text) {
                         if (Client* c = find()) receive(*c, text.toUtf8());
                     });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, context_.get(),
                     [this, find](const QByteArray& data) {
                         if (Client* c = find()) receive(*c, data);
                     });
}

void Remote::receive(Client& client, const QByteArray& data) {
    if (data.isEmpty()) return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
    handle(doc.object(), client);
}

void Remote::send(const QJsonObject& reply, Client& client) {
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (client.ws)
        client.ws->sendTextMessage(QString::fromUtf8(bytes));
    else if (!client.tcp && client.deliver)
        client.deliver(bytes);
}

void Remote::drop(Client& client) {
    auto it = clients_.find(&client);
    if (it == clients_.end()) return;
    std::unique_ptr<Client> owned = std::move(it->second);
    clients_.erase(it);
    if (owned->cursorID) hub_.remove(*owned->cursorID);
    if (owned->ws) {
        // Closing sends what is queued (a "denied" reply) first; the socket deletes itself once
        // closed, and a peer that never takes the bytes is cut off after a grace period.
        owned->ws->close();
        QPointer<QWebSocket> weak = owned->ws;
        std::weak_ptr<bool> alive = alive_;
        platform::mainQueue().postAfter(kCloseGrace, [alive, weak] {
            if (alive.expired() || !weak) return;
            weak->abort();
            weak->deleteLater();
        });
    } else if (owned->tcp) {
        owned->tcp->abort();
        owned->tcp->deleteLater();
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

std::optional<QString> Remote::lanAddress() {
    const auto list = platform::netInterfaces().addresses();
    if (!list) return std::nullopt;
    std::optional<QString> first;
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
        if (a.interfaceName == QLatin1String("en0")) return a.address;
        if (!first) first = a.address;
    }
    return first;
}

std::optional<QString> Remote::url() const {
    const auto address = lanAddress();
    if (!address) return std::nullopt;
    const int port = pagePort() ? pagePort() : config_.remotePort;
    return QStringLiteral("http://") + *address + QLatin1Char(':') + QString::number(port) +
           QStringLiteral("/?t=") + QString::fromLatin1(QUrl::toPercentEncoding(token_));
}

} // namespace lark
