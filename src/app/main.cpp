// The entry point: waits for the copy an update replaces, keeps the program to one copy
// before anything reads or writes the user's files, checks that the display can be opened,
// installs the Linux host backend, builds the state store and the core, and runs the event
// loop until SIGTERM, SIGINT, SIGHUP or a quit, which all end through the same clean-up.
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "core/AppActions.h"
#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "core/EngineBridge.h"
#include "core/SingleInstance.h"
#include "core/Updater.h"
#include "engine/AppResources.h"
#include "engine/Config.h"
#include "engine/delivery/Injector.h"
#include "engine/Log.h"
#include "engine/PlainText.h"
#include "engine/tap/InputTap.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/host/HostBackend.h"
#include "platform/host/session/DisplayCheck.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "ui/EngineAccess.h"
#include "ui/LoginOption.h"
#include "ui/Shell.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the event loop from within it, so that the program ends
// through its normal clean-up.
void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[1], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

// Qt ends the process (status 1) as soon as it finds its X connection broken, right after
// saying so: the clean-up runs on that word, while the engine is still whole.
std::function<void()> g_onDisplayLost;
QtMessageHandler g_previousHandler = nullptr;

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previousHandler) g_previousHandler(type, context, message);
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
        g_onDisplayLost && QThread::currentThread() == QCoreApplication::instance()->thread())
        std::exchange(g_onDisplayLost, nullptr)();
}

// What this copy hands to the running one: its URL actions, or a plain "reopen".
QStringList messagesToForward(const QStringList& arguments) {
    QStringList out;
    for (const QString& a : arguments.mid(1))
        if (lark::urlAction(a) != lark::UrlAction::none) out << a;
    if (out.isEmpty()) out << QLatin1String(lark::kReopenMessage);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // "--login on|…" sets the login item and ends, without a display and before anything else.
    if (const auto code = lark::ui::handleLoginOption(argc, argv)) return *code;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    lark::Updater::waitForPredecessor(arguments);

    // In a Wayland session Qt would take its Wayland plugin where installed, and the program
    // would reach no other window; it asks for X11 through XWayland only while Qt starts, so
    // the programs it opens (a browser, its own update) still choose for themselves.
    const QByteArray xwayland = lark::host::xwaylandPlatform(argc, argv);
    const std::optional<QByteArray> sessionPlatform =
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
            ? std::optional<QByteArray>(qgetenv("QT_QPA_PLATFORM"))
            : std::nullopt;
    if (!xwayland.isEmpty()) qputenv("QT_QPA_PLATFORM", xwayland);

    // Qt would abort (status 134) with a hint about reinstalling; say what is wrong instead.
    if (const auto problem = lark::host::unopenableDisplay(argc, argv)) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    if (!xwayland.isEmpty()) {
        if (sessionPlatform)
            qputenv("QT_QPA_PLATFORM", *sessionPlatform);
        else
            qunsetenv("QT_QPA_PLATFORM");
    }
    QApplication::setApplicationName(QStringLiteral("Larkspindle"));
    QApplication::setQuitOnLastWindowClosed(false);
    lark::showTextsPlain(app);
    quitOnSignals(app);

    // One copy per user, decided before the backend reads the user defaults: a second copy
    // would write them back from its own stale reading.
    lark::SingleInstance instance; // $XDG_RUNTIME_DIR/Larkspindle, else the data folder
    const auto outcome = instance.start(messagesToForward(arguments));
    if (outcome == lark::SingleInstance::Outcome::forwarded) {
        lark::log(QStringLiteral("이미 켜져 있어 끝냄 pid=") + QString::number(::getpid()));
        lark::logFlush();
        return 0;
    }

    lark::host::HostBackend backend;
    // On X11 the event tap comes from the X server, with the hot keys' hold modifiers.
    backend.startX11Tap(lark::Config::load().holdMask(), lark::Injector::kEventTag);
    // The folder of the log and of every file the engine keeps; the log itself never makes
    // more than its last level.
    lark::Config::dir();
    lark::log(backend.sessionLine());
    for (const QString& problem : backend.startupProblems())
        lark::log(problem);
    // A write cut short (a crash, a kill) leaves its temporary file; this copy holds the lock,
    // so none of them is still being written.
    for (const QString& folder : {lark::Config::dir(), lark::platform::paths().configHome() +
                                                           QStringLiteral("/Larkspindle")}) {
        lark::platform::makePrivateFolder(folder);
        if (const int n = lark::platform::removeLeftoverTemporaries(folder))
            lark::log(QStringLiteral("끝나지 않은 저장 파일 %1개 지움 %2").arg(n).arg(folder));
    }
    if (outcome == lark::SingleInstance::Outcome::failed)
        lark::log(QStringLiteral("단일 실행 확인 실패: 그대로 실행"));

    lark::AppResources::bundle(); // stops the program when the bundle is missing
    lark::log(QStringLiteral("시작 pid=") + QString::number(lark::platform::workspace().ownPid()));

    lark::AppDelegate delegate;
    QObject::connect(&instance, &lark::SingleInstance::received, &delegate,
                     &lark::AppDelegate::handleMessage);
    lark::Updater& updater = lark::Updater::shared();
    updater.quit = [] { QCoreApplication::exit(0); };
    updater.activity = [] {
        const lark::AppDelegate* d = lark::AppDelegate::shared();
        return d ? d->activity() : lark::Updater::Activity{};
    };

    lark::AppStore store;
    delegate.finishLaunching();
    lark::EngineBridge::shared().setStore(&store);

    // The interface: the tray with its popover, the main window and the settings window.
    std::unique_ptr<lark::ui::Shell> shell =
        lark::ui::startInterface(store, lark::ui::defaultEngineAccess());
    QObject::connect(&delegate, &lark::AppDelegate::openMain, shell.get(),
                     &lark::ui::Shell::openMain);

    g_onDisplayLost = [&delegate] {
        lark::log(QStringLiteral("디스플레이 연결 끊김: 저장하고 끝냄"));
        delegate.willTerminate();
        lark::EngineBridge::shared().detach();
    };
    g_previousHandler = qInstallMessageHandler(onQtMessage);

    const int code = app.exec();
    qInstallMessageHandler(g_previousHandler);
    g_onDisplayLost = nullptr;
    shell.reset(); // the windows go before the store they show
    delegate.willTerminate();
    lark::EngineBridge::shared().detach();
    return code;
}
