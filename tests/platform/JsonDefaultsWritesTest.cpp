// How the user-defaults file reports writes that fail: once when they start failing, with the
// reason, once when they work again, and every change in between tries the file again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "platform/JsonDefaults.h"

using namespace lark::platform;

namespace {

using Told = std::vector<std::pair<bool, QString>>;

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TEST(JsonDefaultsWrites, FailuresAndRecoveriesAreToldOnceEachAndEveryChangeTriesAgain) {
    struct Step {
        const char* name;
        int error; // 0: the write works
        Told told; // what this change tells the watcher
    };
    const Step steps[] = {
        {"a first good write tells nothing", 0, {}},
        {"the disk fills", ENOSPC, {{false, reason(ENOSPC)}}},
        {"still full", ENOSPC, {}},
        {"now read-only", EROFS, {}},
        {"room again", 0, {{true, QString()}}},
        {"good again", 0, {}},
        {"full once more", ENOSPC, {{false, reason(ENOSPC)}}},
    };
    std::vector<int> attempts; // the value of "k" in each attempted write
    int error = 0;
    JsonDefaults d("/nowhere/defaults.json", [&](const QString&, const QByteArray& bytes) {
        attempts.push_back(QJsonDocument::fromJson(bytes).object().value("k").toInt());
        errno = error;
        return error == 0;
    });
    Told told;
    d.watchWrites([&](bool written, const QString& why) { told.emplace_back(written, why); });
    for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
        SCOPED_TRACE(steps[i].name);
        told.clear();
        error = steps[i].error;
        d.setValue("k", i);
        EXPECT_EQ(told, steps[i].told);
        ASSERT_EQ(attempts.size(), static_cast<size_t>(i + 1)) << "every change writes";
        EXPECT_EQ(attempts.back(), i) << "with every value as it stands";
        EXPECT_EQ(d.value("k"), QJsonValue(i)) << "kept in memory";
    }

    // A watcher that comes while writes fail hears of it at once; an empty one hears nothing.
    Told late;
    d.watchWrites([&](bool written, const QString& why) { late.emplace_back(written, why); });
    EXPECT_EQ(late, (Told{{false, reason(ENOSPC)}}));
    d.watchWrites({});
    error = 0;
    d.setValue("k", 100);
    EXPECT_EQ(late.size(), 1u);
}

// The file's own writer on a folder that cannot hold it: the reason is the system's.
TEST(JsonDefaultsWrites, TheRealWriterSaysWhyTheFileCouldNotBeWritten) {
    QTemporaryDir top;
    ASSERT_TRUE(QFile(top.filePath("Larkspindle")).open(QIODevice::WriteOnly));
    JsonDefaults d(top.filePath("Larkspindle/defaults.json"));
    Told told;
    d.watchWrites([&](bool written, const QString& why) { told.emplace_back(written, why); });
    d.setValue("Larkspindle.uiLanguage", "en");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].first);
    EXPECT_EQ(told[0].second, reason(ENOTDIR));

    // The folder comes: the next change writes everything held, the language included.
    ASSERT_TRUE(QFile::remove(top.filePath("Larkspindle")));
    d.setValue("other", true);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].first);
    JsonDefaults reread(top.filePath("Larkspindle/defaults.json"));
    EXPECT_EQ(reread.stringValue("Larkspindle.uiLanguage"), "en");
    EXPECT_EQ(reread.boolValue("other"), true);
}
