// What the agent benches share: one request over a fresh loopback connection, the bare server
// their figures stand beside, the program's settings with its agent roles, and a running copy
// of the program with a home of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace bench {

constexpr quint16 kAgentPort = 58310;

// One request on a new connection; the reply read until the server closes. Nanoseconds,
// or a negative value when the exchange failed or the reply was not "200 OK".
inline double roundTrip(quint16 port, const QByteArray& request) {
    static const QByteArray kOk = "HTTP/1.1 200 OK\r\n";
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, request.constData(), size_t(request.size()), 0) == request.size();
    char buf[4096];
    QByteArray head;
    while (ok) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (head.size() < kOk.size()) head.append(buf, n);
    }
    ::close(fd);
    const auto end = std::chrono::steady_clock::now();
    if (!ok || !head.startsWith(kOk)) return -1;
    return std::chrono::duration<double, std::nano>(end - start).count();
}

// The reference: a server on the caller's event loop that answers each request as soon as its
// whole head has come, with `reply`, and closes.
class BareServer {
public:
    explicit BareServer(QByteArray reply) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, this] {
                    *buffer += s->readAll();
                    if (!buffer->contains("\r\n\r\n")) return;
                    s->write(reply_);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                    delete buffer;
                    s->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QByteArray reply_;
    QTcpServer server_;
};

// POST /v1/act with `body`.
inline QByteArray actRequest(const QByteArray& key, const QByteArray& body) {
    return "POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The program's settings: agent roles named `roles` that may act anywhere without asking.
inline void seed(const QString& configHome, const QStringList& roles) {
    QDir().mkpath(configHome + "/Larkspindle");
    QJsonArray autoRoles;
    for (const QString& name : roles)
        autoRoles.append(QJsonObject{{"id", "agent-" + name.toLower()},
                                     {"name", name},
                                     {"rank", "lead"},
                                     {"canClick", true},
                                     {"canType", true},
                                     {"canScroll", true},
                                     {"apps", QJsonArray()},
                                     {"skinID", 1},
                                     {"colorIndex", 0}});
    QJsonObject snapshot = QJsonDocument::fromJson(
                               R"({"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8",)"
                               R"("name":"Mine","skinID":1,"colorIndex":0,"display":"고정 안 함",)"
                               R"("target":"대기 중"}],"preferences":{"launchAtLogin":false,)"
                               R"("cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,)"
                               R"("clickRipple":true,"hideFromCapture":true,"autoSummon":false,)"
                               R"("observeAI":true,"requireConfirmation":false,"bubbleSeconds":4,)"
                               R"("chatSound":true,"keepDays":30,"trackpadSpeed":1,"mouseSpeed":1,)"
                               R"("keyboardStep":8,"theme":"시스템","aiPolicy":"금지 앱만 막기",)"
                               R"("humanWindow":"그냥 하기","language":"en"},"messages":[]})")
                               .object();
    QJsonObject preferences = snapshot["preferences"].toObject();
    preferences["autoRolesRaw"] = autoRoles;
    snapshot["preferences"] = preferences;
    QJsonObject defaults;
    defaults["Larkspindle.frontend.v1"] =
        QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
    defaults["Larkspindle.onboarding.seen"] = true;
    QFile f(configHome + "/Larkspindle/defaults.json");
    if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(defaults).toJson());
}

// A running copy of the program with a home of its own and the agent key it wrote.
class Program {
public:
    Program(const QString& binary, const QProcessEnvironment& display,
            const QStringList& roles = {QStringLiteral("Bench")}) {
        QProcessEnvironment env = display;
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_DATA_HOME", home_.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        env.insert("XDG_RUNTIME_DIR", home_.path() + "/run");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("XDG_SESSION_TYPE");
        QDir().mkpath(home_.path() + "/run");
        QFile::setPermissions(home_.path() + "/run", QFileDevice::ReadOwner |
                                                         QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
        seed(home_.path() + "/config", roles);
        process_.setProcessEnvironment(env);
        // LARK_BENCH_PROGRAM_LOG names a file for the program's output (to see why it stopped).
        const QString log = qEnvironmentVariable("LARK_BENCH_PROGRAM_LOG");
        process_.setStandardOutputFile(log.isEmpty() ? QProcess::nullDevice() : log);
        process_.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log,
                                      QIODevice::Append);
        process_.start(binary, {});
        const QString keyFile = home_.path() + "/data/Larkspindle/agent-token";
        for (int i = 0; i < 600 && process_.state() != QProcess::NotRunning; ++i) {
            QFile f(keyFile);
            if (f.open(QIODevice::ReadOnly)) key_ = f.readAll().trimmed();
            if (!key_.isEmpty() &&
                roundTrip(kAgentPort, "GET /v1/cursors HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Authorization: Bearer " +
                                          key_ + "\r\n\r\n") > 0)
                return;
            key_.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~Program() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Empty when its agent API never answered.
    const QByteArray& key() const { return key_; }
    qint64 pid() const { return process_.processId(); }

private:
    QTemporaryDir home_;
    QProcess process_;
    QByteArray key_;
};

} // namespace bench
