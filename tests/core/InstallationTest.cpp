// Which kind of copy a folder holds, from the files around the executable: it decides whether
// the program registers itself with the desktop and whether the updater may replace it.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QTemporaryDir>

#include "core/Installation.h"
#include "support/TempDir.h"

using namespace lark;
using lark::test::writeAll;

namespace {

// Writes `files` (path: content) below `top`; an executable is marked so by its content "#!".
void lay(const QString& top, const QList<QPair<QString, QByteArray>>& files) {
    for (const auto& [path, content] : files) {
        const QString full = top + "/" + path;
        QDir().mkpath(QFileInfo(full).path());
        ASSERT_TRUE(writeAll(full, content)) << full.toStdString();
        if (content.startsWith("#!"))
            QFile::setPermissions(full, QFile::permissions(full) | QFile::ExeOwner);
    }
}

const QString kBundle = QStringLiteral(LARK_BUNDLE_NAME);
const QByteArray kExe = "#!/bin/sh\n";

TEST(Installation, TheKindComesFromTheFilesAroundTheExecutable) {
    struct Case {
        const char* name;
        QList<QPair<QString, QByteArray>> files;
        const char* executableFolder;
        InstallKind kind;
    };
    const QString prefixInfo = "share/larkspindle/" + kBundle + "/Info.json";
    const Case cases[] = {
        {"the updater's folder",
         {{"Larkspindle/larkspindle", kExe},
          {"Larkspindle/" + kBundle + "/Info.json", R"({"version": "0.1.0"})"}},
         "Larkspindle",
         InstallKind::folder},
        {"a build tree, though its bundle lies beside it",
         {{"build/larkspindle", kExe},
          {"build/" + kBundle + "/Info.json", R"({"version": "0.1.0"})"},
          {"build/CMakeCache.txt", "# CMake\n"}},
         "build",
         InstallKind::notInstalled},
        {"a folder whose bundle has no version",
         {{"Larkspindle/larkspindle", kExe}, {"Larkspindle/" + kBundle + "/Info.json", "{}"}},
         "Larkspindle",
         InstallKind::notInstalled},
        {"a prefix install",
         {{"usr/bin/larkspindle", kExe}, {"usr/" + prefixInfo, R"({"version": "0.1.0"})"}},
         "usr/bin",
         InstallKind::system},
        {"a prefix install made for the package manager",
         {{"usr/bin/larkspindle", kExe},
          {"usr/" + prefixInfo, R"({"version": "0.1.0", "LKPackaged": true})"}},
         "usr/bin",
         InstallKind::package},
        {"only a Boolean true marks the package manager's",
         {{"usr/bin/larkspindle", kExe},
          {"usr/" + prefixInfo, R"({"version": "0.1.0", "LKPackaged": "true"})"}},
         "usr/bin",
         InstallKind::system},
        {"bin/ without the share/ of an install",
         {{"usr/bin/larkspindle", kExe}},
         "usr/bin",
         InstallKind::notInstalled},
        {"share/ beside a folder not named bin",
         {{"usr/tools/larkspindle", kExe}, {"usr/" + prefixInfo, R"({"version": "0.1.0"})"}},
         "usr/tools",
         InstallKind::notInstalled},
        {"an unreadable info file",
         {{"usr/bin/larkspindle", kExe}, {"usr/" + prefixInfo, "{\"version\": "}},
         "usr/bin",
         InstallKind::notInstalled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir top;
        lay(top.path(), c.files);
        EXPECT_EQ(Installation::kindOf(top.filePath(c.executableFolder)), c.kind);
    }
}

TEST(Installation, TheTestProgramRunsFromItsBuildTree) {
    EXPECT_EQ(Installation::current(), InstallKind::notInstalled);
}

} // namespace
