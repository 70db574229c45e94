#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/DesktopEntry.h"
#include "core/LoginItem.h"
#include "core/Permissions.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    // The log lines written since the test began, without their time stamps.
    QStringList loggedLines() { return test::logLines(); }

    QString entry() const {
        return desk.configHome() + "/autostart/team.quenrol.larkspindle.agent.desktop";
    }

    sim::SimDesktop desk;
};

} // namespace

TEST_F(LoginItemTest, EnablingWritesAnAutostartEntryStartingThisProgram) {
    EXPECT_EQ(LoginItem::entryPath(), entry());
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notRegistered);

    ASSERT_TRUE(LoginItem::set(true));
    const QString text = QString::fromUtf8(test::readAll(entry()));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"))
        << text.toStdString();
    // Once the program is removed (a purged package), the desktop skips the entry left behind.
    EXPECT_TRUE(text.contains("\nTryExec=" + QCoreApplication::applicationFilePath() + "\n"));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);
    EXPECT_EQ(loggedLines(), QStringList{"로그인 시동 항목 등록 상태=1"});
}

TEST_F(LoginItemTest, SettingTheSameStateAgainStillWritesOrRemovesAndLogs) {
    ASSERT_TRUE(LoginItem::set(true));
    // A stale entry (say, from a copy of the program at another path) is brought up to date.
    ASSERT_TRUE(test::writeAll(entry(), "[Desktop Entry]\nExec=/old/place\n"));
    ASSERT_TRUE(LoginItem::set(true));
    EXPECT_TRUE(test::readAll(entry()).contains(QCoreApplication::applicationFilePath().toUtf8()));

    ASSERT_TRUE(LoginItem::set(false));
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(LoginItem::set(false)) << "removing what is not there is no failure";

    EXPECT_EQ(loggedLines(),
              QStringList({"로그인 시동 항목 등록 상태=1", "로그인 시동 항목 등록 상태=1",
                           "로그인 시동 항목 해제 상태=0", "로그인 시동 항목 해제 상태=0"}));
}

TEST_F(LoginItemTest, FailuresAreLoggedAndReported) {
    // A plain file where the autostart folder belongs: the entry cannot be written.
    ASSERT_TRUE(test::writeAll(desk.configHome() + "/autostart", "not a folder"));
    EXPECT_FALSE(LoginItem::set(true));
    QStringList lines = loggedLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("로그인 시동 항목 바꾸기 실패 ")) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), QString("로그인 시동 항목 바꾸기 실패 ").size()) << "with the error";

    // A folder in place of the entry cannot be removed as a file.
    ASSERT_TRUE(QFile::remove(desk.configHome() + "/autostart"));
    ASSERT_TRUE(QDir().mkpath(entry() + "/inside"));
    EXPECT_FALSE(LoginItem::set(false));
    lines = loggedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("로그인 시동 항목 바꾸기 실패 ")) << lines[1].toStdString();
}

// The user switched the entry off in the desktop's start-up settings: that is their choice.
// The status says so, turning it on is refused and turning it off has nothing to do; the
// file stays byte for byte.
TEST_F(LoginItemTest, AnEntryTheUserSwitchedOffIsTheirChoiceAndStaysOff) {
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false", "Hidden = true",
                             "X-GNOME-Autostart-enabled =false"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(QDir().mkpath(desk.configHome() + "/autostart"));
        const QByteArray text = QByteArray("[Desktop Entry]\nExec=/bin/sh\n") + line + "\n";
        ASSERT_TRUE(test::writeAll(entry(), text));
        ASSERT_EQ(LoginItem::status(), LoginItem::Status::requiresApproval);

        const int before = loggedLines().size();
        EXPECT_FALSE(LoginItem::set(true));
        EXPECT_EQ(test::readAll(entry()), text);
        EXPECT_TRUE(LoginItem::set(false));
        EXPECT_EQ(test::readAll(entry()), text);
        EXPECT_EQ(LoginItem::status(), LoginItem::Status::requiresApproval);
        const QStringList lines = loggedLines().mid(before);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "로그인 시동 항목 바꾸기 실패 데스크톱 시작 설정에서 사용자가 꺼 둠, "
                            "그대로 둠: " +
                                entry());
        EXPECT_EQ(lines[1], "로그인 시동 항목 해제 상태=2");
    }
}

// The status is what the desktop will do at the next login: switched off by the keys a
// desktop writes (with the blanks around '=' the format allows, in the entry's own group),
// and nothing starting when the program the entry names is gone.
TEST_F(LoginItemTest, TheStatusIsWhatTheDesktopWillDoAtLogin) {
    using S = LoginItem::Status;
    const QString here = QCoreApplication::applicationFilePath();
    const struct {
        const char* name;
        QByteArray text;
        S status;
    } cases[] = {
        {"ours, for this program", LoginItem::entryText(here), S::enabled},
        {"ours, for a program since removed", LoginItem::entryText("/gone/larkspindle"),
         S::notFound},
        {"Hidden with blanks", "[Desktop Entry]\nExec=/bin/sh\nHidden = true\n",
         S::requiresApproval},
        {"GNOME's key with a tab",
         "[Desktop Entry]\nExec=/bin/sh\nX-GNOME-Autostart-enabled\t= false\n",
         S::requiresApproval},
        {"switched on again", "[Desktop Entry]\nExec=/bin/sh\nHidden=false\n", S::enabled},
        {"the last of a repeated key counts",
         "[Desktop Entry]\nExec=/bin/sh\nHidden=true\nHidden=false\n", S::enabled},
        {"another group's key is not the entry's",
         "[Desktop Entry]\nExec=/bin/sh\n[Desktop Action x]\nHidden=true\n", S::enabled},
        {"a comment is no key", "[Desktop Entry]\nExec=/bin/sh\n#Hidden=true\n", S::enabled},
        {"TryExec decides over Exec", "[Desktop Entry]\nExec=/bin/sh\nTryExec=/gone/x\n",
         S::notFound},
        {"a quoted Exec with arguments", "[Desktop Entry]\nExec=\"/bin/sh\" -c true\n", S::enabled},
        {"a bare name is looked up on the PATH", "[Desktop Entry]\nExec=sh -c true\n", S::enabled},
        {"a name on no PATH", "[Desktop Entry]\nExec=no-such-program-here\n", S::notFound},
        {"a folder is no program", "[Desktop Entry]\nExec=/tmp\n", S::notFound},
        {"no Exec at all", "[Desktop Entry]\nType=Application\n", S::notFound},
        {"an unclosed quote", "[Desktop Entry]\nExec=\"/bin/sh\n", S::notFound},
    };
    ASSERT_TRUE(QDir().mkpath(desk.configHome() + "/autostart"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeAll(entry(), c.text));
        EXPECT_EQ(LoginItem::status(), c.status);
    }
}

// An entry left by a copy that is gone is pointed at this one by switching it on.
TEST_F(LoginItemTest, SwitchingOnAnEntryWhoseProgramIsGonePointsItHere) {
    ASSERT_TRUE(QDir().mkpath(desk.configHome() + "/autostart"));
    ASSERT_TRUE(test::writeAll(entry(), LoginItem::entryText("/opt/moved/larkspindle")));
    ASSERT_EQ(LoginItem::status(), LoginItem::Status::notFound);
    ASSERT_TRUE(LoginItem::set(true));
    EXPECT_EQ(test::readAll(entry()),
              LoginItem::entryText(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(LoginItem::status(), LoginItem::Status::enabled);
}

TEST(LoginItemEntry, ExecQuotesPathsThatAShellOrTheLauncherWouldSplitOrExpand) {
    struct Case {
        const char* executable;
        const char* execLine;
    };
    const Case cases[] = {
        {"/usr/bin/larkspindle", R"(Exec="/usr/bin/larkspindle")"},
        {"/opt/My Apps/lark", R"(Exec="/opt/My Apps/lark")"},
        {"/home/a$HOME/`x`/l", R"(Exec="/home/a\\$HOME/\\`x\\`/l")"},
        {R"(/p/"q"/l)", R"(Exec="/p/\\"q\\"/l")"},
        {R"(/p\q/l)", R"(Exec="/p\\\\q/l")"},
        {"/p/100%u/l", R"(Exec="/p/100%%u/l")"},
        {"/p/line\nbreak", R"(Exec="/p/line\nbreak")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        const QByteArray text = LoginItem::entryText(QString::fromUtf8(c.executable));
        EXPECT_TRUE(text.contains(QByteArray("\n") + c.execLine + "\n")) << text.toStdString();
        EXPECT_EQ(text.count('\n'), QByteArray(LoginItem::entryText("/x")).count('\n'))
            << "one line per key";
        // Read back as the desktop reads it, the entry names the same program.
        EXPECT_EQ(desktopentry::program(
                      desktopentry::group(text, "Desktop Entry").value(QStringLiteral("Exec"))),
                  QString::fromUtf8(c.executable));
    }
}

TEST(Permissions, ANeedWithNothingToSwitchIsOnlyLogged) {
    sim::SimDesktop desk;
    Permissions::open(Permissions::kInputMonitoring);
    logFlush();
    const QString log = QString::fromUtf8(test::readAll(Config::dir() + "/larkspindle.log"));
    EXPECT_TRUE(log.contains("Privacy_ListenEvent")) << log.toStdString();
    EXPECT_EQ(QString(Permissions::kInputMonitoring), "Privacy_ListenEvent");
    EXPECT_EQ(QString(Permissions::kScreenRecording), "Privacy_ScreenCapture");
}
