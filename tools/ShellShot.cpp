// lark_shellshot opens one screen of the interface on a fixed fixture and saves it as a PNG:
//   xvfb-run -a -s "-screen 0 1280x800x24" lark_shellshot <screen> ko|en light|dark <out.png>
// Screens: overview (the main window), popover (the tray's panel), settings-<tab> (the
// settings window on that tab), and the pages and sheets the usage line lists. The fixture is the
// same every time: a fixed date, two simulated displays, three cursors, three automation roles and
// a short chat history, all kept in the simulated desktop's memory, never in the user's own
// settings.
#include <cstdio>
#include <cstring>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "core/EngineBridge.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "engine/PlainText.h"
#include "engine/Screens.h"
#include "engine/tap/InputTap.h"
#include "platform/sim/SimDesktop.h"
#include "remote/AutoDesk.h"
#include "ui/EngineAccess.h"
#include "ui/installer/InstallPreview.h"
#include "ui/MainWindow.h"
#include "ui/onboarding/OnboardingSheet.h"
#include "ui/pages/AgentsPage.h"
#include "ui/pages/ConnectSheet.h"
#include "ui/pages/OverviewPage.h"
#include "ui/pages/RoleEditor.h"
#include "ui/pages/SkinChooser.h"
#include "ui/pages/SkinDetail.h"
#include "ui/Popover.h"
#include "ui/settings/SettingsPage.h"
#include "ui/Shell.h"

using namespace lark;

namespace {

// 2026-04-10 10:00:00 UTC.
constexpr double kNow = 1775815200;

class NoEngine : public ui::EngineAccess {
public:
    void quit() override {}
    void checkForUpdates(std::function<void(const QString&)>) override {}
    // The pictures show an installed copy that starts at login.
    bool loginItemOn() const override { return true; }
    std::optional<QString> setLoginItem(bool) override { return std::nullopt; }
};

void fillStore(AppStore& store, bool english) {
    QList<CursorSlot> slotList;
    CursorSlot first = AppStore::defaultSlot();
    CursorSlot second = AppStore::defaultSlot();
    second.defaultNameKey = QStringLiteral("커서 {0}");
    second.defaultNameNumber = 2;
    second.colorIndex = 1;
    second.skinID = 3;
    CursorSlot third = AppStore::defaultSlot();
    // A name the user typed stays as typed: in an English picture, one an English user would type.
    third.name = english ? QStringLiteral("Work") : QStringLiteral("작업용");
    third.defaultNameKey.reset();
    third.colorIndex = 2;
    third.skinID = 5;
    slotList << first << second << third;
    store.setCursors(slotList);
    store.setActiveID(second.id);
    store.setSummoned(true);
    store.setDisplayLabels({QStringLiteral("내장 디스플레이"), QStringLiteral("DELL U2720Q")});

    Preferences p = store.preferences();
    std::vector<AutoRole> roles(3);
    const char* names[] = {"검토", "정리", "관찰자"};
    const AutoRole::Rank ranks[] = {AutoRole::Rank::lead, AutoRole::Rank::assist,
                                    AutoRole::Rank::watch};
    for (int i = 0; i < 3; ++i) {
        roles[i].id = QStringLiteral("auto-0000000%1").arg(i + 1);
        roles[i].name = QString::fromUtf8(names[i]);
        roles[i].rank = ranks[i];
        roles[i].skinID = i + 1;
        roles[i].colorIndex = i + 2;
    }
    p.autoRolesRaw = roles;
    store.setPreferences(p);

    QList<ChatMessage> chat;
    const double start = referenceDateFromUnix(kNow - 3600);
    // What the user typed: in an English picture, what an English user would type.
    const char* korean[] = {"메일 정리해 줘", "보낸 편지함 열어 줘"};
    const char* englishLines[] = {"Tidy up my mail", "Open the sent folder"};
    for (int i = 0; i < 2; ++i)
        chat << ChatMessage{
            QUuid::createUuid(),  QString::fromUtf8(english ? englishLines[i] : korean[i]),
            QStringLiteral("AI"), true,
            start + i * 60,       std::nullopt};
    store.setMessages(chat);
}

// The automation-cursor page in the main window; with `editor`, the first role's editor over it.
QWidget* showAgents(AppStore& store, ui::Shell& shell, bool editor) {
    store.setPage(AppPage::agents);
    auto* page = qobject_cast<ui::AgentsPage*>(shell.mainWindow()->page());
    if (!editor || !page) return shell.mainWindow();
    page->edit(QStringLiteral("auto-00000001"));
    return page->editor();
}

// The engine on the simulated desktop, with windows on both displays, the cursors of the store,
// two automation cursors at work and an outside program clicking into Mail a moment ago.
std::unique_ptr<AppDelegate> startMonitorEngine(sim::SimDesktop& desk, AppStore& store,
                                                EngineBridge& bridge) {
    desk.addProcess(412, QStringLiteral("Mail"));
    desk.addProcess(413, QStringLiteral("Notes"));
    desk.addProcess(414, QStringLiteral("Safari"));
    desk.addProcess(640, QStringLiteral("Claude"));
    desk.addWindow(412, {77, 0, {160, 120, 900, 620}, QStringLiteral("받은 편지함")});
    desk.addWindow(413, {78, 0, {1600, 140, 820, 560}, QStringLiteral("회의 메모")});
    desk.addWindow(414, {79, 0, {2100, 520, 1500, 820}, QStringLiteral("문서")});
    desk.setRealPointer({620, 400});
    desk.screenCapture().setAllowed(true); // window titles show
    Screens::invalidateDisplays();

    AppDelegate::Options o;
    o.agentPort = 0;
    o.systemBus = false;
    o.bridge = &bridge;
    o.remoteListen = Remote::Listen{QHostAddress::LocalHost, 0, 0};
    auto delegate = std::make_unique<AppDelegate>(o);
    delegate->finishLaunching();
    bridge.installation = [] { return lark::InstallKind::notInstalled; };
    bridge.checkForUpdates = [](bool) {};
    bridge.setStore(&store);
    desk.advance(60);

    // The user's cursors spread out; the second one clicked into Notes on the other display.
    CursorHub& hub = delegate->hub();
    if (hub.locals().size() > 2) {
        hub.locals()[0]->moveTo({330, 660});
        hub.locals()[2]->moveTo({1180, 250});
        const auto c = hub.locals()[1];
        c->moveTo({1900, 300});
        c->press(MouseButton::left, 1);
        c->release(MouseButton::left);
    }
    AutoDesk& autoDesk = delegate->desk();
    auto act = [&](const char* role, const char* t, double x, double y) {
        autoDesk.perform({{"cursor", QString::fromLatin1(role)},
                          {"t", QString::fromLatin1(t)},
                          {"x", x},
                          {"y", y}});
    };
    act("auto-00000002", "to", 2600, 900);
    desk.advance(20);
    act("auto-00000001", "to", 500, 500);
    desk.advance(5);
    act("auto-00000001", "click", 0, 0); // the role may not click: refused
    desk.advance(30);

    platform::Event click;
    click.type = platform::EventType::leftMouseDown;
    click.location = {640, 420};
    desk.tap().feedFrom(640, click);
    desk.advance(1);
    Injector::invalidateWindowList();
    return delegate;
}

// The agent connection help over the main window; the sheet alone is saved.
QWidget* showConnectSheet(AppStore& store, ui::Shell& shell) {
    store.setPage(AppPage::agents);
    return ui::openConnectSheet(store, shell.mainWindow());
}

// The chat page on the "AI" channel with the fixture's lines, one more sent from the page (so
// the preview reply shows) and a draft in the composer.
QWidget* showChat(AppStore& store, ui::Shell& shell, bool english) {
    store.setPage(AppPage::chat);
    store.send(english ? QStringLiteral("Gather the flagged mail")
                       : QStringLiteral("중요 표시한 메일만 모아 줘"),
               QStringLiteral("AI"));
    if (auto* field = shell.mainWindow()->page()->findChild<QPlainTextEdit*>("chat.input"))
        field->setPlainText(english ? QStringLiteral("Show only today's mail in the inbox")
                                    : QStringLiteral("받은 편지함에서 오늘 온 메일만 보여 줘"));
    return shell.mainWindow();
}

// The settings window on the permissions tab, the rows as the simulated desktop answers them
// (accessibility and input monitoring granted, screen recording not).
QWidget* settingsPermissions(ui::Shell& shell) {
    shell.mainWindow()->hide();
    shell.openSettings();
    shell.settingsWindow()->page()->setTab(QStringLiteral("권한·진단"));
    return shell.settingsWindow();
}

// The displays page: the first cursor pinned to the first display, the other two to the second.
void showDisplays(AppStore& store) {
    QList<CursorSlot> slotList = store.cursors();
    slotList[0].display = store.displayLabels()[0];
    slotList[1].display = store.displayLabels()[1];
    slotList[2].display = store.displayLabels()[1];
    store.setCursors(slotList);
    store.setPage(AppPage::displays);
}

// The main window with the sheet drawn where it stands over it, framed by a thin line, as
// one picture (a grab of the window alone leaves the sheet out).
QPixmap grabWithSheet(QWidget* window, QWidget* sheet) {
    QPixmap shot = window->grab();
    if (!sheet || !sheet->isVisible()) return shot;
    QPoint at = sheet->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    if (!QRect(QPoint(0, 0), window->size()).contains(QRect(at, sheet->size())))
        at = QPoint((window->width() - sheet->width()) / 2, 40);
    QPainter p(&shot);
    p.drawPixmap(at, sheet->grab());
    p.setPen(QColor(0, 0, 0, 70));
    p.drawRect(QRect(at, sheet->size()).adjusted(-1, -1, 0, 0));
    return shot;
}

// The setup guide on its shortcut step after one press of the shortcut, so the practice
// cursor shows.
QWidget* onboardingShot(AppStore& store, ui::MainWindow& window, int step = 3) {
    store.presentOnboarding();
    auto* guide = qobject_cast<ui::OnboardingSheet*>(window.sheet());
    if (!guide) return &window;
    while (guide->step() < step)
        guide->advance();
    if (step == 3) store.summonCommand();
    return guide;
}

// The library with the detail sheet of one skin over it: the pointer state chosen, the click
// point shown and a try-on under way.
QWidget* skinDetailShot(AppStore& store, ui::MainWindow& window) {
    store.setPage(AppPage::library);
    const Skin& skin = store.skin(7);
    store.setSelectedSkin(skin);
    auto* sheet = window.sheet();
    if (!sheet) return &window;
    if (auto* pointer = sheet->findChild<QAbstractButton*>(QStringLiteral("detail.state.pointer")))
        pointer->click();
    if (auto* hotspot = sheet->findChild<QAbstractButton*>(QStringLiteral("detail.showHotspot")))
        hotspot->click();
    store.beginPreview(skin);
    // The try-on row is the last of the sheet: scrolled into view.
    if (auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("detail.scroll"))) {
        sheet->layout()->activate();
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    return sheet;
}

} // namespace

int main(int argc, char** argv) {
    const QStringList screens = {
        "overview",
        "popover",
        "settings-general",
        "settings-permissions",
        "settings-cursor",
        "settings-shortcuts",
        "connect-sheet",
        "chat",
        "displays",
        "editor",
        "library",
        "skin-detail",
        "skin-chooser",
        "agents",
        "role-editor",
        "settings-ai",
        "monitor",
        "installer-copying",
        "onboarding-step3",
        "settings-permissions-wayland",
        "settings-shortcuts-wayland",
        "onboarding-step1-wayland",
        "onboarding-step3-wayland",
        "approval",
        "onboarding-step2",
    };
    if (argc < 5 || !screens.contains(QString::fromLatin1(argv[1])) ||
        (std::strcmp(argv[2], "ko") != 0 && std::strcmp(argv[2], "en") != 0) ||
        (std::strcmp(argv[3], "light") != 0 && std::strcmp(argv[3], "dark") != 0)) {
        std::fprintf(stderr, "usage: lark_shellshot %s ko|en light|dark <out.png>\n",
                     qPrintable(screens.join(QLatin1Char('|'))));
        return 2;
    }
    QApplication app(argc, argv);
    lark::showTextsPlain(app);
    const QString screen = QString::fromLatin1(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[4]);

    sim::SimDesktop desk;
    desk.setNow(kNow);
    desk.addDisplay(
        {1, {0, 0, 1440, 900}, QStringLiteral("DISPLAY-1"), QStringLiteral("내장 디스플레이")});
    desk.addDisplay(
        {2, {1440, 0, 2560, 1440}, QStringLiteral("DISPLAY-2"), QStringLiteral("DELL U2720Q")});
    desk.userDefaults().setValue(AppStore::kOnboardingSeenKey, true);
    desk.userDefaults().setValue(AppStore::kLanguageKey, QString::fromLatin1(argv[2]));

    AppStore store(QStringList{"larkspindle"});
    fillStore(store, std::strcmp(argv[2], "en") == 0);
    Preferences p = store.preferences();
    p.language = QString::fromLatin1(argv[2]);
    p.theme = std::strcmp(argv[3], "dark") == 0 ? QStringLiteral("다크") : QStringLiteral("라이트");
    store.setPreferences(p);

    std::unique_ptr<EngineBridge> bridge;
    std::unique_ptr<AppDelegate> engineCore;
    if (screen == "monitor") {
        bridge = std::make_unique<EngineBridge>();
        engineCore = startMonitorEngine(desk, store, *bridge);
    }

    NoEngine engine;
    ui::Shell shell(store, engine, false);
    shell.start();
    QWidget* target = nullptr;
    QWidget* sheet = nullptr;
    if (screen == "editor") {
        store.setPage(AppPage::overview);
        target = shell.mainWindow();
        if (auto* page = qobject_cast<ui::OverviewPage*>(shell.mainWindow()->page())) {
            page->openEditor(*store.activeID());
            sheet = page->editor();
        }
    } else if (screen == "overview") {
        store.setPage(AppPage::overview);
        store.notify(QStringLiteral("새 커서를 추가했어요."), true);
        target = shell.mainWindow();
    } else if (screen == "monitor") {
        store.setPage(AppPage::monitor);
        shell.mainWindow()->resize(1000, 1400);
        target = shell.mainWindow();
    } else if (screen == "popover") {
        shell.mainWindow()->hide();
        shell.popover().showAt(QRect(1200, 0, 24, 24));
        target = &shell.popover();
    } else if (screen == "connect-sheet") {
        target = showConnectSheet(store, shell);
    } else if (screen == "chat") {
        target = showChat(store, shell, std::strcmp(argv[2], "en") == 0);
    } else if (screen == "settings-permissions") {
        target = settingsPermissions(shell);
    } else if (screen == "settings-permissions-wayland") {
        // As in a Wayland session served through XWayland: its X11 screen can be read, as the
        // session line says.
        desk.setSession(platform::SessionKind::xwayland);
        desk.screenCapture().setAllowed(true);
        store.refreshPermissions();
        target = settingsPermissions(shell);
    } else if (screen.endsWith("-wayland") && screen != "settings-permissions-wayland") {
        // Through XWayland, where the hot keys reach the program only from X11 windows.
        desk.setSession(platform::SessionKind::xwayland);
        desk.screenCapture().setAllowed(true);
        store.refreshPermissions();
        if (screen == "settings-shortcuts-wayland") {
            shell.mainWindow()->hide();
            shell.openSettings();
            shell.settingsWindow()->page()->setTab(QStringLiteral("단축키"));
            target = shell.settingsWindow();
        } else {
            target = onboardingShot(store, *shell.mainWindow(),
                                    screen == "onboarding-step1-wayland" ? 1 : 3);
        }
    } else if (screen == "agents" || screen == "role-editor") {
        target = showAgents(store, shell, screen == "role-editor");
    } else if (screen == "settings-ai") {
        shell.mainWindow()->hide();
        shell.openSettings();
        shell.settingsWindow()->page()->setTab(QStringLiteral("AI 커서"));
        target = shell.settingsWindow();
    } else if (screen == "displays") {
        showDisplays(store);
        target = shell.mainWindow();
    } else if (screen.startsWith("settings-") && screen != "settings-general") {
        // The shortcut tab says where its keys reach in the session: an X11 one here.
        desk.setSession(platform::SessionKind::x11);
        shell.mainWindow()->hide();
        shell.openSettings();
        shell.settingsWindow()->page()->setTab(screen == "settings-cursor" ? "커서" : "단축키");
        target = shell.settingsWindow();
    } else if (screen == "installer-copying") {
        // Half-way through the simulated copy.
        target = shell.mainWindow();
        store.presentInstallationPreview();
        if (auto* preview = qobject_cast<ui::InstallPreviewView*>(shell.mainWindow()->sheet())) {
            preview->startCopying();
            desk.advance(1.65);
            sheet = preview;
        }
    } else if (screen == "library") {
        store.setPage(AppPage::library);
        target = shell.mainWindow();
    } else if (screen == "skin-detail") {
        target = skinDetailShot(store, *shell.mainWindow());
    } else if (screen == "onboarding-step3") {
        target = onboardingShot(store, *shell.mainWindow());
    } else if (screen == "onboarding-step2") {
        // Its longest look: nothing allowed yet (each row with its button), in an X11 session.
        desk.accessibility().setTrusted(false);
        desk.hid().setListenAllowed(false);
        desk.setSession(platform::SessionKind::x11);
        store.refreshPermissions();
        store.presentOnboarding();
        if (auto* guide = qobject_cast<ui::OnboardingSheet*>(shell.mainWindow()->sheet())) {
            guide->advance();
            target = guide;
        }
    } else if (screen == "approval") {
        target = shell.mainWindow();
        store.setShowApproval(true);
        sheet = shell.mainWindow()->sheet();
    } else if (screen == "skin-chooser") {
        store.setPage(AppPage::library);
        target = ui::openSkinChooser(store, QStringLiteral("7"), {}, shell.mainWindow());
    } else {
        shell.mainWindow()->hide();
        shell.openSettings();
        target = shell.settingsWindow();
    }

    int status = 1;
    QTimer::singleShot(800, &app, [&] {
        const QPixmap shot = grabWithSheet(target, sheet);
        if (shot.save(out))
            status = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", argv[4]);
        // exit(), not quit(): quit() first asks every window to close, and one that only
        // hides (the agent question of the monitor fixture) would keep the loop running.
        QCoreApplication::exit(0);
    });
    app.exec();
    if (bridge) bridge->detach();
    return status;
}
