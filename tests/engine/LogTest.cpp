#include <gtest/gtest.h>

#include <QFile>
#include <sys/stat.h>

#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;

TEST(Log, LineIsAWholeSecondUtcStampABlankAndTheMessage) {
    EXPECT_EQ(formatLogLine(1772355907.9, QStringLiteral("시작 pid=7")),
              QByteArray("2026-03-01T09:05:07Z ") + QStringLiteral("시작 pid=7").toUtf8() + "\n");
}

TEST(Log, StampIsTakenWhenLoggedAndLinesKeepCallOrder) {
    sim::SimDesktop desk;
    desk.setNow(1772355907.0);
    log("one");
    desk.setNow(1772355967.0);
    log("two");
    logFlush();
    EXPECT_EQ(test::readAll(Config::dir() + "/larkspindle.log"),
              QByteArray("2026-03-01T09:05:07Z one\n2026-03-01T09:06:07Z two\n"));
    EXPECT_EQ(test::fileMode(Config::dir() + "/larkspindle.log"), 0600u);
}

TEST(Log, RotatesOnlyWhenTheFileIsPastOneMillionBytes) {
    struct Case {
        qint64 size;
        bool rotates;
    };
    for (const Case c : {Case{999999, false}, Case{1000000, false}, Case{1000001, true}}) {
        SCOPED_TRACE(c.size);
        sim::SimDesktop desk;
        const QString file = Config::dir() + "/larkspindle.log";
        ASSERT_TRUE(test::writeAll(file + ".1", "old copy\n"));
        ASSERT_TRUE(test::writeAll(file, QByteArray(c.size, 'x')));
        ::chmod(QFile::encodeName(file).constData(), 0644);

        log("next");
        logFlush();

        const QByteArray live = test::readAll(file);
        if (c.rotates) {
            EXPECT_EQ(QFile(file + ".1").size(), c.size) << "the full file moved to .1";
            EXPECT_TRUE(live.endsWith(" next\n"));
            EXPECT_EQ(live.size(), formatLogLine(0, "next").size());
            EXPECT_EQ(test::fileMode(file), 0600u) << "a new log file is private";
        } else {
            EXPECT_EQ(live.size(), c.size + formatLogLine(0, "next").size());
            EXPECT_EQ(test::readAll(file + ".1"), QByteArray("old copy\n"));
        }
    }
}
