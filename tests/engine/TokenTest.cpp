#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>

#include <functional>
#include <unistd.h>

#include "engine/Config.h"
#include "engine/Log.h"
#include "engine/Token.h"
#include "platform/sim/SimDesktop.h"
#include "support/TempDir.h"

using namespace lark;

namespace {

bool isFreshToken(const QString& t) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(t).hasMatch();
}

} // namespace

TEST(Token, RenewStoresThirtyTwoLowerCaseHexPrivately) {
    sim::SimDesktop desk;
    const QString path = Config::dir() + "/token";
    const QString a = Token::renew();
    EXPECT_TRUE(isFreshToken(a)) << a.toStdString();
    EXPECT_EQ(test::readAll(path), a.toLatin1()) << "no newline";
    EXPECT_EQ(test::fileMode(path), 0600u);

    // Replacing a file that others could read leaves a private one.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const QString b = Token::renew();
    EXPECT_NE(a, b);
    EXPECT_EQ(test::readAll(path), b.toLatin1());
    EXPECT_EQ(test::fileMode(path), 0600u);
}

TEST(Token, LoadKeepsAWellFormedKeyAndReplacesAnythingElse) {
    struct Case {
        const char* name;
        QByteArray stored;
        bool kept;
        QString expected; // when kept
    };
    const QByteArray key = "0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"exact", key, true, key},
        {"trailing newline", key + "\n", true, key},
        {"blanks both ends", "  \t" + key + " \r\n", true, key},
        {"upper-case hexadecimal", key.toUpper(), false, {}},
        {"32 characters with a quote", QByteArray(31, 'a') + "\"", false, {}},
        {"script end tag", "</script>" + key.left(23), false, {}},
        {"32 Hangul syllables", QStringLiteral("가").repeated(32).toUtf8(), false, {}},
        {"31 characters", key.left(31), false, {}},
        {"33 characters", key + "0", false, {}},
        {"empty", "", false, {}},
        {"not UTF-8", QByteArray(31, 'a') + "\xff", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk;
        const QString path = Config::dir() + "/token";
        ASSERT_TRUE(test::writeAll(path, c.stored));
        ::chmod(QFile::encodeName(path).constData(), 0600);
        const QString got = Token::load();
        if (c.kept) {
            EXPECT_EQ(got, c.expected);
            EXPECT_EQ(test::readAll(path), c.stored) << "a good file is left as it is";
        } else {
            EXPECT_TRUE(isFreshToken(got)) << got.toStdString();
            EXPECT_EQ(test::readAll(path), got.toLatin1());
            EXPECT_EQ(test::fileMode(path), 0600u);
        }
    }
}

TEST(Token, AKeyFileThatIsNotPrivatelyOursIsReplacedAndTheLogSaysSo) {
    const QByteArray planted = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        std::function<bool(const QString& path, const QString& elsewhere)> plant;
    };
    auto privateFile = [&](const QString& path, unsigned mode) {
        return test::writeAll(path, planted) &&
               ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const Case cases[] = {
        {"readable by the group",
         [&](const QString& p, const QString&) { return privateFile(p, 0640); }},
        {"writable by others",
         [&](const QString& p, const QString&) { return privateFile(p, 0602); }},
        {"a link to a private key elsewhere",
         [&](const QString& p, const QString& elsewhere) {
             return privateFile(elsewhere, 0600) && QFile::link(elsewhere, p);
         }},
        {"a FIFO (the read must not wait)",
         [](const QString& p, const QString&) {
             return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
         }},
        {"another user's file",
         [&](const QString& p, const QString&) {
             // Only an administrator can give a file away; elsewhere the case proves nothing.
             return privateFile(p, 0600) &&
                    ::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimDesktop desk;
        const QString path = Config::dir() + "/token";
        const QString elsewhere = Config::dir() + "/elsewhere";
        if (!c.plant(path, elsewhere)) {
            EXPECT_STREQ(c.name, "another user's file") << "could not plant the file";
            continue;
        }
        const QString got = Token::load();
        EXPECT_TRUE(isFreshToken(got));
        EXPECT_NE(got, QString::fromLatin1(planted));
        EXPECT_EQ(test::readAll(path), got.toLatin1());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::getuid());
        logFlush();
        EXPECT_TRUE(test::readAll(Config::dir() + "/larkspindle.log")
                        .contains("새 키를 만듦 path=" + QFile::encodeName(path)));
    }
}

TEST(Token, MissingFileGetsANewKeyThatLaterLoadsReturn) {
    sim::SimDesktop desk;
    const QString first = Token::load();
    EXPECT_TRUE(isFreshToken(first));
    EXPECT_EQ(Token::load(), first);
}
