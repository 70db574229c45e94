#include <gtest/gtest.h>

#include <csignal>
#include <QFile>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/session/ProcStat.h"

using namespace lark::host;

namespace {
// A stat line with the given name; ppid 42, starttime 123456 (field 22).
QByteArray statLine(const QByteArray& name) {
    return "1234 (" + name +
           ") S 42 1234 1234 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 123456 1000 200 "
           "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
}
} // namespace

TEST(ProcStat, ParsesParentAndStartTime) {
    struct Case {
        const char* what;
        QByteArray text;
        std::optional<std::pair<int32_t, uint64_t>> expected;
    };
    const Case cases[] = {
        {"plain name", statLine("bash"), std::pair<int32_t, uint64_t>{42, 123456}},
        {"name with blanks and parentheses", statLine("a) (b c) S 9"),
         std::pair<int32_t, uint64_t>{42, 123456}},
        {"cut short", "1234 (bash) S 42 1234", std::nullopt},
        {"no name", "1234 bash S 42", std::nullopt},
        {"not a number", statLine("x").replace(" 42 ", " x2 "), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseProcStat(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->parentPid, c.expected->first) << c.what;
            EXPECT_EQ(got->startTime, c.expected->second) << c.what;
        }
    }
}

TEST(HostProcesses, ReadsThisProcessAndNothingForAMissingOne) {
    HostProcesses procs;
    const auto self = procs.info(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parentPid, ::getppid());
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    EXPECT_EQ(self->name, QString::fromUtf8(comm.readAll().trimmed()));

    const auto started = procs.startTime(::getpid());
    ASSERT_TRUE(started);
    EXPECT_EQ(procs.startTime(::getpid()), started) << "the same process, the same mark";

    for (int32_t pid : {0, -1, 0x7FFFFFFF}) {
        EXPECT_FALSE(procs.info(pid)) << pid;
        EXPECT_FALSE(procs.startTime(pid)) << pid;
    }
}

TEST(HostProcesses, TellsAStoppedProcessFromARunningOrMissingOne) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            ::pause();
    }
    EXPECT_FALSE(isStopped(child));
    ::kill(child, SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(isStopped(child));
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, WCONTINUED), child);
    EXPECT_FALSE(isStopped(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(isStopped(child));
    EXPECT_FALSE(isStopped(0));
}
