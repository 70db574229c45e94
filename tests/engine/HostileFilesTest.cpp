// Files in the program's folders that are not what the program wrote: a FIFO (opening it
// would wait for a writer for ever), a link to a device that never ends, a file past its size
// cap. Every reader takes them as unreadable, at once; folders stay private whatever the umask;
// leftovers of interrupted writes are cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/Log.h"
#include "platform/Files.h"
#include "platform/JsonDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

// Runs `work` on a thread of its own; false when it has not returned within two seconds (the
// thread is then left behind, stuck where the program would have been).
bool returnsAtOnce(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return future.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

enum class Kind { fifo, endlessDevice, tooLarge, folder };

bool plant(Kind kind, const QString& path, qint64 cap) {
    const QByteArray name = QFile::encodeName(path);
    switch (kind) {
    case Kind::fifo:
        return ::mkfifo(name.constData(), 0600) == 0;
    case Kind::endlessDevice:
        return ::symlink("/dev/zero", name.constData()) == 0;
    case Kind::tooLarge:
        return test::writeAll(path, "{\"a\":\"" + QByteArray(cap, 'x') + "\"}");
    case Kind::folder:
        return QDir().mkpath(path);
    }
    return false;
}

const std::pair<Kind, const char*> kKinds[] = {
    {Kind::fifo, "a FIFO"},
    {Kind::endlessDevice, "a link to /dev/zero"},
    {Kind::tooLarge, "past the size cap"},
    {Kind::folder, "a folder"},
};

TEST(HostileFiles, TheFileReaderRefusesAnythingButASmallRegularFileWithoutWaiting) {
    sim::SimDesktop desk;
    const QString dir = Config::dir();
    for (const auto& [kind, name] : kKinds) {
        SCOPED_TRACE(name);
        const QString path = dir + "/planted-" + QString::number(int(kind));
        ASSERT_TRUE(plant(kind, path, 100));
        QString why;
        std::optional<QByteArray> got;
        EXPECT_TRUE(returnsAtOnce([&] { got = platform::readRegularFile(path, 100, &why); }));
        EXPECT_FALSE(got);
        EXPECT_FALSE(why.isEmpty());
    }
    QString why = QStringLiteral("untouched");
    EXPECT_FALSE(platform::readRegularFile(dir + "/missing", 100, &why));
    EXPECT_TRUE(why.isEmpty()) << "a missing file is no fault";
    ASSERT_TRUE(test::writeAll(dir + "/fits", QByteArray(100, 'x')));
    EXPECT_EQ(platform::readRegularFile(dir + "/fits", 100), QByteArray(100, 'x'));
    ASSERT_TRUE(test::writeAll(dir + "/over", QByteArray(101, 'x')));
    EXPECT_FALSE(platform::readRegularFile(dir + "/over", 100));
}

TEST(HostileFiles, EveryFileOfTheProgramIsReadAsUnreadableAndStartUpGoesOn) {
    struct Reader {
        const char* file;
        qint64 cap;
        std::function<void(const QString& path)> read;
        std::function<void(const QString& path)> check;
    };
    const Reader readers[] = {
        {"config.json", Config::kMaxFileBytes, [](const QString&) { (void)Config::load(); },
         [](const QString&) {}},
        {"cursors.json", Config::kMaxFileBytes,
         [](const QString&) {
             CursorHub hub;
             hub.restore();
         },
         [](const QString&) {}},
        {"defaults.json", 64 << 20,
         [](const QString& path) { platform::JsonDefaults defaults(path); },
         // Moved out of the way for the user, never overwritten.
         [](const QString& path) { EXPECT_FALSE(QFileInfo::exists(path)); }},
    };
    for (const Reader& r : readers) {
        for (const auto& [kind, name] : kKinds) {
            if (kind == Kind::tooLarge && r.cap > (8 << 20)) continue; // too slow to be worth it
            SCOPED_TRACE(std::string(r.file) + ", " + name);
            sim::SimDesktop desk;
            const QString path = Config::dir() + "/" + r.file;
            ASSERT_TRUE(plant(kind, path, r.cap));
            EXPECT_TRUE(returnsAtOnce([&] { r.read(path); }));
            r.check(path);
        }
    }
}

TEST(HostileFiles, TheProgramsFoldersArePrivateWhateverTheUmask) {
    sim::SimDesktop desk;
    const mode_t old = ::umask(0);
    const QString base = QFileInfo(Config::dir()).absolutePath();
    QDir(base + "/Larkspindle").removeRecursively();
    const QString dir = Config::dir();
    EXPECT_EQ(test::fileMode(dir), 0700u);
    // A folder someone made open is closed again.
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    Config::dir();
    EXPECT_EQ(test::fileMode(dir), 0700u);
    CursorHub hub;
    hub.save();
    ::umask(old);
    EXPECT_EQ(test::fileMode(dir + "/cursors.json"), 0600u);
}

TEST(HostileFiles, LeftoversOfInterruptedWritesAreRemovedAndNothingElse) {
    sim::SimDesktop desk;
    const QString dir = Config::dir();
    const QStringList leftovers = {"cursors.json.tmp-0123456789ab", "agent-token.tmp-ffffffffffff"};
    const QStringList kept = {"cursors.json", "notes.tmp-0123", "x.tmp-0123456789ab.bak",
                              "x.tmp-0123456789AB"};
    for (const QString& f : leftovers + kept)
        ASSERT_TRUE(test::writeAll(dir + "/" + f, "{}"));
    QDir().mkpath(dir + "/folder.tmp-0123456789ab");
    EXPECT_EQ(platform::removeLeftoverTemporaries(dir), leftovers.size());
    for (const QString& f : leftovers)
        EXPECT_FALSE(QFileInfo::exists(dir + "/" + f)) << f.toStdString();
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(dir + "/folder.tmp-0123456789ab").isDir());
}

TEST(HostileFiles, AFifoInPlaceOfTheLogFileHoldsNoFlush) {
    sim::SimDesktop desk;
    const QString path = Config::dir() + "/larkspindle.log";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A reader on the FIFO too: opening would then succeed, and writes could fill it.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    for (int fifoReader : {-1, reader}) {
        SCOPED_TRACE(fifoReader);
        EXPECT_TRUE(returnsAtOnce([] {
            for (int i = 0; i < 200; ++i)
                log(QStringLiteral("한 줄 %1 ").arg(i) + QString(100, 'x'));
            logFlush();
        }));
    }
    if (reader >= 0) ::close(reader);
}

TEST(HostileFiles, AFloodOfLinesIsBoundedAndTheDropsCounted) {
    sim::SimDesktop desk;
    // The log thread is held, so every line waits in the queue.
    auto release = std::make_shared<std::promise<void>>();
    logThen([wait = release->get_future().share()] { wait.wait(); });
    const size_t extra = 500;
    for (size_t i = 0; i < kLogQueueLines + extra; ++i)
        log(QStringLiteral("줄 %1").arg(i));
    release->set_value();
    // The count is told at the latest by the next flush.
    logFlush();
    log(QStringLiteral("마지막 줄"));
    QStringList lines = test::logLines();
    lines = lines.mid(lines.indexOf(QStringLiteral("줄 0")));
    ASSERT_EQ(lines.size(), qsizetype(kLogQueueLines) + 2);
    EXPECT_EQ(lines[qsizetype(kLogQueueLines) - 1],
              QStringLiteral("줄 %1").arg(kLogQueueLines - 1));
    EXPECT_EQ(lines[qsizetype(kLogQueueLines)],
              QStringLiteral("로그가 너무 많이 쌓여 %1줄 버림").arg(extra));
    EXPECT_EQ(lines.last(), QStringLiteral("마지막 줄"));
}

} // namespace
