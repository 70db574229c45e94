// The delegate and the outside world: URL actions and messages of later copies, the system's
// sleep, lock, wake and display changes, and the configuration file.
#include <ostream>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include "core/AppActions.h"
#include "core/AppDelegateFixture.h"
#include "core/SystemEvents.h"
#include "support/ConfigDefaults.h"
#include "support/QrDecode.h"
#include "support/QtPrinters.h"

using namespace lark;
using namespace lark::test;

namespace {

struct UrlRow {
    const char* name;
    bool before;
    const char* url;
    bool after;
    bool suppressed;  // the automatic summon is held off afterwards
    const char* line; // logged; empty: nothing
};

void PrintTo(const UrlRow& row, std::ostream* os) {
    *os << row.name;
}

class UrlAction : public DelegateFixture, public ::testing::WithParamInterface<UrlRow> {};

TEST_P(UrlAction, ChangesTheOwnCursorByItsHostAlone) {
    const UrlRow& row = GetParam();
    launch();
    if (row.before) tap().setSummoned(true);
    delegate->handleURL(row.url);
    EXPECT_EQ(summoned(), row.after);
    EXPECT_EQ(tap().state().autoSuppressed, row.suppressed);
    if (*row.line) {
        EXPECT_EQ(logCount(row.line), 1);
    }
    EXPECT_EQ(logCount(QStringLiteral("모르는 주소 ") + row.url), *row.line ? 1 : 0);
}

const UrlRow kUrlRows[] = {
    {"SummonWhileAway", false, "larkspindle://summon", true, false, ""},
    {"SummonWhileOut", true, "larkspindle://summon", true, false, ""},
    {"DismissWhileOut", true, "larkspindle://dismiss", false, true, ""},
    {"DismissWhileAwayChangesNothing", false, "larkspindle://dismiss", false, false, ""},
    {"ToggleWhileAway", false, "larkspindle://toggle", true, false, ""},
    {"ToggleWhileOut", true, "larkspindle://toggle", false, true, ""},
    {"PathAndQueryAreNotLookedAt", false, "larkspindle://summon/now?x=1", true, false, ""},
    {"HostIsComparedExactly", false, "larkspindle://Summon", false, false,
     "모르는 주소 larkspindle://Summon"},
    {"UnknownHost", true, "larkspindle://open", true, false, "모르는 주소 larkspindle://open"},
    {"NotAnAddress", false, "summon", false, false, ""},
    {"Empty", false, "", false, false, ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, UrlAction, ::testing::ValuesIn(kUrlRows),
                         [](const auto& info) { return std::string(info.param.name); });

using DelegateSystem = DelegateFixture;

TEST_F(DelegateSystem, ToggleTwiceReturnsToTheFirstState) {
    launch();
    delegate->handleURL("larkspindle://toggle");
    delegate->handleURL("larkspindle://toggle");
    EXPECT_FALSE(summoned());
    EXPECT_TRUE(tap().state().autoSuppressed);
}

TEST_F(DelegateSystem, AMessageOfALaterCopyIsAnAddressOrAReopen) {
    launch();
    QSignalSpy opened(delegate.get(), &AppDelegate::openMain);
    delegate->handleMessage(kReopenMessage);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_FALSE(summoned());
    delegate->handleMessage("larkspindle://summon");
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(summoned());
    EXPECT_EQ(logCount("다른 실행에서 받음: larkspindle://summon"), 1);
    // What a later copy makes the log say is cut short.
    delegate->handleMessage(QString(5000, 'x'));
    EXPECT_EQ(logCount("다른 실행에서 받음: " + QString(200, 'x')), 1);
}

TEST_F(DelegateSystem, WakeUnlockAndActiveSessionBringTheOwnCursorBackAfterOneSecond) {
    struct Row {
        const char* name;
        void (SystemEvents::*signal)();
        bool always;
    };
    const Row rows[] = {
        {"wake", &SystemEvents::woke, true},
        {"unlock", &SystemEvents::unlocked, true},
        {"session active", &SystemEvents::sessionActive, true},
        {"wake without alwaysOwnCursor", &SystemEvents::woke, false},
    };
    launch();
    ASSERT_NE(delegate->systemEvents(), nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        setDefault("alwaysOwnCursor", r.always);
        tap().setSummoned(false);
        emit(delegate->systemEvents()->*r.signal)();
        desk.advance(0.99);
        EXPECT_FALSE(summoned()) << "not before the desktop settled";
        desk.advance(0.02);
        EXPECT_EQ(summoned(), r.always);
    }
}

TEST_F(DelegateSystem, LockSleepAndALeftSessionResetTheTapWithTheirReason) {
    struct Row {
        const char* name;
        std::function<void(SystemEvents&)> notice;
        const char* line;
    };
    const Row rows[] = {
        {"lock", [](SystemEvents& s) { emit s.locked(); }, "모두 끔: 화면 잠금"},
        {"sleep", [](SystemEvents& s) { emit s.willSleep("PrepareForSleep"); },
         "모두 끔: PrepareForSleep"},
        {"session left", [](SystemEvents& s) { emit s.sessionResigned("SessionInactive"); },
         "모두 끔: SessionInactive"},
    };
    launch();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tap().setSummoned(true);
        tap().setKeyboardMode(true);
        r.notice(*delegate->systemEvents());
        EXPECT_FALSE(summoned());
        EXPECT_FALSE(tap().state().keyboardMode);
        EXPECT_EQ(logCount(r.line), 1);
    }
}

TEST_F(DelegateSystem, ADisplayChangeIsSeenAtOnceAndLoggedWithTheNewCount) {
    launch();
    desk.setDisplays(
        {{1, {0, 0, 1440, 900}, "D1", "Studio"}, {2, {1440, 0, 1920, 1080}, "D2", "Wide"}});
    delegate->screensChanged();
    EXPECT_EQ(logCount("모니터 바뀜: 2개"), 1);
    desk.setDisplays({{2, {0, 0, 1920, 1080}, "D2", "Wide"}});
    delegate->screensChanged();
    EXPECT_EQ(logCount("모니터 바뀜: 1개"), 1);
    // The cursors moved onto what is left.
    for (const auto& c : delegate->hub().locals())
        EXPECT_TRUE(Screens::display(c->pos()).has_value());
}

TEST_F(DelegateSystem, TheConfigurationIsWrittenOnceReadBackAsTheDefaultsAndOpened) {
    launch();
    QStringList opened;
    AppDelegate::openFile = [&](const QString& path) {
        opened << path;
        return true;
    };
    const QString path = Config::dir() + "/config.json";
    delegate->openConfig();
    EXPECT_EQ(readAll(path), configTemplate());
    EXPECT_EQ(configTemplate().size(), 250);
    // Read back, every key of the template is one Config reads, holding its default.
    const QJsonObject written = QJsonDocument::fromJson(readAll(path)).object();
    EXPECT_EQ(written.size(), 10);
    test::expectConfigDefaults(Config::load());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"summonKey\": \"j\"}\n");
    f.close();
    delegate->openConfig();
    EXPECT_EQ(readAll(path), QByteArray("{\"summonKey\": \"j\"}\n")) << "never written twice";
    EXPECT_EQ(Config::load().summonKey, "j");
    EXPECT_EQ(opened, QStringList({path, path}));
    AppDelegate::openFile = nullptr;
}

} // namespace

namespace {

// What zbarimg reads from the window's code, or nullopt when it reads nothing.
std::optional<QString> decodeCode(QWidget& window) {
    auto* code = window.findChild<QLabel*>("qrCode");
    if (!code) return std::nullopt;
    return test::decodeQr(code->grab().toImage());
}

TEST_F(DelegateSystem, ThePhoneWindowShowsTheAddressAsACodeThatReadsBackAndFollowsARenewal) {
    if (QStandardPaths::findExecutable("zbarimg").isEmpty()) GTEST_SKIP() << "zbarimg missing";
    launch();
    const std::optional<QString> url = delegate->remote().url();
    ASSERT_TRUE(url);
    delegate->showQR();
    QWidget* window = delegate->qrWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "휴대폰 연결");
    EXPECT_EQ(decodeCode(*window), *url);
    EXPECT_TRUE(window->findChild<QLabel*>("qrAddress")->text().endsWith("\n" + *url));

    delegate->renewToken();
    const QString renewed = *delegate->remote().url();
    ASSERT_NE(renewed, *url);
    EXPECT_EQ(delegate->qrWindow(), window) << "the same window, built again";
    EXPECT_EQ(decodeCode(*window), renewed);
    EXPECT_TRUE(window->findChild<QLabel*>("qrAddress")->text().endsWith("\n" + renewed));

    // A hidden window is not brought back by a renewal.
    window->close();
    delegate->renewToken();
    EXPECT_FALSE(window->isVisible());
}

// The phone is sent to the address it can reach (the running real interface, not an idle
// container bridge listed first), and the window names that address and its interface so the
// user can check it.
TEST_F(DelegateSystem, ThePhoneWindowOffersTheReachableAddressAndNamesIt) {
    platform::NetAddress docker{"docker0", true, false, true, "172.17.0.1"};
    docker.running = false;
    docker.virtualDevice = true;
    desk.netInterfaces().setAddresses(
        {{"lo", true, true, true, "127.0.0.1"}, docker, {"wlp2s0", true, false, true, "10.4.0.7"}});
    launch();
    delegate->showQR();
    QWidget* window = delegate->qrWindow();
    ASSERT_NE(window, nullptr);
    const QString address = window->findChild<QLabel*>("qrAddress")->text();
    EXPECT_TRUE(address.contains("\n이 컴퓨터의 주소: 10.4.0.7 (wlp2s0)\n"))
        << address.toStdString();
    EXPECT_TRUE(
        address.endsWith("\nhttp://10.4.0.7:" + QString::number(delegate->remote().pagePort()) +
                         "/?t=" + delegate->remote().token()))
        << address.toStdString();
    if (!QStandardPaths::findExecutable("zbarimg").isEmpty())
        EXPECT_TRUE(decodeCode(*window).value_or("").startsWith("http://10.4.0.7:"));
}

// Another program (another user's copy) holds the phone page's port: the window says so with
// the port and the reason, and offers no code that would send the phone to that program.
TEST_F(DelegateSystem, APhoneServerThatCannotListenIsToldInPlaceOfTheCode) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    remoteListen.pagePort = holder.serverPort();
    launch();
    ASSERT_TRUE(delegate->remote().listenFailure());
    delegate->showQR();
    QMessageBox* alert = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "qrAlert" && w->isVisible()) alert = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "휴대폰 연결 서버를 열지 못했어요");
    EXPECT_EQ(alert->informativeText(),
              "포트 " + QString::number(holder.serverPort()) +
                  "을(를) 다른 프로그램이 이미 쓰고 있어요. 이 컴퓨터의 다른 사용자가 켠 "
                  "라크스핀들일 수 있어요.");
    EXPECT_EQ(delegate->qrWindow(), nullptr) << "no code for a server that is not ours";
    alert->close();
}

TEST_F(DelegateSystem, ThePhoneWindowLeftOpenTakesTheNewLanguageAtOnce) {
    launch();
    const std::optional<QString> url = delegate->remote().url();
    ASSERT_TRUE(url);
    delegate->showQR();
    QWidget* window = delegate->qrWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->findChild<QLabel*>("qrTitle")->text(), "휴대폰 카메라로 찍어 여세요");

    // As the store switches: the language goes to the defaults, then Qt's change event.
    setDefault("Larkspindle.uiLanguage", "en");
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
    // The change reaches the window through the event loop, and the window refills after it.
    for (int i = 0; i < 5 && window->windowTitle() != "Connect a Phone"; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->windowTitle(), "Connect a Phone");
    EXPECT_EQ(window->findChild<QLabel*>("qrTitle")->text(),
              "Scan with the phone's camera to open");
    const QString address = window->findChild<QLabel*>("qrAddress")->text();
    EXPECT_TRUE(address.startsWith("Opens only on the same Wi-Fi.")) << address.toStdString();
    EXPECT_TRUE(address.endsWith("\n" + *url)) << "the same address, not a new one";
    EXPECT_TRUE(window->isVisible());

    // The longer English texts fit: no label runs past the window or cuts its own text (once
    // the new labels are shown and laid out).
    QCoreApplication::processEvents();
    window->layout()->activate();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;
        const std::string what = label->text().toStdString();
        EXPECT_TRUE(window->rect().contains(label->geometry())) << what;
        if (label->wordWrap())
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what;
        else
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << what;
    }
}

TEST_F(DelegateSystem, WithoutAnAddressTheAlertOpensWithoutHoldingTheEventLoop) {
    desk.netInterfaces().setAddresses({});
    launch();
    ASSERT_EQ(delegate->remote().url(), std::nullopt);
    // Queued before the alert: a nested loop inside showQR would run it.
    bool ranInside = false;
    QMetaObject::invokeMethod(
        delegate.get(), [&] { ranInside = true; }, Qt::QueuedConnection);
    delegate->showQR();
    EXPECT_FALSE(ranInside);
    QMessageBox* alert = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "qrAlert") alert = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), "와이파이 주소를 못 찾았어요");
    EXPECT_EQ(delegate->qrWindow(), nullptr) << "no window without an address";
    QCoreApplication::processEvents();
    EXPECT_TRUE(ranInside);
    alert->close();
}

} // namespace
