#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include "engine/Config.h"
#include "platform/NetInterfaces.h"
#include "platform/WindowList.h"
#include "remote/ListenFailure.h"
#include "remote/RemotePage.h"
#include "remote/WebSocketFrames.h"

class QTcpServer;
class QTcpSocket;

namespace lark {

class CursorHub;
class TypeQueue;
class VCursor;

// The phone remote: a page server that hands the touch-pad page to a browser presenting the
// pairing token, and a WebSocket server on the next port through which that page drives a
// cursor of its own ("remote-N"). Both listen on every interface but serve only peers on
// private or link-local addresses. Every listener, connection and deadline lives on the main
// thread; deadlines run through the main queue. Main thread only.
class Remote {
public:
    // An open page connection is closed after this long, reply or not.
    static constexpr double kPageDeadline = 10.0;
    // A WebSocket client still unpaired this long after connecting is dropped.
    static constexpr double kPairDeadline = 3.0;
    // A dropped client's socket that has not closed this long after closing is cut off.
    static constexpr double kCloseGrace = 2.0;
    static constexpr int kMaxPageConnections = 16;
    static constexpr int kMaxClients = 16;
    static constexpr int kMaxUnpairedClients = 4;
    // One address may hold only part of the places, so one peer (or one web page) cannot
    // keep every phone out.
    static constexpr int kMaxPagesPerPeer = 4;
    static constexpr int kMaxUnpairedPerPeer = 2;
    static constexpr int kMaxMessageBytes = 16384;
    static constexpr int kMaxFragments = 64;
    // What a client may send after its handshake before it has paired: the page sends one
    // small message. Every frame counts, pings and empty fragments too.
    static constexpr int64_t kPreauthBytes = 4096;
    static constexpr int64_t kPreauthFrames = 8;
    // One turn of the event loop reads at most this much of one client and handles at most
    // this many of its messages; the rest waits for the next turn, after other sockets.
    static constexpr qsizetype kTurnBytes = 32768;
    static constexpr int kTurnMessages = 32;
    // A client that leaves this much of what it was sent unread is cut off.
    static constexpr qint64 kMaxUnsentBytes = 256 * 1024;
    // Typing steps a phone may queue: a burst, then a steady rate per second.
    static constexpr double kTypingBurst = 120;
    static constexpr double kTypingRate = 60;
    // Clients cut off for what they sent are logged at most once in this many seconds.
    static constexpr int kCutOffLogInterval = 10;

    // One WebSocket connection, paired or not. A client without a socket (made with
    // addClient) hands the replies it is sent to `deliver`.
    struct Client {
        std::optional<QString> cursorID;
        QString endpoint;  // the peer as text, for the log
        QHostAddress peer; // as places are counted: an IPv6 address by its /64
        QPointer<QTcpSocket> tcp;
        std::function<void(const QByteArray&)> deliver;
        uint64_t serial = 0; // tells a client from a later one at the same address

        RemotePageRequest head; // the opening request, until it is answered
        bool open = false;      // the handshake was accepted
        ws::FrameReader reader{kMaxMessageBytes, kMaxFragments};
        int64_t preauthBytes = 0;
        bool turnQueued = false;
        bool overflowed = false; // unsent bytes passed the bound
        double moveX = 0, moveY = 0;
        bool movePending = false;
        double typingTokens = kTypingBurst;
        double typingAt = -1;
        int64_t typingDropped = 0;
    };

    // Where the servers listen. Ports 0 let the system choose (tests).
    struct Listen {
        QHostAddress address = QHostAddress::Any;
        std::optional<uint16_t> pagePort;      // unset: config.remotePort
        std::optional<uint16_t> webSocketPort; // unset: config.remotePort + 1
    };

    Remote(CursorHub& hub, const Config& config, TypeQueue& typing);
    Remote(CursorHub& hub, const Config& config, TypeQueue& typing, Listen listen);
    ~Remote();
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    // Starts both servers, once, when the remote is enabled.
    void start();
    // A new pairing token; every client is dropped.
    void renewToken();
    // Stores the pairing token in force when it could not be stored before (a full disk at
    // start); the phones paired meanwhile stay paired. True once it is stored.
    bool storeTokenIfUnsaved();

    int pairedCount() const;
    const QString& token() const { return token_; }
    const std::optional<QString>& error() const { return error_; }
    // Why a server could not listen (the first that failed); nothing while both listen. The
    // phone cannot connect then, whatever the address.
    const std::optional<ListenFailure>& listenFailure() const { return listenFailure_; }
    // "http://ADDR:PORT/?t=TOKEN" on the address lanInterface() picks, or nullopt without one.
    std::optional<QString> url() const;
    // The same on `address`.
    QString urlFor(const QString& address) const;
    // The ports actually listened on (0 while a server is not listening).
    uint16_t pagePort() const;
    uint16_t webSocketPort() const;

    // The machine's IPv4 address on the local network, for the phone to reach: an up,
    // non-loopback interface's address in 10/8, 172.16/12 or 192.168/16. An interface that
    // is running (it has a carrier) comes before one that is not, and a real one before a
    // virtual one (a container or VM bridge, a tunnel) of the same state; then "en0", then
    // the system's order. nullopt when none.
    static std::optional<platform::NetAddress> lanInterface();
    static std::optional<QString> lanAddress();
    // What tells one peer from another when places are counted: an IPv4 address (IPv4 in
    // IPv6 as IPv4), or the /64 an IPv6 address lies in (one machine may take any number of
    // addresses there).
    static QHostAddress placeOf(const QHostAddress& address);
    // The peer rule: private, loopback and link-local addresses pass.
    static bool isPrivate(const QHostAddress& address);
    static bool isPrivate4(std::span<const uint8_t> bytes);
    // A phone's name as it is shown and logged: control characters blanked, trimmed,
    // "휴대폰" when empty, at most 10 characters.
    static QString phoneName(const QJsonValue& name);
    // What the phone shows when a press or scroll is not made because it cannot land.
    static QString unreachableText(platform::Reach reach);

    bool tokenMatches(const QString& given) const;

    // Every open client (paired or not), by identity.
    const std::map<Client*, std::unique_ptr<Client>>& clients() const { return clients_; }
    // A client without a socket, as if one had just connected (the message handler's tests
    // and fuzzer use it).
    Client& addClient(const QString& endpoint,
                      std::function<void(const QByteArray&)> deliver = nullptr);
    // One message from a client, in arrival order.
    void handle(const QJsonObject& message, Client& client);
    // Removes a client, its cursor and its connection (at once when `cut`, else after what
    // was sent to it has gone out).
    void drop(Client& client, bool cut = false);

    // Decides which peers are served; the peer rule unless a test replaces it.
    std::function<bool(const QHostAddress&)> peerAllowed = &Remote::isPrivate;
    std::function<void()> onChange;

private:
    void startPage();
    void startWebSocket();
    void listenerFailed(const QString& name, const QTcpServer& server, uint16_t port);
    void servePage(QTcpSocket* socket);
    void closePage(QTcpSocket* socket, bool abort);
    void acceptWebSocket(QTcpSocket* socket);
    Client* findClient(Client* key, uint64_t serial) const;
    void turn(Client* key, uint64_t serial);
    bool readHandshake(Client& client);
    void queueTurn(Client& client);
    void receive(Client& client, const QByteArray& data);
    void send(const QJsonObject& reply, Client& client);
    void write(Client& client, const QByteArray& bytes);
    void closeSocket(QTcpSocket* socket, bool cut);
    void logCutOff(const QString& line);
    void changed();
    int unpairedCount() const;
    int unpairedFrom(const QHostAddress& peer) const;
    // Sums a paired client's "move" into one move applied at flushMove; false for any other
    // message.
    bool coalesceMove(const QJsonObject& message, Client& client);
    void flushMove(Client& client);
    // How many of `wanted` typing steps the client may queue now; the rest are counted as
    // dropped and logged once when the run of drops ends.
    int takeTypingSteps(Client& client, int wanted);
    void logTypingDrops(Client& client);
    std::shared_ptr<VCursor> pairedCursor(const Client& client) const;
    void pair(const QJsonObject& message, Client& client);
    void key(const QJsonObject& message, Client& client, VCursor& c);

    CursorHub& hub_;
    Config config_;
    TypeQueue& typing_;
    Listen listen_;
    QString token_;
    bool tokenStored_ = false;
    QString pageTemplate_;
    std::unique_ptr<QTcpServer> http_;
    std::unique_ptr<QTcpServer> wsTcp_;
    std::map<Client*, std::unique_ptr<Client>> clients_;
    struct Page {
        QHostAddress peer; // as places are counted: an IPv6 address by its /64
        uint64_t serial = 0;
    };
    struct PlaceOrder {
        bool operator()(const QHostAddress& a, const QHostAddress& b) const {
            return a.toString() < b.toString();
        }
    };
    std::map<QTcpSocket*, Page> pages_; // open page connections and their peers
    uint64_t pageSerial_ = 0;
    int64_t seq_ = 0;
    std::optional<double> lastCutOffLog_;
    int64_t cutOffsUnlogged_ = 0;
    uint64_t clientSerial_ = 0;
    std::optional<QString> error_;
    std::optional<ListenFailure> listenFailure_;
    // Scheduled work holds this weakly and does nothing once the remote is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The context of every signal connection; destroyed first, so no handler runs while the
    // servers and sockets below it are torn down.
    std::unique_ptr<QObject> context_;
};

} // namespace lark
