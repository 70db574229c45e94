// Holds on real processes of this machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QProcess>

#include "platform/host/session/ProcStat.h"

using namespace lark;
using State = platform::ProcessHandle::State;

TEST(HostProcessHandle, FollowsTheProcessItWasTakenFor) {
    host::HostProcesses table;
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted(5000));
    const auto pid = static_cast<int32_t>(child.processId());
    const auto own = table.handle(static_cast<int32_t>(::getpid()));
    const auto held = table.handle(pid);
    EXPECT_EQ(own->state(), State::running);
    EXPECT_EQ(held->pid(), pid);
    EXPECT_EQ(held->state(), State::running);

    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(held->state(), State::gone) << "ended and reaped";
    EXPECT_EQ(table.handle(pid)->state(), State::gone) << "taken after the end";
    EXPECT_EQ(own->state(), State::running);
}
