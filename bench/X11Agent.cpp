// One agent action against the running program on X11 (Xvfb with openbox and 30 windows)
// beside a bare request and reply on a loopback socket, measured by the same client in
// alternation:
//   x11-agent-act-median-us     POST /v1/act "to" over a fresh connection to the program
//   x11-loopback-rtt-median-us  the same exchange with a server that only answers
//   x11-agent-act-per-rtt       the first over the second
// The program binds its fixed ports, so the bench runs in a network namespace of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "Bench.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;

namespace {

constexpr quint16 kAgentPort = 58310;

// One request on a new connection; the reply read until the server closes. Nanoseconds,
// or a negative value when the exchange failed or the reply was not "200 OK".
double roundTrip(quint16 port, const QByteArray& request) {
    static const QByteArray kOk = "HTTP/1.1 200 OK\r\n";
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, request.constData(), request.size(), 0) == request.size();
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

// The program's settings: one agent role that may act anywhere without asking.
void seed(const QString& configHome) {
    QDir().mkpath(configHome + "/Larkspindle");
    const QByteArray snapshot =
        R"({"cursors":[{"id":"6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8","name":"Mine","skinID":1,)"
        R"("colorIndex":0,"display":"고정 안 함","target":"대기 중"}],"preferences":{)"
        R"("launchAtLogin":false,"cursorSize":48,"inactiveOpacity":0.45,"hideAfter":2,)"
        R"("clickRipple":true,"hideFromCapture":true,"autoSummon":false,"observeAI":true,)"
        R"("requireConfirmation":false,"bubbleSeconds":4,"chatSound":true,"keepDays":30,)"
        R"("trackpadSpeed":1,"mouseSpeed":1,"keyboardStep":8,"theme":"시스템",)"
        R"("aiPolicy":"금지 앱만 막기","humanWindow":"그냥 하기","language":"en",)"
        R"("autoRolesRaw":[{"id":"agent-bench","name":"Bench","rank":"lead","canClick":true,)"
        R"("canType":true,"canScroll":true,"apps":[],"skinID":1,"colorIndex":0}]},)"
        R"("messages":[]})";
    QJsonObject defaults;
    defaults["Larkspindle.frontend.v1"] = QString::fromUtf8(snapshot);
    defaults["Larkspindle.onboarding.seen"] = true;
    QFile f(configHome + "/Larkspindle/defaults.json");
    if (f.open(QIODevice::WriteOnly)) f.write(QJsonDocument(defaults).toJson());
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("LARK_BENCH_IN_NETNS")) {
        const QString netns = QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                              QStringLiteral("/../tests/e2e/in_netns.sh");
        ::setenv("LARK_BENCH_IN_NETNS", "1", 1);
        const QByteArray script = QFile::encodeName(netns);
        ::execlp("bash", "bash", script.constData(), argv[0], static_cast<char*>(nullptr));
        std::fprintf(stderr, "x11 agent bench: no bash\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    test::XServer x(true);
    if (!x.running()) {
        std::fprintf(stderr, "x11 agent bench: no X server: %s\n", x.error().c_str());
        return 0;
    }
    // Thirty managed windows over the screen, overlapping as on a busy desktop.
    QStringList specs;
    for (int i = 0; i < 30; ++i)
        specs << QStringLiteral("w%1:normal:%2,%3,300x220").arg(i).arg(30 * i).arg(18 * i);
    test::TargetProcess windows(LARK_XWINDOWS, specs, x.environment());
    if (windows.waitFor(QRegularExpression("^ready"), 30000).isEmpty()) {
        std::fprintf(stderr, "x11 agent bench: the windows did not open\n");
        return 0;
    }

    QTemporaryDir home;
    QProcessEnvironment env = x.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("XDG_SESSION_TYPE");
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    seed(home.path() + "/config");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    // LARK_BENCH_PROGRAM: another build of the program, to set beside this one.
    const QString binary = qEnvironmentVariableIsSet("LARK_BENCH_PROGRAM")
                               ? qEnvironmentVariable("LARK_BENCH_PROGRAM")
                               : QStringLiteral(LARK_PROGRAM);
    program.start(binary, {});
    const QString keyFile = home.path() + "/data/Larkspindle/agent-token";
    QByteArray key;
    for (int i = 0; i < 600 && program.state() != QProcess::NotRunning; ++i) {
        QFile f(keyFile);
        if (f.open(QIODevice::ReadOnly)) key = f.readAll().trimmed();
        if (!key.isEmpty() &&
            roundTrip(kAgentPort, "GET /v1/cursors HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Authorization: Bearer " +
                                      key + "\r\n\r\n") > 0)
            break;
        key.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (key.isEmpty()) {
        std::fprintf(stderr, "x11 agent bench: the program's agent API did not answer\n");
        program.kill();
        program.waitForFinished(5000);
        return 0;
    }

    // The reference: a server on an event loop of its own that answers a whole head at once.
    QTcpServer bare;
    bare.listen(QHostAddress::LocalHost, 0);
    const QByteArray bareReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 27\r\nConnection: close\r\n\r\n"
                                 R"({"ok":true,"x":300,"y":300})";
    QObject::connect(&bare, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = bare.nextPendingConnection()) {
            auto* buffer = new QByteArray;
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, buffer, &bareReply] {
                *buffer += s->readAll();
                if (!buffer->contains("\r\n\r\n")) return;
                s->write(bareReply);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, [s, buffer] {
                delete buffer;
                s->deleteLater();
            });
        }
    });
    const quint16 barePort = bare.serverPort();

    std::vector<double> act, rtt;
    std::atomic<bool> failed{false};
    std::thread client([&] {
        constexpr int kRounds = 600, kWarm = 60;
        for (int i = 0; i < kRounds + kWarm; ++i) {
            // Points over the windows, so each action finds the window under the cursor.
            const QByteArray body = QStringLiteral(R"({"cursor":"Bench","t":"to","x":%1,"y":%2})")
                                        .arg(60 + (i * 37) % 1100)
                                        .arg(40 + (i * 23) % 700)
                                        .toUtf8();
            const QByteArray post = "POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
                                    "Bearer " +
                                    key + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\n\r\n" + body;
            const QByteArray get =
                "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key + "\r\n\r\n";
            const double a = roundTrip(kAgentPort, post);
            const double b = roundTrip(barePort, get);
            if (a < 0 || b < 0) {
                failed = true;
                break;
            }
            if (i >= kWarm) {
                act.push_back(a);
                rtt.push_back(b);
            }
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    if (failed) {
        std::fprintf(stderr, "x11 agent bench: an exchange failed\n");
        return 0;
    }
    const double a = bench::median(act) / 1000.0;
    const double b = bench::median(rtt) / 1000.0;
    bench::print("x11-agent-act-median-us", a, "us");
    bench::print("x11-loopback-rtt-median-us", b, "us");
    bench::print("x11-agent-act-per-rtt", b > 0 ? a / b : 0, "x");
    return 0;
}
