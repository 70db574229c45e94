#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "core/SingleInstance.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

void pumpUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(SingleInstance, ALaterCopyHandsItsMessagesToTheFirstAndEnds) {
    sim::SimDesktop desk;
    QTemporaryDir top;
    const QString folder = top.filePath("run/Larkspindle");
    QDir().mkpath(top.filePath("run"));

    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::first);
    EXPECT_EQ(test::fileMode(folder), 0700u);
    QStringList got;
    QObject::connect(&first, &SingleInstance::received, [&](const QString& m) { got << m; });

    SingleInstance second(folder);
    EXPECT_EQ(second.start({"larkspindle://summon", "larkspindle://toggle"}),
              SingleInstance::Outcome::forwarded);
    pumpUntil([&] { return got.size() == 2; });
    EXPECT_EQ(got, (QStringList{"larkspindle://summon", "larkspindle://toggle"}));

    // A line break inside a message cannot smuggle in a second one.
    got.clear();
    SingleInstance third(folder);
    EXPECT_EQ(third.start({"larkspindle://x\nlarkspindle://summon"}),
              SingleInstance::Outcome::forwarded);
    pumpUntil([&] { return !got.isEmpty(); });
    EXPECT_EQ(got, QStringList{"larkspindle://x larkspindle://summon"});
}

TEST(SingleInstance, TheLockGoesWithItsHolderAndAStaleSocketIsReplaced) {
    sim::SimDesktop desk;
    QTemporaryDir top;
    const QString folder = top.filePath("Larkspindle");
    {
        SingleInstance gone(folder);
        ASSERT_EQ(gone.start({}), SingleInstance::Outcome::first);
    }
    // A crashed copy leaves its socket file behind; the lock is free again.
    test::writeAll(folder + "/instance.sock", "stale");
    SingleInstance next(folder);
    ASSERT_EQ(next.start({}), SingleInstance::Outcome::first);
    QStringList got;
    QObject::connect(&next, &SingleInstance::received, [&](const QString& m) { got << m; });
    SingleInstance later(folder);
    EXPECT_EQ(later.start({"reopen"}), SingleInstance::Outcome::forwarded);
    pumpUntil([&] { return !got.isEmpty(); });
    EXPECT_EQ(got, QStringList{"reopen"});
}

TEST(SingleInstance, ConnectionsAreBoundedInSizeCountAndTime) {
    sim::SimDesktop desk;
    QTemporaryDir top;
    const QString folder = top.filePath("Larkspindle");
    SingleInstance first(folder);
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::first);
    QStringList got;
    QObject::connect(&first, &SingleInstance::received, [&](const QString& m) { got << m; });

    // Too many messages: the first 16 count, the connection is cut.
    QLocalSocket many;
    many.connectToServer(first.socketPath());
    ASSERT_TRUE(many.waitForConnected(1000));
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "m" + QByteArray::number(i) + "\n";
    many.write(lines);
    many.flush();
    pumpUntil([&] { return many.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(got.size(), SingleInstance::kMaxMessages);

    // One endless line: cut once it passes the size cap, nothing delivered.
    got.clear();
    QLocalSocket flood;
    flood.connectToServer(first.socketPath());
    ASSERT_TRUE(flood.waitForConnected(1000));
    flood.write(QByteArray(SingleInstance::kMaxBytes + 100, 'x'));
    flood.flush();
    pumpUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(flood.state(), QLocalSocket::UnconnectedState);
    EXPECT_TRUE(got.isEmpty());

    // A peer that says nothing is let go after the deadline of the main queue's clock.
    QLocalSocket idle;
    idle.connectToServer(first.socketPath());
    ASSERT_TRUE(idle.waitForConnected(1000));
    pumpUntil([] { return false; }, 100);
    desk.advance(SingleInstance::kDeadlineSeconds - 0.1);
    pumpUntil([] { return false; }, 100);
    EXPECT_EQ(idle.state(), QLocalSocket::ConnectedState);
    desk.advance(0.2);
    pumpUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(idle.state(), QLocalSocket::UnconnectedState);
}

TEST(SingleInstance, AFolderThatIsNotAPrivateFolderIsRefused) {
    sim::SimDesktop desk;
    QTemporaryDir top;
    test::writeAll(top.filePath("file"), "x");
    SingleInstance onFile(top.filePath("file"));
    EXPECT_EQ(onFile.start({}), SingleInstance::Outcome::failed);

    // A folder others could enter is made private before use.
    QDir().mkpath(top.filePath("open"));
    QFile::setPermissions(top.filePath("open"), QFileDevice::Permissions(0x7777));
    SingleInstance open(top.filePath("open"));
    EXPECT_EQ(open.start({}), SingleInstance::Outcome::first);
    EXPECT_EQ(test::fileMode(top.filePath("open")), 0700u);
}

TEST(SingleInstance, AFolderOfAnotherUserIsRefusedAndTheLockTakenInTheFallback) {
    sim::SimDesktop desk;
    QTemporaryDir top;
    const QString shared = top.filePath("shared/Larkspindle");
    const QString fallback = top.filePath("data/Larkspindle");
    QDir().mkpath(shared);
    QDir().mkpath(top.filePath("data"));
    ::chmod(QFile::encodeName(shared).constData(), 0777);
    // Only an administrator can give a folder away.
    if (::chown(QFile::encodeName(shared).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot make a folder of another user here";

    SingleInstance first(shared, fallback);
    ASSERT_EQ(first.start({}), SingleInstance::Outcome::first);
    EXPECT_EQ(first.folder(), fallback);
    EXPECT_FALSE(QFileInfo::exists(shared + "/instance.lock"));
    EXPECT_EQ(test::fileMode(fallback), 0700u);
    // A second copy is refused the same folder, finds the same lock and hands over.
    SingleInstance second(shared, fallback);
    EXPECT_EQ(second.start({"larkspindle://summon"}), SingleInstance::Outcome::forwarded);
    // Without a second choice, nothing runs on a folder someone else controls.
    SingleInstance alone(shared, QString());
    EXPECT_EQ(alone.start({}), SingleInstance::Outcome::failed);
    logFlush();
    EXPECT_TRUE(test::readAll(Config::dir() + "/larkspindle.log")
                    .contains("단일 실행 폴더를 쓰지 않음 (다른 사용자의 폴더) path=" +
                              QFile::encodeName(shared)));
}
