// lark_shellshot opens one screen of the interface on a fixed fixture and saves it as a PNG:
//   xvfb-run -a -s "-screen 0 1280x800x24" lark_shellshot <screen> ko|en light|dark <out.png>
// Screens: overview (the main window), popover (the tray's panel), settings-general (the
// settings window on its general tab), library (the skin library page), skin-detail (a skin's
// sheet over it), skin-chooser (the chooser sheet). The fixture is the same every time: a fixed
// date, two simulated displays, three cursors, three automation roles and a short chat history, all
// kept in the simulated desktop's memory, never in the user's own settings.
#include <cstdio>
#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "core/AppStore.h"
#include "platform/sim/SimDesktop.h"
#include "ui/EngineAccess.h"
#include "ui/MainWindow.h"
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
};

void fillStore(AppStore& store) {
    QList<CursorSlot> slotList;
    CursorSlot first = AppStore::defaultSlot();
    CursorSlot second = AppStore::defaultSlot();
    second.defaultNameKey = QStringLiteral("커서 {0}");
    second.defaultNameNumber = 2;
    second.colorIndex = 1;
    second.skinID = 3;
    CursorSlot third = AppStore::defaultSlot();
    third.name = QStringLiteral("작업용");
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
    const char* lines[] = {"메일 정리해 줘", "보낸 편지함 열어 줘"};
    for (int i = 0; i < 2; ++i)
        chat << ChatMessage{QUuid::createUuid(),  QString::fromUtf8(lines[i]),
                            QStringLiteral("AI"), true,
                            start + i * 60,       std::nullopt};
    store.setMessages(chat);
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
    const QStringList screens = {"overview", "popover",     "settings-general",
                                 "library",  "skin-detail", "skin-chooser"};
    if (argc < 5 || !screens.contains(QString::fromLatin1(argv[1])) ||
        (std::strcmp(argv[2], "ko") != 0 && std::strcmp(argv[2], "en") != 0) ||
        (std::strcmp(argv[3], "light") != 0 && std::strcmp(argv[3], "dark") != 0)) {
        std::fprintf(stderr, "usage: lark_shellshot overview|popover|settings-general|library|"
                             "skin-detail|skin-chooser ko|en light|dark <out.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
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
    fillStore(store);
    Preferences p = store.preferences();
    p.language = QString::fromLatin1(argv[2]);
    p.theme = std::strcmp(argv[3], "dark") == 0 ? QStringLiteral("다크") : QStringLiteral("라이트");
    store.setPreferences(p);

    NoEngine engine;
    ui::Shell shell(store, engine, false);
    shell.start();
    QWidget* target = nullptr;
    if (screen == "overview") {
        store.setPage(AppPage::overview);
        store.notify(QStringLiteral("새 커서를 추가했어요."), true);
        target = shell.mainWindow();
    } else if (screen == "popover") {
        shell.mainWindow()->hide();
        shell.popover().showAt(QRect(1200, 0, 24, 24));
        target = &shell.popover();
    } else if (screen == "library") {
        store.setPage(AppPage::library);
        target = shell.mainWindow();
    } else if (screen == "skin-detail") {
        target = skinDetailShot(store, *shell.mainWindow());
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
        const QPixmap shot = target->grab();
        if (shot.save(out))
            status = 0;
        else
            std::fprintf(stderr, "cannot write %s\n", argv[4]);
        app.quit();
    });
    app.exec();
    return status;
}
