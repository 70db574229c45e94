// The update run end to end: a store server and a package server over HTTPS on the loopback
// address (a certificate authority made for the test), a temporary install folder, and the
// main queue on the virtual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StoreAPI.h"
#include "core/Updater.h"
#include "core/UpdaterFixtures.h"
#include "engine/AppResources.h"
#include "engine/Config.h"
#include "engine/Log.h"
#include "platform/sim/SimDesktop.h"

using namespace lark;
using namespace lark::test;

namespace {

class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(authority.ok) << "openssl could not make the test certificates";
        tmp = top.filePath("tmp");
        QDir().mkpath(tmp);
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));

        bundle = top.filePath("bundle");
        QDir().mkpath(bundle);
        writeAll(bundle + "/Info.json",
                 QByteArray("{\"version\": \"0.1.0\", \"LKStoreURL\": \"https://127.0.0.1:") +
                     QByteArray::number(server.port()) + "/store/\"}");
        AppResources::setBundleForTesting(bundle);
        StoreAPI::setExtraCertificatesForTesting({authority.ca});
        Updater::setPublicKeyForTesting(key.publicKeyBase64());

        // The running program: an install folder of the current version.
        install = top.filePath("opt/Larkspindle");
        QDir().mkpath(top.filePath("opt"));
        ASSERT_TRUE(ZipMaker::write(top.filePath("current.zip"),
                                    installEntries(Updater::current().toLatin1())));
        Updater::Manifest m;
        const QByteArray cur = readAll(top.filePath("current.zip"));
        m.version = Updater::current();
        m.size = cur.size();
        m.sha256 = QCryptographicHash::hash(cur, QCryptographicHash::Sha256).toHex();
        QDir().mkpath(top.filePath("seed"));
        auto seeded = Updater::unpack(top.filePath("current.zip"), m, top.filePath("seed"));
        ASSERT_FALSE(seeded.folder.isEmpty());
        ASSERT_TRUE(QDir().rename(seeded.folder, install));

        Updater& u = Updater::shared();
        u.resetForTesting();
        u.setInstallFolderForTesting(install);
        u.activity = [this] { return activity; };
        u.launch = [this](const QString& program, const QStringList& args) {
            launches << (QStringList{program} + args);
            return true;
        };
        u.quit = [this] { ++quits; };
    }
    void TearDown() override {
        Updater::shared().resetForTesting();
        Updater::setPublicKeyForTesting({});
        StoreAPI::setExtraCertificatesForTesting({});
        AppResources::setBundleForTesting({});
        qputenv("TMPDIR", oldTmp);
    }

    // Publishes version `version` as a package; `extra` bytes are sent beyond the manifest's
    // size when asked.
    void publish(const QByteArray& version, qint64 extra = 0) {
        ASSERT_TRUE(ZipMaker::write(top.filePath("new.zip"), installEntries(version)));
        const QByteArray package = readAll(top.filePath("new.zip"));
        QJsonObject manifest{
            {"platform", "linux"},
            {"version", QString::fromLatin1(version)},
            {"url", QStringLiteral("https://127.0.0.1:%1/pkg.zip").arg(server.port())},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())},
            {"size", package.size()}};
        const QString text =
            QString::fromLatin1(QJsonDocument(manifest).toJson(QJsonDocument::Compact).toBase64());
        const QJsonObject answer{
            {"ok", true}, {"manifest", text}, {"sig", key.sign(text.toUtf8())}};
        server.routes["/store/api/update"] = {200, QJsonDocument(answer).toJson()};
        server.routes["/pkg.zip"] = {200, package + QByteArray(extra, 'z')};
    }

    // Runs the event loop and the main queue (without moving the virtual clock, so that no
    // time-out fires while real sockets take real time) until the updater is idle again.
    void runToEnd() {
        QElapsedTimer real;
        real.start();
        while (Updater::shared().busy() && real.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            desk.drain();
            QThread::usleep(500);
        }
        QCoreApplication::processEvents();
        desk.drain();
    }

    QStringList leftovers() const {
        return QDir(tmp).entryList({"lk-update-*"}, QDir::AllEntries | QDir::Hidden);
    }
    QString logText() {
        logFlush();
        return QString::fromUtf8(readAll(Config::dir() + "/larkspindle.log"));
    }

    sim::SimDesktop desk;
    QTemporaryDir top;
    TestAuthority authority;
    TestServer server{&authority};
    SigningKey key;
    QString tmp, bundle, install;
    QByteArray oldTmp;
    Updater::Activity activity{true, false, std::nullopt};
    QList<QStringList> launches;
    int quits = 0;
};

} // namespace

TEST_F(UpdateRun, ManualCheckReplacesTheInstallAndAsksForARelaunch) {
    publish("9.1.0");
    Updater& u = Updater::shared();
    QSignalSpy statusChanges(&u, &Updater::statusChanged);
    u.check(true, false);
    EXPECT_TRUE(u.busy());
    u.check(true, false); // a second check while one runs does nothing
    runToEnd();

    EXPECT_FALSE(u.busy());
    EXPECT_EQ(server.hits["/store/api/update"], 1);
    EXPECT_EQ(server.hits["/pkg.zip"], 1);
    EXPECT_EQ(
        QJsonDocument::fromJson(server.bodies["/store/api/update"]).object().value("platform"),
        "linux")
        << server.bodies["/store/api/update"].toStdString();
    EXPECT_EQ(Updater::installedVersion(install), "9.1.0");
    EXPECT_EQ(u.status(), "업데이트 내려받는 중");
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0],
              (QStringList{install + "/larkspindle", "--wait-for", QString::number(::getpid())}));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(logText().contains("업데이트 " + Updater::current() + " → 9.1.0"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
    // No sibling copy is left beside the install.
    EXPECT_EQ(
        QDir(top.filePath("opt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"Larkspindle"});
}

TEST_F(UpdateRun, AutomaticCheckStopsAfterVerifyingWhileTheUserIsBusy) {
    struct Case {
        const char* name;
        Updater::Activity activity;
    };
    const Case cases[] = {
        {"own cursor summoned", {true, true, std::nullopt}},
        {"agent acted 30 s ago", {true, false, 30.0}},
        {"core not running yet", {false, false, std::nullopt}},
    };
    publish("9.1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.hits.clear();
        activity = c.activity;
        Updater::shared().check(false, true);
        runToEnd();
        EXPECT_EQ(server.hits["/store/api/update"], 1) << "the answer was fetched and verified";
        EXPECT_EQ(server.hits["/pkg.zip"], 0);
        EXPECT_EQ(Updater::shared().status(), "");
        EXPECT_EQ(Updater::installedVersion(install), Updater::current());
    }
    // With the switch off, an automatic run asks nothing at all.
    server.hits.clear();
    activity = {true, false, std::nullopt};
    Updater::shared().check(false, false);
    runToEnd();
    EXPECT_EQ(server.hits["/store/api/update"], 0);
}

TEST_F(UpdateRun, UpToDateAndRefusedAnswers) {
    struct Case {
        const char* name;
        std::function<void()> serve;
        const char* status;
        bool logged;
    };
    const Case cases[] = {
        {"ok without a manifest",
         [&] {
             server.routes["/store/api/update"] = {200, "{\"ok\": true}"};
         },
         "최신 버전입니다.", false},
        {"the running version", [&] { publish(Updater::current().toLatin1()); }, "최신 버전입니다.",
         false},
        {"server says no",
         [&] {
             server.routes["/store/api/update"] = {200, "{\"ok\": false, \"why\": \"x\"}"};
         },
         "업데이트를 받지 못했습니다.", true},
        {"package longer than announced", [&] { publish("9.2.0", 100000); },
         "업데이트를 받지 못했습니다.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updater::shared().resetForTesting();
        Updater::shared().setInstallFolderForTesting(install);
        Updater::shared().launch = [this](const QString& p, const QStringList& a) {
            launches << (QStringList{p} + a);
            return true;
        };
        const qsizetype logBefore = logText().size();
        c.serve();
        Updater::shared().check(true, true);
        runToEnd();
        EXPECT_EQ(Updater::shared().status(), c.status);
        EXPECT_EQ(logText().mid(logBefore).contains("업데이트 실패 "), c.logged);
        EXPECT_EQ(Updater::installedVersion(install), Updater::current());
        EXPECT_TRUE(launches.isEmpty());
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

TEST_F(UpdateRun, ABuildTreeOrAForeignFolderIsNeverReplaced) {
    publish("9.1.0");
    writeAll(install + "/CMakeCache.txt", "# a build tree\n");
    Updater::shared().check(true, true);
    runToEnd();
    EXPECT_EQ(Updater::shared().status(), "업데이트를 받지 못했습니다.");
    EXPECT_EQ(server.hits["/pkg.zip"], 0) << "refused before downloading";
    EXPECT_EQ(Updater::installedVersion(install), Updater::current());
    EXPECT_TRUE(launches.isEmpty());
}

TEST_F(UpdateRun, ACopyThatCannotUpdateItselfSaysWhyAndNeverChecksOnItsOwn) {
    publish("9.1.0");
    // A prefix install (bin/ and share/larkspindle/) of the running version.
    auto prefix = [this](const QByteArray& extra) {
        const QString usr = top.filePath("usr");
        QDir().mkpath(usr + "/bin");
        QDir().mkpath(usr + "/share/larkspindle/" LARK_BUNDLE_NAME);
        writeAll(usr + "/bin/larkspindle", "#!/bin/sh\n");
        QFile::setPermissions(usr + "/bin/larkspindle", QFile::ReadOwner | QFile::ExeOwner);
        writeAll(usr + "/share/larkspindle/" LARK_BUNDLE_NAME "/Info.json",
                 "{\"version\": \"" + Updater::current().toLatin1() + "\"" + extra + "}");
        Updater::shared().setInstallFolderForTesting(usr + "/bin");
    };
    struct Case {
        const char* name;
        std::function<void()> lay;
        const char* manualStatus; // null: the user's check asks the server
    };
    const Case cases[] = {
        {"a build without an update server",
         [&] { writeAll(bundle + "/Info.json", "{\"version\": \"0.1.0\"}"); },
         "이 빌드에는 업데이트 서버가 없어요."},
        {"installed by the package manager", [&] { prefix(", \"LKPackaged\": true"); },
         "패키지 관리자로 설치한 프로그램은 패키지 관리자가 업데이트해요."},
        {"installed into a prefix", [&] { prefix(""); },
         "이 설치본은 스스로 업데이트하지 않아요. 설치한 방법으로 새 버전을 설치해 주세요."},
        {"a build tree", [&] { writeAll(install + "/CMakeCache.txt", "# a build tree\n"); },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Updater::shared().resetForTesting();
        Updater::shared().setInstallFolderForTesting(install);
        c.lay();
        server.hits.clear();
        const qsizetype logBefore = logText().size();

        Updater::shared().check(false, true);
        runToEnd();
        EXPECT_EQ(server.hits["/store/api/update"], 0) << "no automatic check";
        EXPECT_EQ(Updater::shared().status(), "") << "nothing is shown unasked";
        EXPECT_FALSE(logText().mid(logBefore).contains("업데이트 실패"));

        if (!c.manualStatus) continue;
        Updater::shared().check(true, true);
        EXPECT_FALSE(Updater::shared().busy()) << "told at once, without asking anybody";
        EXPECT_EQ(Updater::shared().status(), c.manualStatus);
        runToEnd();
        EXPECT_EQ(server.hits["/store/api/update"], 0);
        EXPECT_EQ(server.hits["/pkg.zip"], 0);
        EXPECT_TRUE(launches.isEmpty());
    }
}

TEST_F(UpdateRun, AnUnpackedCopyOnAnotherFileSystemIsCopiedIntoPlace) {
    // Downloads usually land on a temporary file system; the swap must not depend on a
    // rename across file systems.
    QTemporaryDir shm(QStringLiteral("/dev/shm/lark-update-test-XXXXXX"));
    struct stat a {
    }, b{};
    if (!shm.isValid() || ::stat(QFile::encodeName(shm.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(install).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system for temporary files here";
    qputenv("TMPDIR", QFile::encodeName(shm.path()));
    publish("9.1.0");
    Updater::shared().check(true, true);
    runToEnd();
    EXPECT_EQ(Updater::installedVersion(install), "9.1.0");
    EXPECT_TRUE(QFileInfo(install + "/larkspindle").isExecutable());
    EXPECT_EQ(launches.size(), 1);
    EXPECT_TRUE(QDir(shm.path()).entryList({"lk-update-*"}).isEmpty());
}
