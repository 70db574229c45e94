#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <sys/stat.h>

#include "platform/Clock.h"
#include "platform/JsonDefaults.h"
#include "platform/MainQueue.h"
#include "platform/sim/SimDesktop.h"
#include "platform/Sleeper.h"
#include "support/TempDir.h"

using namespace lark;
using namespace lark::platform;

TEST(SimMainQueue, RunsWorkInDueOrderWithTheClockAtItsDueTime) {
    sim::SimDesktop desk;
    const double start = desk.uptime();
    std::vector<std::pair<std::string, double>> ran;
    auto note = [&](std::string name) {
        return [&, name] { ran.emplace_back(name, platform::clock().uptime() - start); };
    };
    mainQueue().postAfter(0.3, note("late"));
    mainQueue().post(note("first"));
    mainQueue().postAfter(0.1, note("early"));
    mainQueue().post(note("second"));

    EXPECT_TRUE(ran.empty()) << "posting never runs work inline";
    desk.advance(0.2);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].first, "first");
    EXPECT_EQ(ran[1].first, "second");
    EXPECT_EQ(ran[2].first, "early");
    EXPECT_NEAR(ran[2].second, 0.1, 1e-9);
    EXPECT_NEAR(desk.uptime() - start, 0.2, 1e-9);

    desk.advance(0.1);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3].first, "late");
}

TEST(SimMainQueue, WorkPostedByDueWorkRunsInTheSameAdvanceWhenDue) {
    sim::SimDesktop desk;
    int chain = 0;
    std::function<void()> step = [&] {
        if (++chain < 5) mainQueue().postAfter(0.5, step);
    };
    mainQueue().post(step);
    desk.advance(1.0);
    EXPECT_EQ(chain, 3); // at 0, 0.5 and 1.0
    desk.advance(10);
    EXPECT_EQ(chain, 5);
}

TEST(SimMainQueue, TheClockNeverGoesBackWhenDueWorkSleeps) {
    struct Case {
        const char* name;
        double sleep;     // what the work due at once sleeps
        double advanceBy; // the advance that runs it
        double endsAt;    // uptime after the advance, from the start
    };
    const Case cases[] = {
        {"sleep within the advance", 0.05, 1.0, 1.0},
        {"sleep past the advance", 0.5, 0.1, 0.5},
        {"sleep of exactly the advance", 0.25, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk;
        const double start = desk.uptime();
        const double startNow = desk.now();
        std::vector<double> seen;
        mainQueue().post([&] {
            seen.push_back(platform::clock().uptime());
            sleeper().sleep(c.sleep);
            seen.push_back(platform::clock().uptime());
        });
        desk.advance(c.advanceBy);
        seen.push_back(desk.uptime());
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_NEAR(desk.uptime() - start, c.endsAt, 1e-9);
        EXPECT_NEAR(desk.now() - startNow, c.endsAt, 1e-9) << "the date moves with uptime";
    }
}

TEST(SimDesktop, InstallsItselfAndPutsThePreviousBackendBack) {
    EXPECT_EQ(Installed<Clock>::peek(), nullptr);
    {
        sim::SimDesktop desk;
        EXPECT_NE(Installed<Clock>::peek(), nullptr);
        EXPECT_EQ(sim::SimDesktop::current(), &desk);
    }
    EXPECT_EQ(Installed<Clock>::peek(), nullptr);
    EXPECT_EQ(sim::SimDesktop::current(), nullptr);
}

TEST(JsonDefaults, KeepsTheTypeOfEveryValueAcrossARestart) {
    sim::SimDesktop desk;
    const QString path = desk.configHome() + "/Larkspindle/defaults.json";
    {
        JsonDefaults d(path);
        d.setValue("flag", true);
        d.setValue("seconds", 15);
        d.setValue("name", "x");
        d.setValue("list", QJsonArray{1, 2});
        d.setValue("rules", QJsonObject{{"a", "allow"}});
    }
    JsonDefaults d(path);
    EXPECT_EQ(d.boolValue("flag"), true);
    EXPECT_EQ(d.doubleValue("flag"), std::nullopt) << "a Boolean is not a number";
    EXPECT_EQ(d.doubleValue("seconds"), 15.0);
    EXPECT_EQ(d.boolValue("seconds"), std::nullopt);
    EXPECT_EQ(d.stringValue("name"), QString("x"));
    EXPECT_TRUE(d.value("list")->isArray());
    EXPECT_TRUE(d.value("rules")->isObject());
    EXPECT_EQ(d.value("missing"), std::nullopt);

    EXPECT_EQ(test::fileMode(path), 0600u);
}

TEST(JsonDefaults, AFileThatCannotBeUsedIsMovedAsideNeverOverwritten) {
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make; // puts the broken file in place
        QByteArray kept;                               // what the moved file still holds
    };
    auto bytes = [](QByteArray b) {
        return [b](const QString& path) { return test::writeAll(path, b); };
    };
    const Case cases[] = {
        {"cut short", bytes(R"({"Larkspindle.uiLanguage": "en", "rules": {)"),
         R"({"Larkspindle.uiLanguage": "en", "rules": {)"},
        {"an array, not an object", bytes("[1, 2]"), "[1, 2]"},
        {"empty", bytes(""), ""},
        {"not text", bytes(QByteArray("\xff\xfe{\0", 5)), QByteArray("\xff\xfe{\0", 5)},
        {"a folder in its place", [](const QString& path) { return QDir().mkpath(path); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk;
        const QString folder = desk.configHome() + "/Larkspindle";
        const QString path = folder + "/defaults.json";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(c.make(path));

        JsonDefaults d(path);
        EXPECT_EQ(d.value("Larkspindle.uiLanguage"), std::nullopt) << "starts empty";
        const QStringList aside =
            QDir(folder).entryList({"defaults.json.unreadable-*"}, QDir::AllEntries);
        ASSERT_EQ(aside.size(), 1) << "moved aside before anything was written";
        EXPECT_TRUE(QRegularExpression("^defaults\\.json\\.unreadable-\\d{8}T\\d{6}Z$")
                        .match(aside[0])
                        .hasMatch())
            << aside[0].toStdString();
        const QString moved = folder + "/" + aside[0];
        EXPECT_TRUE(d.startupProblem().contains(path)) << d.startupProblem().toStdString();
        EXPECT_TRUE(d.startupProblem().contains(moved)) << d.startupProblem().toStdString();

        d.setValue("k", false);
        EXPECT_EQ(JsonDefaults(path).boolValue("k"), false) << "a fresh file takes new values";
        if (QFileInfo(moved).isFile())
            EXPECT_EQ(test::readAll(moved), c.kept);
        else
            EXPECT_TRUE(QFileInfo(moved).isDir());
    }
}

TEST(JsonDefaults, AMissingFileOrAGoodOneIsNotAProblem) {
    sim::SimDesktop desk;
    const QString path = desk.configHome() + "/defaults.json";
    EXPECT_EQ(JsonDefaults(path).startupProblem(), "");
    JsonDefaults(path).setValue("k", 1);
    EXPECT_EQ(JsonDefaults(path).startupProblem(), "");
    EXPECT_EQ(QDir(desk.configHome()).entryList(QDir::Files), QStringList{"defaults.json"});
}

TEST(JsonDefaults, TwoBrokenStartsInOneSecondKeepBothFiles) {
    sim::SimDesktop desk;
    const QString path = desk.configHome() + "/defaults.json";
    ASSERT_TRUE(test::writeAll(path, "first"));
    JsonDefaults first(path);
    ASSERT_TRUE(test::writeAll(path, "second"));
    JsonDefaults second(path);
    QList<QByteArray> kept;
    for (const QString& name :
         QDir(desk.configHome()).entryList({"defaults.json.unreadable-*"}, QDir::Files))
        kept << test::readAll(desk.configHome() + "/" + name);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"first", "second"}));
}
