#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "remote/AgentRequest.h"
#include "remote/ListenFailure.h"

class QTcpServer;
class QTcpSocket;

namespace lark {

class AutoDesk;

// The door through which AI agents on this computer drive automation cursors: HTTP/1.1 on
// the loopback address only, one request per connection, JSON bodies, a bearer key from
// the file "agent-token". Every connection is read on the main thread and dropped without
// a reply when it grows past the size cap, stays incomplete past its deadline (through the
// main queue), or sends a length that can never be served.
class AgentServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 58310;
    static constexpr qsizetype kMaxRequestBytes = 65536;
    static constexpr double kDeadlineSeconds = 10.0;
    // Open connections beyond this evict the oldest one still incomplete, so idle peers
    // cannot use up the process's descriptors; one whose head carried the key goes last.
    // The system queues as many waiting connections as the server holds.
    static constexpr size_t kMaxConnections = 128;
    // New connections served in one turn of the event loop. Agents that connect again the
    // moment they have their answer keep the system's queue of waiting connections full: taken
    // all at once, they would hold the loop for as long as they keep coming, and a connection
    // already open whose request came after it was accepted, like everything else the main
    // thread does, would wait all that while.
    static constexpr int kConnectionsPerTurn = 8;
    static const QString kKeyFileName; // "agent-token"

    struct Reply {
        int code = 200;
        QByteArray body;
        // The reply instead, once what the action posted was not seen arriving.
        std::function<Reply()> lost;
    };

    // `keyPath` empty: "agent-token" in the configuration folder.
    explicit AgentServer(AutoDesk& desk, quint16 port = kPort, QString keyPath = {});
    ~AgentServer() override;

    // Starts listening on 127.0.0.1 once; a second call does nothing while listening.
    void start();
    bool listening() const;
    quint16 port() const { return port_; }

    const QString& token() const { return token_; }
    // The file the key is kept in (what an agent reads).
    const QString& keyPath() const { return keyPath_; }
    // Makes and stores a new key. Only when it was stored does it replace the key in
    // force (an agent could not read a key that was never written); false otherwise.
    bool renewToken();
    // The stored key, or a fresh one (stored if possible) when the file holds none;
    // `stored` (when given) tells whether the key returned is the one in the file.
    static QString loadToken(const QString& path, bool* stored = nullptr);
    // Stores the key in force when it could not be stored before (a full disk at start), so
    // an agent can read it. True once it is stored.
    bool storeKeyIfUnsaved();

    std::optional<double> lastClientAt() const { return lastClientAt_; }
    const std::optional<QString>& error() const { return error_; }
    // Why start() could not listen; nothing while it listens or has not tried.
    const std::optional<ListenFailure>& listenFailure() const { return listenFailure_; }
    size_t openConnections() const { return connections_.size(); }

    // The full reply bytes for (code, body).
    static QByteArray replyBytes(int code, const QByteArray& body);
    // The key check: no "origin" header, "Bearer " then exactly `token`, compared in
    // constant time for keys of equal length.
    static bool authorized(const AgentRequest& request, const QString& token);
    // The answer to one complete request; an authorised one moves lastClientAt.
    Reply answer(const AgentRequest& request);

    // Raises the soft limit of open descriptors to the hard limit; the new soft limit.
    static uint64_t raiseDescriptorLimit();

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        AgentRequestReader reader{kMaxRequestBytes};
        bool answered = false;
        bool keyed = false;      // its head carried the key
        bool delivering = false; // answered, its reply waiting for the action's delivery
    };

    // answer() without telling the desk's watchers; `acted` says whether they are to be told.
    Reply respond(const AgentRequest& request, bool& acted);
    void serve();
    // Serves what is left waiting once the event loop has turned.
    void serveNextTurn();
    void read(uint64_t id);
    // Writes the reply to connection `id` (if it is still open) and tells the desk's watchers.
    void reply(uint64_t id, const Reply& r, bool acted);
    void cancel(uint64_t id);
    void evictOldestIncomplete();
    // What a connection has sent so far, looked at without taking it.
    struct Peek {
        bool waiting = false;     // any bytes at all
        bool keyed = false;       // the head carries the key
        bool wholeAction = false; // a whole action request with the key
    };
    Peek peek(qintptr descriptor) const;
    static bool isAction(const AgentRequest& request);
    // The window list's look-ahead for the action being served; `again` starts it afresh
    // when one is already on its way.
    void lookAhead(bool again);
    void endLookAhead();

    AutoDesk& desk_;
    quint16 port_;
    QString keyPath_;
    QString token_;
    bool tokenStored_ = false;
    QTcpServer* listener_ = nullptr;
    std::optional<double> lastClientAt_;
    std::optional<QString> error_;
    std::optional<ListenFailure> listenFailure_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_; // by arrival order
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool lookingAhead_ = false;
    int servedThisTurn_ = 0;
    bool nextTurnPosted_ = false;
    // The connection last accepted and what it had sent then, until it is served.
    std::optional<std::pair<qintptr, Peek>> accepted_;
};

} // namespace lark
