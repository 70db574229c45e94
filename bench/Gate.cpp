// What the gate costs the event tap for a program already allowed, on the Linux host.
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>

#include "Bench.h"
#include "engine/gate/AgentGate.h"
#include "platform/host/HostBackend.h"
#include "platform/Processes.h"

int main(int argc, char** argv) {
    // The answer below writes a log line: keep it out of the user's own folders.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    QApplication app(argc, argv);
    lark::host::HostBackend backend;

    lark::AgentGate gate;
    const int32_t pid = static_cast<int32_t>(::getpid());
    gate.answer(lark::AgentGate::Answer::allow(), pid);
    bool blocked = false;
    const double ns =
        bench::medianNs([&] { blocked = gate.shouldBlock(pid) || blocked; }, 2000, 1000);
    if (blocked) {
        std::fprintf(stderr, "gate: the allowed process was blocked\n");
        return 1;
    }
    bench::print("gate-allowed-median-ns", ns, "ns");

    // The look at the decided process that the gate takes at most every 0.25 s.
    const auto handle = lark::platform::processes().handle(pid);
    bool running = true;
    const double look = bench::medianNs(
        [&] {
            running = handle->state() == lark::platform::ProcessHandle::State::running && running;
        },
        200, 100);
    if (!running) {
        std::fprintf(stderr, "gate: the running process was not seen running\n");
        return 1;
    }
    bench::print("gate-identity-check-median-ns", look, "ns");
    return 0;
}
