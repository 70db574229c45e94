// The chat, privacy, permissions and about tabs on the real store: history retention, the
// permission rows against the simulated desktop, the language of the rows, and the update
// check.
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>

#include "core/Records.h"
#include "core/StoreSnapshot.h"
#include "core/Updater.h"
#include "support/LogLines.h"
#include "ui/Controls.h"
#include "ui/EngineAccess.h"
#include "ui/MainWindow.h"
#include "ui/settings/InfoTabs.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

constexpr double kDay = 86400;

class InfoTabsTest : public lark::test::UiTest {
protected:
    SettingsPage& openTab(const QString& title) {
        if (!shell) makeShell();
        shell->openSettings();
        SettingsPage* page = shell->settingsWindow()->page();
        page->setTab(title);
        return *page;
    }
    template <class T = QWidget> T* get(const QString& name) {
        T* w = find<T>(shell->settingsWindow(), name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    QString text(const QString& name) {
        auto* l = get<QLabel>(name);
        return l ? l->text() : QString();
    }
    QList<PermissionRow*> rows() {
        auto* tab = qobject_cast<PermissionsTab*>(shell->settingsWindow()->page()->content());
        return tab ? tab->rows() : QList<PermissionRow*>{};
    }
    // A message written `daysAgo` days before the desk's clock.
    ChatMessage message(const QString& text, double daysAgo) {
        ChatMessage m;
        m.id = QUuid::createUuid();
        m.text = text;
        m.channel = "AI";
        m.isUser = true;
        m.date = referenceDateFromUnix(platform::clock().now() - daysAgo * kDay);
        return m;
    }
};

// ---- chat and privacy

TEST_F(InfoTabsTest, AShorterPeriodRemovesOlderMessagesAtOnceAndALongerOneBringsNothingBack) {
    makeStore();
    Preferences p = store->preferences();
    p.keepDays = 90;
    store->setPreferences(p);
    store->setMessages({message("석 달 전", 80), message("열흘 전", 10), message("사흘 전", 3)});
    openTab("채팅");
    EXPECT_EQ(store->messages().size(), 3) << "opening the tab removes nothing";
    EXPECT_EQ(text("chat.count"), "3개");
    auto* keep = get<Picker>("chat.keepDays");
    ASSERT_EQ(keep->currentValue(), "90");
    EXPECT_EQ(keep->itemText(0), "7일");

    emit keep->activated(keep->findData("7"));
    EXPECT_EQ(store->preferences().keepDays, 7);
    ASSERT_EQ(store->messages().size(), 1);
    EXPECT_EQ(store->messages()[0].text, "사흘 전");
    EXPECT_EQ(text("chat.count"), "1개");
    const QString stored = desk.userDefaults().value(StoreSnapshot::kDefaultsKey)->toString();
    EXPECT_FALSE(stored.contains("열흘 전")) << "removed from what is kept, too";

    // A message that turned old since: picking the same period again changes nothing.
    store->setMessages({message("열흘 전", 10), message("사흘 전", 3)});
    QSignalSpy writes(store.get(), &AppStore::preferencesChanged);
    emit keep->activated(keep->findData("7"));
    EXPECT_EQ(store->messages().size(), 2);
    EXPECT_EQ(writes.count(), 0);

    emit keep->activated(keep->findData("30"));
    EXPECT_EQ(store->preferences().keepDays, 30);
    EXPECT_EQ(store->messages().size(), 2);
}

TEST_F(InfoTabsTest, BothClearButtonsAskTheSameQuestionAndOnlyItClears) {
    makeStore();
    store->send("하나", "AI");
    for (const char* tab : {"채팅", "개인정보"}) {
        SCOPED_TRACE(tab);
        SettingsPage& page = openTab(tab);
        const QString button =
            QString(tab) == "채팅" ? "chat.clearHistory" : "privacy.clearHistory";
        click(get<QPushButton>(button));
        ASSERT_NE(page.clearConfirmation(), nullptr);
        EXPECT_TRUE(page.clearConfirmation()->isVisible());
        EXPECT_EQ(store->messages().size(), 2);
        page.clearConfirmation()->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SettingsPage& page = openTab("개인정보");
    click(get<QPushButton>("privacy.clearHistory"));
    click(find<QPushButton>(page.clearConfirmation(), "clearHistory.confirm"));
    EXPECT_TRUE(store->messages().isEmpty());
}

TEST_F(InfoTabsTest, BubbleSecondsShowWholeSecondsAndTheSliderStopsAtTwoAndTwenty) {
    makeStore();
    openTab("채팅");
    auto* slider = get<StepSlider>("chat.bubbleSlider");
    EXPECT_EQ(text("chat.bubbleSeconds"), "6초");
    for (const auto& [stored, shown] : {std::pair{6.9, "6초"}, std::pair{2.0, "2초"}}) {
        Preferences p = store->preferences();
        p.bubbleSeconds = stored;
        store->setPreferences(p);
        EXPECT_EQ(text("chat.bubbleSeconds"), QString::fromUtf8(shown));
    }
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(store->preferences().bubbleSeconds, 20.0);
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(store->preferences().bubbleSeconds, 20.0);
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(store->preferences().bubbleSeconds, 2.0);
    EXPECT_EQ(text("chat.bubbleSeconds"), "2초");
}

TEST_F(InfoTabsTest, EachSwitchWritesOnlyItsOwnPreference) {
    makeStore();
    struct Row {
        const char* tab;
        const char* control;
        bool (*read)(const Preferences&);
    } rows[] = {
        {"채팅", "chat.sound", [](const Preferences& p) { return p.chatSound; }},
        {"개인정보", "privacy.hideFromCapture",
         [](const Preferences& p) { return p.hideFromCapture; }},
        {"정보", "about.autoUpdate", [](const Preferences& p) { return p.autoUpdate(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.control);
        openTab(r.tab);
        auto* s = get<Switch>(r.control);
        ASSERT_NE(s, nullptr);
        const Preferences before = store->preferences();
        EXPECT_EQ(s->isChecked(), r.read(before));
        const int pushesBefore = preferencePushes;
        click(s);
        EXPECT_EQ(r.read(store->preferences()), !r.read(before));
        EXPECT_EQ(s->isChecked(), !r.read(before));
        EXPECT_EQ(preferencePushes, pushesBefore + 1);
        // Put back, everything is as it was: nothing else was written.
        click(s);
        Preferences expected = before;
        if (QString(r.control) == "about.autoUpdate") expected.autoUpdateRaw = true;
        EXPECT_EQ(store->preferences(), expected);
    }
}

// ---- permissions

TEST_F(InfoTabsTest, ARowChangesOnlyWhenThePermissionsAreReadAgain) {
    desk.accessibility().setTrusted(true);
    desk.hid().setListenAllowed(true);
    desk.screenCapture().setAllowed(true);
    makeStore();
    openTab("권한·진단");
    // What each row checks on Linux, and what its button (if any) offers while not allowed.
    struct Row {
        const char* name;
        int row;
        void (*grant)(sim::SimDesktop&, bool);
        const char* title;
        const char* checks;
        const char* button; // null: nothing a program can do about it
    } cases[] = {
        {"accessibility", 0, [](sim::SimDesktop& d, bool on) { d.accessibility().setTrusted(on); },
         "접근성", "접근성 버스(AT-SPI)", "접근성 켜기"},
        {"input devices", 1, [](sim::SimDesktop& d, bool on) { d.hid().setListenAllowed(on); },
         "입력 장치", "/dev/input", "방법 보기…"},
        {"screen", 2, [](sim::SimDesktop& d, bool on) { d.screenCapture().setAllowed(on); },
         "화면 읽기", "X11 화면이 없는 세션", nullptr},
    };
    for (const Row& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rows().size(), 3);
        PermissionRow* row = rows()[c.row];
        EXPECT_TRUE(row->allowed());
        EXPECT_EQ(row->symbol(), "checkmark.circle.fill");
        ASSERT_NE(row->allowedLabel(), nullptr);
        EXPECT_EQ(row->allowedLabel()->text(), "허용됨");
        EXPECT_EQ(row->openButton(), nullptr);
        EXPECT_EQ(row->titleLabel()->text(), c.title);

        c.grant(desk, false);
        EXPECT_TRUE(rows()[c.row]->allowed()) << "the rows show what was last read";
        click(get<QPushButton>("permissions.recheck"));
        row = rows()[c.row];
        EXPECT_FALSE(row->allowed());
        EXPECT_EQ(row->symbol(), "lock");
        EXPECT_EQ(row->allowedLabel(), nullptr);
        EXPECT_TRUE(row->detailLabel()->text().contains(c.checks))
            << row->detailLabel()->text().toStdString();
        EXPECT_EQ(store->toastText(), "현재 컴퓨터의 권한 상태를 확인했어요.");
        if (c.button) {
            ASSERT_NE(row->openButton(), nullptr);
            EXPECT_EQ(row->openButton()->text(), c.button);
            EXPECT_TRUE(row->openButton()->isVisible());
        } else {
            EXPECT_EQ(row->openButton(), nullptr) << "no button that would do nothing";
        }

        c.grant(desk, true);
        click(get<QPushButton>("permissions.recheck"));
        EXPECT_TRUE(rows()[c.row]->allowed());
    }
}

TEST_F(InfoTabsTest, TheAccessibilityButtonSaysWhetherItCouldSwitchAccessibilityOn) {
    // No session bus here: the switch cannot be made, and the toast says so.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    desk.accessibility().setTrusted(false);
    makeStore();
    openTab("권한·진단");
    ASSERT_NE(rows()[0]->openButton(), nullptr);
    click(rows()[0]->openButton());
    EXPECT_EQ(store->toastText(),
              "접근성을 켜지 못했어요. 세션에 접근성 버스(at-spi2-core)가 없어요.");
    EXPECT_EQ(lark::test::logLines().count("권한 설정 화면 없음 anchor=Privacy_Accessibility"), 0);
}

TEST_F(InfoTabsTest, TheInputDevicesSheetGivesTheCommandAndTheNeedForANewLogin) {
    desk.hid().setListenAllowed(false);
    makeStore();
    openTab("권한·진단");
    ASSERT_NE(rows()[1]->openButton(), nullptr);
    click(rows()[1]->openButton());
    auto* sheet = shell->settingsWindow()->findChild<QDialog*>("inputAccess");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QStringList lines;
    for (QLabel* l : sheet->findChildren<QLabel*>())
        lines << l->text();
    EXPECT_TRUE(lines.contains("sudo usermod -aG input $USER")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.join('\n').contains("udev")) << "the alternative to the group";
    EXPECT_TRUE(lines.join('\n').contains("다시 로그인")) << "a new login is needed";
    click(sheet->findChild<QPushButton*>("inputAccess.copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "sudo usermod -aG input $USER");
    EXPECT_EQ(sheet->findChild<QPushButton*>("inputAccess.copy")->text(), "복사했어요");
    click(sheet->findChild<QPushButton*>("inputAccess.done"));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(InfoTabsTest, ALanguageSwitchMakesTheRowsAgainInTheNewLanguage) {
    desk.accessibility().setTrusted(true);
    desk.hid().setListenAllowed(false);
    makeStore();
    openTab("권한·진단");
    const QList<PermissionRow*> korean = rows();
    ASSERT_EQ(korean.size(), 3);
    for (PermissionRow* r : korean)
        EXPECT_EQ(r->language(), "ko");

    setLanguage("en");
    const QList<PermissionRow*> english = rows();
    ASSERT_EQ(english.size(), 3);
    QStringList texts;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(english[i], korean[i]) << "a row of its own for the new language";
        EXPECT_EQ(english[i]->language(), "en");
        texts << english[i]->titleLabel()->text() << english[i]->detailLabel()->text();
        if (english[i]->allowedLabel()) texts << english[i]->allowedLabel()->text();
        if (english[i]->openButton()) texts << english[i]->openButton()->text();
    }
    texts << text("permissions.note") << get<QPushButton>("permissions.recheck")->text();
    for (const QString& t : texts)
        EXPECT_FALSE(containsHangul(t)) << t.toStdString();
    EXPECT_EQ(english[0]->titleLabel()->text(), "Accessibility");
    EXPECT_EQ(english[0]->allowedLabel()->text(), "Allowed");
    EXPECT_EQ(english[1]->openButton()->text(), "How To…");
    EXPECT_TRUE(english[0]->allowed()) << "the same state, in the new language";
    EXPECT_FALSE(english[1]->allowed());
}

TEST_F(InfoTabsTest, ThePermissionsTabTheShortcutsAndTheGuideSayWhatTheSessionAllows) {
    using platform::SessionKind;
    struct Case {
        SessionKind session;
        QString korean, english; // parts of the session sentence; empty: no sentence at all
        QString hotKeys;         // part of the hot keys' note; empty: the X11 note stands
        QString screen;          // part of the screen-reading row
    };
    const QString everyProgram = "every program can read the screen";
    const QString shortcut = "larkspindle larkspindle://toggle";
    const Case cases[] = {
        {SessionKind::xwayland, "Wayland 앱의 창에는 닿지 못해요",
         "cannot reach the windows of Wayland apps", "only while an X11 app's window has the focus",
         "only the windows of X11 apps can be read"},
        {SessionKind::wayland, "XWayland 없이", "without XWayland", "do not reach Larkspindle",
         "no X11 screen"},
        // The cause is the option, not a missing XWayland, and the way back is said.
        {SessionKind::waylandByOption, "-platform wayland", "Started without the option",
         "do not reach Larkspindle", "Qt's Wayland platform"},
        {SessionKind::x11, "X11 세션", "X11 session", {}, everyProgram},
        {SessionKind::none, {}, {}, {}, "no X11 screen"},
    };
    makeStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.session));
        desk.setSession(c.session);
        // As the host has it: X11 windows can be read on X11 and through XWayland.
        desk.screenCapture().setAllowed(c.session == SessionKind::x11 ||
                                        c.session == SessionKind::xwayland);
        shell.reset();
        store->refreshPermissions();
        setLanguage("ko");
        openTab("정보");
        openTab("권한·진단"); // the tab is made anew for the session
        auto* line = find<QLabel>(shell->settingsWindow(), "permissions.session");
        setLanguage("en");
        const QString screenRow = rows()[2]->detailLabel()->text();
        EXPECT_TRUE(screenRow.contains(c.screen)) << screenRow.toStdString();
        EXPECT_EQ(screenRow.contains(everyProgram), c.session == SessionKind::x11)
            << screenRow.toStdString();

        setLanguage("ko");
        openTab("단축키");
        auto* hotKeys = find<QLabel>(shell->settingsWindow(), "shortcuts.sessionNote");
        auto* x11Note = find<QLabel>(shell->settingsWindow(), "shortcuts.note");
        ASSERT_NE(x11Note, nullptr);
        EXPECT_EQ(x11Note->isVisible(), c.hotKeys.isEmpty()) << "one note, true for the session";
        if (c.hotKeys.isEmpty()) {
            EXPECT_EQ(hotKeys, nullptr);
        } else {
            ASSERT_NE(hotKeys, nullptr);
            EXPECT_TRUE(hotKeys->isVisible());
            setLanguage("en");
            EXPECT_TRUE(hotKeys->text().contains(c.hotKeys)) << hotKeys->text().toStdString();
            // Through XWayland the way to a desktop-wide summon is given as a command to copy.
            EXPECT_EQ(hotKeys->text().contains(shortcut), c.session == SessionKind::xwayland);
            EXPECT_FALSE(containsHangul(hotKeys->text()));
        }

        setLanguage("ko");
        openTab("정보");
        openTab("권한·진단");
        line = find<QLabel>(shell->settingsWindow(), "permissions.session");
        if (c.korean.isEmpty()) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->text().contains(c.korean)) << line->text().toStdString();
        EXPECT_EQ(line->text().contains("XWayland 없이"), c.session == SessionKind::wayland);
        setLanguage("en");
        EXPECT_TRUE(line->text().contains(c.english)) << line->text().toStdString();
        EXPECT_FALSE(containsHangul(line->text()));

        store->setShowOnboarding(true);
        shell->openMain();
        auto* guide = shell->mainWindow()->sheet();
        ASSERT_NE(guide, nullptr);
        auto* primary = find<QPushButton>(guide, "onboarding.primary");
        ASSERT_NE(primary, nullptr);
        click(primary); // the permission step
        auto* guideLine = find<QLabel>(guide, "onboarding.session");
        ASSERT_NE(guideLine, nullptr);
        EXPECT_TRUE(guideLine->text().contains(c.english)) << guideLine->text().toStdString();
        click(primary);                    // the cursor
        click(primary);                    // the shortcut's practice
        QCoreApplication::processEvents(); // a step's page shows once its layout has run
        auto* practiceNote = find<QLabel>(guide, "onboarding.hotKeysNote");
        EXPECT_EQ(practiceNote != nullptr, !c.hotKeys.isEmpty());
        if (practiceNote) {
            EXPECT_TRUE(practiceNote->isVisible());
            EXPECT_TRUE(practiceNote->text().contains(c.hotKeys))
                << practiceNote->text().toStdString();
        }
    }
}

// ---- about

TEST_F(InfoTabsTest, TheAboutTabShowsTheBuildsVersionAndTheCataloguesSize) {
    makeStore();
    openTab("정보");
    EXPECT_EQ(text("about.version"), versionText());
    EXPECT_EQ(text("about.currentVersion"), "버전 " + Updater::current());
    EXPECT_FALSE(Updater::current().isEmpty());

    // The catalogue's numbers, counted from its file here.
    QFile file(QStringLiteral(LARK_SOURCE_DIR "/resources/native-skins.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray skins = QJsonDocument::fromJson(file.readAll()).array();
    QSet<QString> collections;
    for (const QJsonValue& v : skins) {
        const QJsonObject o = v.toObject();
        collections << (o.contains("categoryID") ? o["categoryID"].toString()
                                                 : o["collection"].toString());
    }
    ASSERT_GT(skins.size(), 0);
    EXPECT_EQ(text("about.catalogue"), QString("제공된 로고와 %1종 커서 에셋 · %2개 컬렉션")
                                           .arg(skins.size())
                                           .arg(collections.size()));
    setLanguage("en");
    EXPECT_EQ(text("about.catalogue"), QString("Bundled logo and %1 cursor assets · %2 collections")
                                           .arg(skins.size())
                                           .arg(collections.size()));
}

TEST_F(InfoTabsTest, CheckNowWhileACheckRunsAsksForNoSecondOneAndShowsTheEnd) {
    makeStore();
    openTab("정보");
    auto* check = get<QPushButton>("about.checkNow");
    click(check);
    click(check);
    EXPECT_EQ(engine.checks, 1);
    EXPECT_TRUE(check->isEnabled()) << "the button stays as it is";
    EXPECT_EQ(text("about.status"), "");
    ASSERT_TRUE(engine.pending);
    engine.pending("최신 버전입니다.");
    EXPECT_EQ(text("about.status"), "최신 버전입니다.");
    setLanguage("en");
    EXPECT_EQ(text("about.status"), "You have the latest version.");
    click(check);
    EXPECT_EQ(engine.checks, 2) << "a check that ended lets the next one run";
}

TEST_F(InfoTabsTest, TheUpdatersOwnStatusShowsInEveryAboutTabAndOutlivesIt) {
    makeStore();
    Updater::shared().resetForTesting();
    shell = std::make_unique<ui::Shell>(*store, defaultEngineAccess(), false);
    openTab("정보");
    QSignalSpy status(&Updater::shared(), &Updater::statusChanged);
    // This build names no update server: the check says so at once and asks nobody.
    click(get<QPushButton>("about.checkNow"));
    EXPECT_FALSE(Updater::shared().busy());
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(text("about.status"), "이 빌드에는 업데이트 서버가 없어요.");
    click(get<QPushButton>("about.checkNow"));
    EXPECT_EQ(text("about.status"), "이 빌드에는 업데이트 서버가 없어요.");

    // A tab made later shows the last check's status.
    openTab("일반");
    openTab("정보");
    EXPECT_EQ(text("about.status"), "이 빌드에는 업데이트 서버가 없어요.");
    setLanguage("en");
    EXPECT_EQ(text("about.status"), "This build has no update server.");
    Updater::shared().resetForTesting();
}

TEST_F(InfoTabsTest, TheGuideButtonOpensTheMainWindowWithOnboarding) {
    makeShell(true, true);
    openTab("정보");
    click(get<QPushButton>("about.onboarding"));
    ASSERT_NE(shell->mainWindow(), nullptr);
    EXPECT_TRUE(shell->mainWindow()->isVisible());
    EXPECT_TRUE(store->showOnboarding());
}

} // namespace
