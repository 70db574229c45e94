// Several agents at once against the running program on X11 (Xvfb with openbox, 30 windows,
// xev and a Qt window), each figure beside its reference in the same run:
//   x11-click-unpinged-us             an agent's click into xev, which answers no ping
//   x11-click-pinged-us               the same click into a Qt window, which answers pings
//   agents-alone-moves-per-s          one agent's moves, nobody else acting
//   agents-beside-click-moves-per-s   the same agent's moves while another clicks into xev
//   agents-beside-click-moves-ratio   the second over the first
//   agents-8-worst-ms                 the slowest reply of 8 agents moving at once for 10 s
//   agents-8-bare-worst-ms            the same 8 clients against a server that only answers
// The program binds its fixed ports, so the bench runs in a network namespace of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>

#include "AgentClient.h"
#include "Bench.h"
#include "support/TargetProcess.h"
#include "support/XServer.h"

using namespace lark;
using bench::actRequest;
using bench::kAgentPort;
using bench::roundTrip;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray move(const QString& who, int i) {
    return QStringLiteral(R"({"cursor":"%1","t":"to","x":%2,"y":%3})")
        .arg(who)
        .arg(60 + (i * 37) % 1100)
        .arg(40 + (i * 23) % 700)
        .toUtf8();
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("LARK_BENCH_IN_NETNS")) {
        const QString netns = QStringLiteral(LARK_SOURCE_DIR "/tests/e2e/in_netns.sh");
        ::setenv("LARK_BENCH_IN_NETNS", "1", 1);
        const QByteArray script = QFile::encodeName(netns);
        ::execlp("bash", "bash", script.constData(), argv[0], static_cast<char*>(nullptr));
        std::fprintf(stderr, "agents bench: no bash\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (QStandardPaths::findExecutable("xev").isEmpty()) {
        std::fprintf(stderr, "agents bench: xev is not installed\n");
        return 0;
    }
    test::XServer x(true);
    if (!x.running()) {
        std::fprintf(stderr, "agents bench: no X server: %s\n", x.error().c_str());
        return 0;
    }
    QStringList specs;
    for (int i = 0; i < 30; ++i)
        specs << QStringLiteral("w%1:normal:%2,%3,300x220").arg(i).arg(30 * i).arg(18 * i);
    test::TargetProcess windows(LARK_XWINDOWS, specs, x.environment());
    if (windows.waitFor(QRegularExpression("^ready"), 30000).isEmpty()) {
        std::fprintf(stderr, "agents bench: the windows did not open\n");
        return 0;
    }
    QProcess xev;
    xev.setProcessEnvironment(x.environment());
    xev.setStandardOutputFile(QProcess::nullDevice());
    xev.start("xev", {"-geometry", "400x300+1450+200", "-name", "XevTarget"});
    QProcessEnvironment qtEnv = x.environment();
    qtEnv.insert("QT_QPA_PLATFORM", "xcb");
    test::TargetProcess qt(LARK_QT_TARGET, {"BenchTarget"}, qtEnv);
    const QString ready = qt.waitFor(QRegularExpression("^ready "), 30000);
    if (ready.isEmpty()) {
        std::fprintf(stderr, "agents bench: the Qt window did not open\n");
        return 0;
    }
    const QStringList pad = ready.split(' ').value(2).mid(4).split(',');
    const int qtX = pad.value(0).toInt() + 40, qtY = pad.value(1).toInt() + 40;

    // The reference: a server on an event loop of its own that answers a whole head at once.
    bench::BareServer bare("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Content-Length: 27\r\nConnection: close\r\n\r\n"
                           R"({"ok":true,"x":300,"y":300})");
    const quint16 barePort = bare.port();

    QStringList roles{"Mover", "Clicker"};
    for (int i = 1; i <= 8; ++i)
        roles << QStringLiteral("A%1").arg(i);
    bench::Program program(QStringLiteral(LARK_PROGRAM), x.environment(), roles);
    const QByteArray key = program.key();
    if (key.isEmpty()) {
        std::fprintf(stderr, "agents bench: the agent API did not answer\n");
        return 0;
    }
    std::atomic<bool> failed{false};
    auto act = [&](const QByteArray& body) {
        const double ns = roundTrip(kAgentPort, actRequest(key, body));
        if (ns < 0) failed = true;
        return ns;
    };
    // Runs `work` on client threads while the main loop serves the bare server.
    auto run = [&](std::vector<std::function<void()>> work) {
        std::atomic<int> left{int(work.size())};
        std::vector<std::thread> threads;
        for (auto& w : work)
            threads.emplace_back([&, w] {
                w();
                if (--left == 0)
                    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            });
        app.exec();
        for (auto& t : threads)
            t.join();
    };
    auto clicks = [&](const char* who, int atX, int atY, int count) {
        std::vector<double> took;
        act(QStringLiteral(R"({"cursor":"%1","t":"to","x":%2,"y":%3})")
                .arg(who)
                .arg(atX)
                .arg(atY)
                .toUtf8());
        const QByteArray click = QStringLiteral(R"({"cursor":"%1","t":"click"})").arg(who).toUtf8();
        for (int i = 0; i < count && !failed; ++i) {
            took.push_back(act(click) / 1000.0);
            // Apart enough that no two make a double click.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return took;
    };
    // Moves of one agent for `seconds`: how many per second, and their replies in ms.
    auto moves = [&](const QString& who, double seconds, std::vector<double>& replies) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        long n = 0;
        const auto start = Clock::now();
        while (Clock::now() < end && !failed) {
            replies.push_back(act(move(who, int(n))) / 1e6);
            ++n;
        }
        return double(n) / std::chrono::duration<double>(Clock::now() - start).count();
    };

    // Clicks, each alone.
    std::vector<double> unpinged, pinged;
    run({[&] {
        unpinged = clicks("Clicker", 1650, 350, 100);
        pinged = clicks("Clicker", qtX, qtY, 100);
    }});
    // One agent's moves alone, then beside another agent clicking into xev, twice in turn.
    double alone = 0, beside = 0;
    std::vector<double> aloneReplies, besideReplies;
    for (int turn = 0; turn < 2 && !failed; ++turn) {
        run({[&] { alone += moves("Mover", 4, aloneReplies) / 2; }});
        std::atomic<bool> moving{true};
        long clicked = 0;
        run({[&] {
                 beside += moves("Mover", 4, besideReplies) / 2;
                 moving = false;
             },
             [&] {
                 act(R"({"cursor":"Clicker","t":"to","x":1650,"y":350})");
                 while (moving && !failed) {
                     act(R"({"cursor":"Clicker","t":"click"})");
                     ++clicked;
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 }
             }});
        std::fprintf(stderr, "agents bench: %ld clicks into xev beside the moves\n", clicked);
    }
    // Eight agents moving at once, then eight clients of the bare server.
    std::vector<double> eight[8], bareEight[8];
    std::vector<std::function<void()>> agents, bares;
    // The slowest replies of the agents, with when they were asked (seconds on the monotonic
    // clock), to find what the program did meanwhile.
    std::mutex slowMutex;
    std::vector<std::pair<double, double>> slow;
    const auto phase = Clock::now();
    for (int i = 0; i < 8; ++i) {
        agents.push_back([&, i] {
            const QString who = QStringLiteral("A%1").arg(i + 1);
            const auto end = Clock::now() + std::chrono::seconds(10);
            for (int n = 0; Clock::now() < end && !failed; ++n) {
                const auto asked = Clock::now();
                const double ms = act(move(who, n)) / 1e6;
                eight[i].push_back(ms);
                if (ms > 50) {
                    std::lock_guard lock(slowMutex);
                    slow.emplace_back(
                        std::chrono::duration<double>(asked.time_since_epoch()).count(), ms);
                }
            }
        });
        bares.push_back([&, i] {
            const auto end = Clock::now() + std::chrono::seconds(10);
            const QByteArray get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            while (Clock::now() < end) {
                const double ns = roundTrip(barePort, get);
                if (ns < 0) failed = true;
                bareEight[i].push_back(ns / 1e6);
            }
        });
    }
    // The network namespace's TCP counters around the eight agents: a connection the kernel
    // held back (a full queue, a refused reuse of a port) waits a second for its retry.
    auto tcpCounters = [] {
        QProcess nstat;
        nstat.start("nstat", {"-az"});
        nstat.waitForFinished(5000);
        QStringList out;
        for (const QByteArray& line : nstat.readAllStandardOutput().split('\n'))
            if (QRegularExpression("^(TcpExtListen|TcpExtTCPSynRetrans|TcpExtPAWS|TcpExtTW|"
                                   "TcpExtTCPTimeWait|TcpRetransSegs|TcpExtTCPAbort)")
                    .match(QString::fromLatin1(line))
                    .hasMatch())
                out << QString::fromLatin1(line).simplified();
        return out.join("; ");
    };
    tcpCounters(); // nstat counts from its last call
    run(agents);
    std::fprintf(stderr, "agents bench: TCP meanwhile: %s\n", qPrintable(tcpCounters()));
    std::sort(slow.begin(), slow.end(), [](auto& a, auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < std::min<size_t>(slow.size(), 8); ++i)
        std::fprintf(stderr, "agents bench: a reply of %.1f ms, asked at %.3f (%.3f s in)\n",
                     slow[i].second, slow[i].first,
                     slow[i].first -
                         std::chrono::duration<double>(phase.time_since_epoch()).count());
    run(bares);
    if (failed) {
        std::fprintf(stderr, "agents bench: an exchange failed\n");
        return 0;
    }
    std::vector<double> all, allBare;
    for (int i = 0; i < 8; ++i) {
        all.insert(all.end(), eight[i].begin(), eight[i].end());
        allBare.insert(allBare.end(), bareEight[i].begin(), bareEight[i].end());
    }
    std::fprintf(stderr,
                 "agents bench: moves p99 %.2f ms alone, %.2f ms beside the clicks; 8 agents: "
                 "%zu replies, p99 %.2f ms; bare: %zu replies, p99 %.2f ms\n",
                 quantile(aloneReplies, 0.99), quantile(besideReplies, 0.99), all.size(),
                 quantile(all, 0.99), allBare.size(), quantile(allBare, 0.99));
    bench::print("x11-click-unpinged-us", bench::median(unpinged), "us");
    bench::print("x11-click-pinged-us", bench::median(pinged), "us");
    bench::print("agents-alone-moves-per-s", alone, "moves/s");
    bench::print("agents-beside-click-moves-per-s", beside, "moves/s");
    bench::print("agents-beside-click-moves-ratio", alone > 0 ? beside / alone : 0, "x");
    bench::print("agents-8-worst-ms", quantile(all, 1.0), "ms");
    bench::print("agents-8-bare-worst-ms", quantile(allBare, 1.0), "ms");
    return 0;
}
