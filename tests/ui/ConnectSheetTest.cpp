// The connection help over a running core: the example the sheet shows and copies, run by a
// real shell against a loopback listener and the real agent server, with the key file in a
// folder whose name a shell would otherwise take apart; renewing the key, and a renewal whose
// key cannot be stored.
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "core/AppDelegateFixture.h"
#include "engine/AppResources.h"
#include "engine/KeyFile.h"
#include "remote/AgentServer.h"
#include "ui/Kit.h"
#include "ui/pages/ConnectSheet.h"
#include "ui/Texts.h"

using namespace lark;
using namespace lark::test;

namespace {

const QByteArray kBody = R"({"cursor":"AI 1","t":"to","x":400,"y":300})";

// Keeps the first complete HTTP request that arrives and answers it with an empty 200.
class RecordingListener : public QObject {
public:
    RecordingListener() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QByteArray head, body;
    bool complete = false;

private:
    void read(QTcpSocket* s) {
        buffer_ += s->readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) return;
        head = buffer_.left(end + 2);
        qsizetype length = 0;
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer_.size() < end + 4 + length) return;
        body = buffer_.mid(end + 4, length);
        complete = true;
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        s->disconnectFromHost();
    }
    QTcpServer server_;
    QByteArray buffer_;
};

class ConnectSheetTest : public DelegateFixture {
protected:
    void SetUp() override {
        AppResources::setBundleForTesting(QStringLiteral(LARK_SOURCE_DIR "/resources"));
        store = std::make_unique<AppStore>(QStringList{"larkspindle"});
    }
    void TearDown() override {
        delete sheet.data();
        store.reset();
        AppResources::setBundleForTesting({});
    }
    ui::SheetBase* open() {
        sheet = ui::openConnectSheet(*store, &host);
        return sheet;
    }
    template <class T = QWidget> T* find(const char* name) {
        return sheet ? sheet->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    void setLanguage(const QString& code) {
        Preferences p = store->preferences();
        p.language = code;
        store->setPreferences(p);
    }
    // Runs `command` with /bin/sh in `folder`, serving the event loop (the listener, the agent
    // server) until it ends; at most ten seconds. Its standard output.
    QByteArray runShell(const QString& command, const QString& folder) {
        QProcess sh;
        sh.setWorkingDirectory(folder);
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QElapsedTimer clock;
        clock.start();
        while (sh.state() != QProcess::NotRunning && clock.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            desk.drain();
            sh.waitForFinished(5);
        }
        EXPECT_EQ(sh.state(), QProcess::NotRunning) << "the shell did not end";
        sh.waitForFinished(100);
        return sh.readAllStandardOutput();
    }
    // The command as copied, sent to `port` instead of the program's own.
    static QString onPort(QString command, quint16 port) {
        const QString own = QStringLiteral("http://127.0.0.1:58310/");
        EXPECT_TRUE(command.contains(own));
        return command.replace(own, QStringLiteral("http://127.0.0.1:%1/").arg(port));
    }

    QWidget host;
    std::unique_ptr<AppStore> store;
    QPointer<ui::SheetBase> sheet;
};

TEST_F(ConnectSheetTest, TheCopiedExampleSendsTheKeyFromItsFileWhateverTheFoldersNameHolds) {
    // A quote, blanks, a dollar sign and a command substitution a careless quoting would run.
    QTemporaryDir base;
    const QString folder =
        base.path() + QStringLiteral("/it's my $HOME $(touch pwned) `touch pwned2`");
    ASSERT_TRUE(QDir().mkpath(folder));
    agentKeyPath = folder + QStringLiteral("/agent-token");
    launch();
    const QString key = delegate->agentServer().token();
    ASSERT_TRUE(KeyFile::wellFormed(key));
    ASSERT_EQ(readAll(agentKeyPath), key.toLatin1());

    open();
    auto* shown = find<QLabel>("connect.sample");
    auto* copy = find<QPushButton>("connect.copy");
    ASSERT_TRUE(shown && copy);
    EXPECT_EQ(copy->text(), "예시 복사");
    EXPECT_FALSE(shown->text().contains(key)) << "the key itself is never shown";
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    copy->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, shown->text());
    EXPECT_EQ(copy->text(), "복사됨");
    EXPECT_FALSE(copied.contains(key));
    const QStringList lines = copied.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "curl -s -X POST http://127.0.0.1:58310/v1/act \\");
    EXPECT_TRUE(lines[1].startsWith("  -H \"Authorization: Bearer $(cat '"));
    EXPECT_TRUE(lines[1].endsWith("')\" \\"));
    EXPECT_EQ(lines[2], "  -d '" + QString::fromLatin1(kBody) + "'");

    // The shell hands curl the header and the body exactly, and runs nothing of the path.
    QTemporaryDir work;
    RecordingListener listener;
    runShell(onPort(copied, listener.port()), work.path());
    EXPECT_FALSE(QFile::exists(work.path() + "/pwned"));
    EXPECT_FALSE(QFile::exists(work.path() + "/pwned2"));
    EXPECT_FALSE(QFile::exists(folder + "/pwned"));
    ASSERT_TRUE(listener.complete);
    EXPECT_TRUE(listener.head.startsWith("POST /v1/act HTTP/1.1\r\n"));
    EXPECT_TRUE(listener.head.contains("\r\nAuthorization: Bearer " + key.toLatin1() + "\r\n"))
        << listener.head.toStdString();
    EXPECT_EQ(listener.body, kBody);

    // The real server takes the key the command read: an authorised request moves the time of
    // its last client.
    ASSERT_FALSE(delegate->agentServer().lastClientAt());
    const QByteArray reply = runShell(onPort(copied, delegate->agentServer().port()), work.path());
    EXPECT_FALSE(reply.contains("unauthorized")) << reply.toStdString();
    EXPECT_TRUE(delegate->agentServer().lastClientAt()) << reply.toStdString();
}

TEST_F(ConnectSheetTest, RenewingTheKeyTakesEffectOnlyOnceItIsStoredAndSaysWhenItFailed) {
    launch();
    AgentServer& server = delegate->agentServer();
    const QString path = server.keyPath();
    const QString old = server.token();
    open();
    auto* renew = find<QPushButton>("connect.renew");
    auto* failed = find<QLabel>("connect.renewFailed");
    ASSERT_TRUE(renew && failed);
    find<QPushButton>("connect.copy")->click();
    const QString copied = QGuiApplication::clipboard()->text();

    renew->click();
    const QString fresh = server.token();
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(KeyFile::wellFormed(fresh));
    EXPECT_EQ(readAll(path), fresh.toLatin1());
    EXPECT_FALSE(failed->isVisibleTo(sheet));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(fresh)) << "not copied";

    // The command copied before the renewal reads the new key; the old key is refused.
    QTemporaryDir work;
    QString stale = onPort(copied, server.port());
    stale.replace(QRegularExpression(R"(\$\(cat '[^\n]*'\))"), old);
    EXPECT_TRUE(runShell(stale, work.path()).contains("unauthorized"));
    EXPECT_FALSE(runShell(onPort(copied, server.port()), work.path()).contains("unauthorized"));

    // A key that cannot be stored is not put in force and the sheet says so.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    renew->click();
    EXPECT_EQ(server.token(), fresh);
    EXPECT_TRUE(failed->isVisibleTo(sheet));
    EXPECT_EQ(failed->text(), "열쇠를 만들지 못했어요.");
    setLanguage("en");
    EXPECT_EQ(failed->text(), "Couldn't make a new key.");
    for (QLabel* label : sheet->findChildren<QLabel*>())
        EXPECT_FALSE(ui::containsHangul(label->text())) << label->text().toStdString();
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        EXPECT_FALSE(ui::containsHangul(button->text())) << button->text().toStdString();
    EXPECT_EQ(find<QPushButton>("connect.copy")->text(), "Copied");

    // Stored again, the renewal works and the message goes.
    ASSERT_TRUE(QDir().rmdir(path));
    renew->click();
    EXPECT_NE(server.token(), fresh);
    EXPECT_EQ(readAll(path), server.token().toLatin1());
    EXPECT_FALSE(failed->isVisibleTo(sheet));
}

// A wrap falls after any slash: in the middle of the key file's path, which then reads as two.
TEST_F(ConnectSheetTest, EveryLineOfTheExampleShowsWholeWithALongKeyFilePath) {
    QTemporaryDir base;
    const QString folder = base.path() + QStringLiteral("/Larkspindle");
    ASSERT_TRUE(QDir().mkpath(folder));
    agentKeyPath = folder + QStringLiteral("/agent-token");
    launch();
    open();
    sheet->show();
    QCoreApplication::processEvents();
    auto* shown = find<QLabel>("connect.sample");
    auto* scroll = find<QScrollArea>("connect.sampleScroll");
    ASSERT_TRUE(shown && scroll);
    ASSERT_TRUE(shown->text().contains(agentKeyPath));
    const QFontMetrics fm(shown->font());
    const QStringList lines = shown->text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    int longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, fm.horizontalAdvance(line));
    ASSERT_GT(longest, 480) << "a line longer than the sheet's least width";
    // Three lines high, each on one line, all of it in view.
    EXPECT_LE(shown->height(), 3 * fm.lineSpacing() + 4);
    EXPECT_GE(scroll->viewport()->width(), longest);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(sheet->width(), sheet->screen()->availableGeometry().width());
}

TEST_F(ConnectSheetTest,
       WithoutTheCoreTheExampleNamesTheConfigurationFolderAndRenewingDoesNothing) {
    ASSERT_EQ(AppDelegate::shared(), nullptr);
    const QString path = Config::dir() + "/agent-token";
    open();
    EXPECT_EQ(find<QLabel>("connect.sample")->text(), ui::connectExample(path));
    EXPECT_TRUE(find<QLabel>("connect.sample")->text().contains("$(cat '" + path + "')"));
    find<QPushButton>("connect.renew")->click();
    EXPECT_FALSE(QFile::exists(path)) << "no key is made without the core";
    EXPECT_FALSE(find<QLabel>("connect.renewFailed")->isVisibleTo(sheet));
    find<QPushButton>("connect.copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ui::connectExample(path));

    // Return is "완료"; the sheet opens afresh with "예시 복사".
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
    open();
    EXPECT_EQ(find<QPushButton>("connect.copy")->text(), "예시 복사");
}

} // namespace
