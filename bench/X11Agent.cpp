// One agent action against the running program on X11 (Xvfb with openbox and 30 windows)
// beside a bare request and reply on a loopback socket, measured by the same client in
// alternation:
//   x11-agent-act-median-us     POST /v1/act "to" over a fresh connection to the program
//   x11-loopback-rtt-median-us  the same exchange with a server that only answers
//   x11-agent-act-per-rtt       the first over the second
// LARK_BENCH_PROGRAM names another build to set beside this one in the same run: the two
// take turns in blocks (this, other, this, other) on the same desktop, and its figures carry
// the suffix "-other". The program binds its fixed ports, so the bench runs in a network
// namespace of its own and one program runs at a time.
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "AgentClient.h"
#include "Bench.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using bench::kAgentPort;
using bench::Program;
using bench::roundTrip;

namespace {

struct Samples {
    std::vector<double> act, rtt;
};

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("LARK_BENCH_IN_NETNS")) {
        const QString netns = QStringLiteral(LARK_SOURCE_DIR "/tests/e2e/in_netns.sh");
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

    // The reference: a server on an event loop of its own that answers a whole head at once.
    bench::BareServer bare("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Content-Length: 27\r\nConnection: close\r\n\r\n"
                           R"({"ok":true,"x":300,"y":300})");
    const quint16 barePort = bare.port();

    // One block: `rounds` actions against the running program, each beside a bare exchange.
    auto measure = [&](const QByteArray& key, int rounds, Samples& into) {
        std::atomic<bool> failed{false};
        std::thread client([&] {
            constexpr int kWarm = 60;
            for (int i = 0; i < rounds + kWarm; ++i) {
                // Points over the windows, so each action finds the window under the cursor.
                const QByteArray body =
                    QStringLiteral(R"({"cursor":"Bench","t":"to","x":%1,"y":%2})")
                        .arg(60 + (i * 37) % 1100)
                        .arg(40 + (i * 23) % 700)
                        .toUtf8();
                const QByteArray post =
                    "POST /v1/act HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
                const QByteArray get =
                    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key +
                    "\r\n\r\n";
                const double a = roundTrip(kAgentPort, post);
                const double b = roundTrip(barePort, get);
                if (a < 0 || b < 0) {
                    failed = true;
                    break;
                }
                if (i >= kWarm) {
                    into.act.push_back(a);
                    into.rtt.push_back(b);
                }
            }
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        client.join();
        return !failed;
    };

    const QString mine = QStringLiteral(LARK_PROGRAM);
    const QString other = qEnvironmentVariable("LARK_BENCH_PROGRAM");
    std::vector<QString> turns;
    int rounds = 600;
    if (other.isEmpty()) {
        turns = {mine};
    } else {
        turns = {mine, other, mine, other};
        rounds = 300;
    }
    Samples ours, theirs;
    for (size_t t = 0; t < turns.size(); ++t) {
        Program program(turns[t], x.environment());
        if (program.key().isEmpty()) {
            std::fprintf(stderr, "x11 agent bench: the agent API of %s did not answer\n",
                         qPrintable(turns[t]));
            return 0;
        }
        if (!measure(program.key(), rounds, t % 2 == 0 ? ours : theirs)) {
            std::fprintf(stderr, "x11 agent bench: an exchange failed\n");
            return 0;
        }
    }
    auto report = [](const Samples& s, const char* act, const char* rtt, const char* per) {
        const double a = bench::median(s.act) / 1000.0;
        const double b = bench::median(s.rtt) / 1000.0;
        bench::print(act, a, "us");
        bench::print(rtt, b, "us");
        bench::print(per, b > 0 ? a / b : 0, "x");
    };
    report(ours, "x11-agent-act-median-us", "x11-loopback-rtt-median-us", "x11-agent-act-per-rtt");
    if (!other.isEmpty())
        report(theirs, "x11-agent-act-median-us-other", "x11-loopback-rtt-median-us-other",
               "x11-agent-act-per-rtt-other");
    return 0;
}
