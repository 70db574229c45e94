#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/DesktopEntry.h"
#include "core/UrlScheme.h"
#include "platform/sim/SimDesktop.h"
#include "support/LogLines.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

constexpr char kOurs[] = "x-scheme-handler/larkspindle=team.quenrol.larkspindle.desktop;";
const QString kIcon = QStringLiteral("/usr/share/larkspindle/logo.png");

} // namespace

TEST(UrlSchemeList, OurHandlerJoinsTheDefaultsAndAChoiceOfTheUsersStands) {
    const QByteArray ours = kOurs;
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after; // empty: unchanged
    };
    const Case cases[] = {
        {"no list yet", "", "[Default Applications]\n" + ours + "\n"},
        {"other defaults are kept, ours goes first in the group",
         "[Default Applications]\ntext/html=firefox.desktop\n",
         "[Default Applications]\n" + ours + "\ntext/html=firefox.desktop\n"},
        {"a list without the group gets it at the end",
         "[Added Associations]\ntext/plain=gedit.desktop;",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours +
             "\n"},
        {"the scheme named in another group does not count",
         "[Added Associations]\nx-scheme-handler/larkspindle=other.desktop;\n"
         "[Default Applications]\n",
         "[Added Associations]\nx-scheme-handler/larkspindle=other.desktop;\n"
         "[Default Applications]\n" +
             ours + "\n"},
        {"the user's own handler stands",
         "[Default Applications]\nx-scheme-handler/larkspindle=mine.desktop\n", ""},
        {"registered before", "[Default Applications]\n" + ours + "\n", ""},
        {"a similar scheme is another scheme",
         "[Default Applications]\nx-scheme-handler/larkspindlex=x.desktop\n",
         "[Default Applications]\n" + ours + "\nx-scheme-handler/larkspindlex=x.desktop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = c.after.isEmpty() ? c.before : c.after;
        EXPECT_EQ(UrlScheme::withDefaultHandler(c.before), expected);
    }
}

TEST(UrlSchemeEntry, StartsThisProgramWithTheAddressAndClaimsTheScheme) {
    // A plain path stays bare, so launchers that split at blanks find the program; anything
    // a launcher or a shell would split or expand is quoted.
    const struct {
        const char* executable;
        const char* execLine;
    } cases[] = {
        {"/usr/bin/larkspindle", "Exec=/usr/bin/larkspindle %u"},
        {"/opt/lark-1.0/larkspindle", "Exec=/opt/lark-1.0/larkspindle %u"},
        {"/opt/My Apps/larkspindle", R"(Exec="/opt/My Apps/larkspindle" %u)"},
        {"/opt/a$b/larkspindle", R"(Exec="/opt/a\\$b/larkspindle" %u)"},
        {"/opt/100%/larkspindle", R"(Exec="/opt/100%%/larkspindle" %u)"},
        {"/opt/it's/larkspindle", R"(Exec="/opt/it's/larkspindle" %u)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        const QString icon = QFileInfo(QString::fromUtf8(c.executable)).path() + "/logo.png";
        const QByteArray text = UrlScheme::entryText(QString::fromUtf8(c.executable), icon);
        EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
        EXPECT_TRUE(text.contains(QByteArray("\n") + c.execLine + "\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/larkspindle;\n"));
        // Shown in the menu with the program's own picture, among the utilities.
        const QHash<QString, QString> keys = desktopentry::group(text, "Desktop Entry");
        EXPECT_EQ(keys.value("Icon"), icon);
        EXPECT_EQ(keys.value("Categories"), "Utility;Accessibility;");
    }
}

TEST(UrlSchemeRegistration, WritesEntryAndDefaultOnceAndReportsWhatItCannotWrite) {
    sim::SimDesktop desk;
    ASSERT_TRUE(UrlScheme::registerHandler(QStringLiteral("/usr/bin/larkspindle"), kIcon));
    EXPECT_EQ(test::readAll(UrlScheme::entryPath()),
              UrlScheme::entryText("/usr/bin/larkspindle", kIcon));
    EXPECT_EQ(test::readAll(UrlScheme::mimeAppsPath()),
              QByteArray("[Default Applications]\n") + kOurs + "\n");

    // The user picks another handler; registering again keeps that choice.
    const QByteArray mine = "[Default Applications]\nx-scheme-handler/larkspindle=mine.desktop\n";
    ASSERT_TRUE(test::writeAll(UrlScheme::mimeAppsPath(), mine));
    ASSERT_TRUE(UrlScheme::registerHandler(QStringLiteral("/usr/bin/larkspindle"), kIcon));
    EXPECT_EQ(test::readAll(UrlScheme::mimeAppsPath()), mine);

    // A list behind a link is written where it lives, and the link stays.
    ASSERT_TRUE(QDir().mkpath(desk.dataHome() + "/dotfiles"));
    const QString real = desk.dataHome() + "/dotfiles/mimeapps.list";
    ASSERT_TRUE(test::writeAll(real, "[Default Applications]\n"));
    ASSERT_TRUE(QFile::remove(UrlScheme::mimeAppsPath()));
    ASSERT_TRUE(QFile::link(real, UrlScheme::mimeAppsPath()));
    ASSERT_TRUE(UrlScheme::registerHandler(QStringLiteral("/usr/bin/larkspindle"), kIcon));
    EXPECT_TRUE(QFileInfo(UrlScheme::mimeAppsPath()).isSymLink());
    EXPECT_EQ(test::readAll(real), QByteArray("[Default Applications]\n") + kOurs + "\n");

    // A list that is not a file is not replaced, and the failure is told.
    ASSERT_TRUE(QFile::remove(UrlScheme::mimeAppsPath()));
    ASSERT_TRUE(QDir().mkpath(UrlScheme::mimeAppsPath()));
    EXPECT_FALSE(UrlScheme::registerHandler(QStringLiteral("/usr/bin/larkspindle"), kIcon));
    EXPECT_TRUE(QFileInfo(UrlScheme::mimeAppsPath()).isDir());
    EXPECT_EQ(test::logLines().filter("주소 처리기 등록 실패").size(), 1);
}
