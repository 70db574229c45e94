#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "engine/AppResources.h"
#include "engine/AppText.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

// A bundle with an English table only, as the program ships.
class AppTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(bundle.path()).mkpath("en.lproj");
        const QJsonObject en{{"{0}에 {1}을 적용했어요.", "Applied {1} to {0}."},
                             {"모니터", "Display"}};
        test::writeAll(bundle.path() + "/en.lproj/Localizable.json", QJsonDocument(en).toJson());
        AppResources::setBundleForTesting(bundle.path());
    }
    void TearDown() override { AppResources::setBundleForTesting({}); }
    void setLanguage(const QString& code) {
        desk.userDefaults().setValue("Larkspindle.uiLanguage", code);
    }

    sim::SimDesktop desk;
    QTemporaryDir bundle;
};

} // namespace

TEST_F(AppTextTest, OnlyExactlyEnSelectsEnglish) {
    EXPECT_EQ(AppText::languageCode(), "ko") << "absent";
    for (const char* stored : {"EN", "ja", "ko", ""}) {
        setLanguage(stored);
        EXPECT_EQ(AppText::languageCode(), "ko") << stored;
    }
    desk.userDefaults().setValue("Larkspindle.uiLanguage", true);
    EXPECT_EQ(AppText::languageCode(), "ko") << "a Boolean is not a language";
    setLanguage("en");
    EXPECT_EQ(AppText::languageCode(), "en");
}

TEST_F(AppTextTest, LooksTextUpInTheCurrentLanguageOnEveryCall) {
    EXPECT_EQ(AppText::localized("모니터"), "모니터") << "no Korean table: the key itself";
    setLanguage("en");
    EXPECT_EQ(AppText::localized("모니터"), "Display");
    EXPECT_EQ(AppText::localized("없는 문장"), "없는 문장");
    setLanguage("ko");
    EXPECT_EQ(AppText::localized("모니터"), "모니터");
}

TEST_F(AppTextTest, ReadsATableOncePerLanguageAndAgainWhenTheLanguageChanges) {
    const QString table = bundle.path() + "/en.lproj/Localizable.json";
    auto replaceTable = [&](const char* translation) {
        ASSERT_TRUE(
            test::writeAll(table, QJsonDocument(QJsonObject{{"모니터", translation}}).toJson()));
    };
    setLanguage("en");
    EXPECT_EQ(AppText::localized("모니터"), "Display");

    // Looking up again does not go back to the file.
    replaceTable("Screen");
    EXPECT_EQ(AppText::localized("모니터"), "Display");
    QFile::remove(table);
    EXPECT_EQ(AppText::localized("모니터"), "Display");

    // A change of language reads the table of the new language, and again on the way back.
    replaceTable("Screen");
    setLanguage("ko");
    EXPECT_EQ(AppText::localized("모니터"), "모니터");
    setLanguage("en");
    EXPECT_EQ(AppText::localized("모니터"), "Screen");

    // Another bundle is another table.
    QTemporaryDir other;
    QDir(other.path()).mkpath("en.lproj");
    ASSERT_TRUE(test::writeAll(other.path() + "/en.lproj/Localizable.json",
                               QJsonDocument(QJsonObject{{"모니터", "Monitor"}}).toJson()));
    AppResources::setBundleForTesting(other.path());
    EXPECT_EQ(AppText::localized("모니터"), "Monitor");
}

TEST_F(AppTextTest, FillsPlaceholders) {
    struct Case {
        const char* language;
        QString key;
        QStringList args;
        QString expected;
    };
    const Case cases[] = {
        {"ko", "스킨 · {0}개", {"12"}, "스킨 · 12개"},
        {"ko", "{0}에 {1}을 적용했어요.", {"A", "B"}, "A에 B을 적용했어요."},
        {"ko", "{0}에 {1}을 적용했어요.", {"A"}, "A에 {1}을 적용했어요."},
        {"en", "{0}에 {1}을 적용했어요.", {"A", "B"}, "Applied B to A."},
        // Leading zeros are allowed; the index still counts from 0.
        {"ko", "{00}번", {"첫"}, "첫번"},
        {"ko", "{01}번", {"첫", "둘"}, "둘번"},
        {"ko", "{0}{1}", {"{1}", "x"}, "{1}x"},
        {"ko", "{99999999999999999999} {0}", {"a"}, "{99999999999999999999} a"},
        {"ko", "no placeholders", {"a"}, "no placeholders"},
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(LF(c.key, c.args), c.expected) << c.key.toStdString();
    }
    setLanguage("ko");
    EXPECT_EQ(LF(QStringLiteral("스킨 · {0}개"), 12), "스킨 · 12개");
}
