// The entry point: checks that the display can be opened, installs the Linux host backend,
// finds the resource bundle and runs the event loop until SIGTERM, SIGINT or a quit.
#include <csignal>
#include <cstdio>
#include <QApplication>
#include <QSocketNotifier>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/AppResources.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/host/DisplayCheck.h"
#include "platform/host/HostBackend.h"
#include "platform/Workspace.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop from within it, so that shutdown runs normally.
void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[1], &byte, 1);
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // Qt would abort (status 134) with a hint about reinstalling; say what is wrong instead.
    if (const auto problem = lark::host::unopenableDisplay(argc, argv)) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspindle"));
    QApplication::setQuitOnLastWindowClosed(false);
    lark::host::HostBackend backend;
    quitOnSignals(app);
    // The folder of the log and of every file the engine keeps; the log itself never makes
    // more than its last level.
    lark::Config::dir();
    for (const QString& problem : backend.startupProblems())
        lark::log(problem);

    lark::AppResources::bundle(); // stops the program when the bundle is missing
    lark::log(QStringLiteral("시작 pid=") + QString::number(lark::platform::workspace().ownPid()));

    const int code = app.exec();
    lark::log(QStringLiteral("종료"));
    lark::logFlush();
    return code;
}
