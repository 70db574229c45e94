// The cost of one agent action over a fresh loopback connection (key checked, desk run,
// cursor moved on the simulated desktop) beside a bare request and reply on a loopback
// socket, measured by the same client in alternation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QApplication>
#include <QTcpSocket>
#include <QTimer>

#include "AgentClient.h"
#include "Bench.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/Screens.h"
#include "engine/typing/TypeQueue.h"
#include "platform/sim/SimDesktop.h"
#include "remote/AgentServer.h"
#include "remote/AutoDesk.h"

using namespace lark;
using bench::roundTrip;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    sim::SimDesktop sim;
    sim.addDisplay({1, {0, 0, 1440, 900}, "DISP-A", "Main"});
    sim.addProcess(412, "Mail");
    sim.addWindow(412, {77, 0, {100, 100, 800, 600}, "Inbox"});
    Screens::invalidateDisplays();
    Injector::resetForTesting();

    CursorHub hub;
    TypeQueue typing;
    AutoDesk desk(hub, typing);
    AutoRole role;
    role.id = "auto-bench";
    role.name = "AI 1";
    role.rank = AutoRole::Rank::lead;
    role.canClick = role.canType = role.canScroll = true;
    desk.configure({role});
    AgentServer server(desk, 0);
    server.start();
    if (!server.listening()) {
        std::fprintf(stderr, "agent bench: the server did not start\n");
        return 1;
    }

    // The reference: a server on the same event loop that answers a whole head at once.
    bench::BareServer bare(AgentServer::replyBytes(200, R"({"ok":true,"x":300,"y":300})"));

    const quint16 agentPort = server.port();
    const quint16 barePort = bare.port();
    const QByteArray key = server.token().toLatin1();
    std::vector<double> act, rtt;
    std::atomic<bool> failed{false};
    std::thread client([&] {
        constexpr int kRounds = 600, kWarm = 60;
        for (int i = 0; i < kRounds + kWarm; ++i) {
            const QByteArray body = QStringLiteral(R"({"cursor":"AI 1","t":"to","x":%1,"y":%2})")
                                        .arg(200 + i % 400)
                                        .arg(200 + i % 300)
                                        .toUtf8();
            const QByteArray post = "POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
                                    "Bearer " +
                                    key + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\n\r\n" + body;
            const QByteArray get =
                "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key + "\r\n\r\n";
            const double a = roundTrip(agentPort, post);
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
    if (failed) {
        std::fprintf(stderr, "agent bench: an exchange failed\n");
        return 1;
    }
    const double a = bench::median(act) / 1000.0;
    const double b = bench::median(rtt) / 1000.0;
    bench::print("agent-act-median-us", a, "us");
    bench::print("loopback-rtt-median-us", b, "us");
    bench::print("agent-act-per-rtt", b > 0 ? a / b : 0, "x");
    return 0;
}
