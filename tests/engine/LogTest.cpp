#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <future>
#include <optional>

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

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
        ::chmod(QFile::encodeName(file).constData(), 0600);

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

namespace {

// Everything written to standard error (file descriptor 2) while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StandardErrorCapture() {
        restore();
        std::fclose(file_);
    }
    QByteArray text() {
        restore();
        std::rewind(file_);
        QByteArray out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.append(buffer, static_cast<qsizetype>(n));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_ = -1;
};

} // namespace

TEST(Log, AFileThatCannotBeWrittenIsToldOnceAndLinesStillReachStandardError) {
    struct Case {
        const char* name;
        std::function<bool(const QString& folder, const QString& file)> breakIt;
    };
    const Case cases[] = {
        {"the folder is a file",
         [](const QString& folder, const QString&) {
             return QDir(folder).removeRecursively() && test::writeAll(folder, "not a folder");
         }},
        {"the log is a folder",
         [](const QString&, const QString& file) { return QDir().mkpath(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk;
        const QString folder = Config::dir();
        const QString file = folder + "/larkspindle.log";
        ASSERT_TRUE(c.breakIt(folder, file));

        StandardErrorCapture captured;
        for (const char* line : {"one", "two", "three"})
            log(line);
        logFlush();
        const QString text = QString::fromUtf8(captured.text());

        for (const char* line : {" one\n", " two\n", " three\n"})
            EXPECT_TRUE(text.contains(line)) << text.toStdString();
        EXPECT_EQ(text.count("cannot write the log file " + file), 1) << text.toStdString();
    }
}

TEST(Log, LinesWrittenAfterTheFolderIsGoneDoNotBringItBack) {
    struct Case {
        const char* name;
        bool logFirst; // whether a line was written there before the folder went
    };
    for (const Case c : {Case{"after earlier lines", true}, Case{"the first line", false}}) {
        SCOPED_TRACE(c.name);
        std::optional<sim::SimDesktop> desk(std::in_place);
        const QString home = desk->dataHome();
        if (c.logFirst) {
            log("before");
            logFlush();
            ASSERT_TRUE(QFileInfo::exists(home + "/Larkspindle/larkspindle.log"));
        }
        // Hold the log thread so the next line is written only after the folders are gone.
        std::promise<void> gate;
        logThen([opened = gate.get_future().share()] { opened.wait(); });
        log("after");
        desk.reset(); // removes its temporary home
        gate.set_value();
        logFlush();
        EXPECT_FALSE(QFileInfo::exists(home)) << "the removed folder came back";
    }
}

TEST(Log, FlushOnTheLogThreadReturnsInsteadOfWaitingForItself) {
    auto flushed = std::make_shared<std::promise<void>>();
    logThen([flushed] {
        logFlush();
        flushed->set_value();
    });
    auto done = flushed->get_future();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "logFlush on the log thread waited for itself";
}

// The data folder may be open to others (the case the key files guard against too): what
// stands at the log's place may be theirs.
TEST(Log, WhatOthersCouldHavePutInTheLogsPlaceIsSetAsideAndANewLogStarted) {
    struct Case {
        const char* name;
        std::function<bool(const QString& file, const QString& mine)> plant;
    };
    const bool administrator = ::getuid() == 0;
    const Case cases[] = {
        {"a link to a file of the user's",
         [](const QString& file, const QString& mine) { return QFile::link(mine, file); }},
        {"a link to a device",
         [](const QString& file, const QString&) { return QFile::link("/dev/full", file); }},
        {"a FIFO",
         [](const QString& file, const QString&) {
             return ::mkfifo(QFile::encodeName(file).constData(), 0666) == 0;
         }},
        {"a file open to others",
         [](const QString& file, const QString&) {
             return test::writeAll(file, "planted\n") &&
                    ::chmod(QFile::encodeName(file).constData(), 0666) == 0;
         }},
        {"another user's private file",
         [administrator](const QString& file, const QString&) {
             return administrator && test::writeAll(file, "planted\n") &&
                    ::chmod(QFile::encodeName(file).constData(), 0600) == 0 &&
                    ::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk;
        const QString file = Config::dir() + "/larkspindle.log";
        const QString mine = desk.dataHome() + "/notes.txt";
        ASSERT_TRUE(QDir().mkpath(Config::dir()));
        ASSERT_TRUE(test::writeAll(mine, "my notes\n"));
        if (!c.plant(file, mine)) {
            EXPECT_FALSE(administrator) << "could not plant it";
            continue;
        }

        log("line");
        logFlush();

        EXPECT_EQ(test::readAll(mine), QByteArray("my notes\n")) << "the link was followed";
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(test::readAll(file).endsWith(" line\n"));
        EXPECT_FALSE(test::readAll(file).contains("planted"));
        EXPECT_TRUE(QFileInfo(file + ".set-aside").isSymLink() ||
                    QFileInfo::exists(file + ".set-aside"));
    }
}

TEST(Log, AStandardErrorNobodyReadsDoesNotHoldTheLog) {
    sim::SimDesktop desk;
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(pipe[1], 2);
    // Far more than a pipe holds.
    const QString line(200, QLatin1Char('x'));
    for (int i = 0; i < 2000; ++i)
        log(line);
    auto flushed = std::async(std::launch::async, [] { logFlush(); });
    const bool inTime = flushed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Read it empty so that a writer stuck there can go on and the test end.
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    char drain[65536];
    while (!flushed.valid() ||
           flushed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        while (::read(pipe[0], drain, sizeof drain) > 0) {
        }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_TRUE(inTime) << "the log waited for a reader of standard error";
    const QByteArray file = test::readAll(Config::dir() + "/larkspindle.log");
    EXPECT_EQ(file.count(line.toUtf8() + '\n'), 2000) << "the file still got every line";
}
