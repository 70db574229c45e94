#include "ui/pages/Pages.h"

#include "ui/pages/AgentsPage.h"
#include "ui/pages/ChatPage.h"
#include "ui/pages/DisplaysPage.h"
#include "ui/pages/LibraryPage.h"
#include "ui/pages/MonitorPage.h"
#include "ui/pages/OverviewPage.h"
#include "ui/settings/SettingsPage.h"

namespace lark::ui {

QString pageObjectName(AppPage page) {
    switch (page) {
    case AppPage::overview:
        return QStringLiteral("page.overview");
    case AppPage::monitor:
        return QStringLiteral("page.monitor");
    case AppPage::agents:
        return QStringLiteral("page.agents");
    case AppPage::chat:
        return QStringLiteral("page.chat");
    case AppPage::library:
        return QStringLiteral("page.library");
    case AppPage::displays:
        return QStringLiteral("page.displays");
    case AppPage::settings:
        return QStringLiteral("page.settings");
    }
    return QStringLiteral("page.overview");
}

QWidget* makePage(AppPage page, AppStore& store, ShellAccess& shell) {
    QWidget* w = nullptr;
    switch (page) {
    case AppPage::settings:
        w = new SettingsPage(store, shell);
        break;
    case AppPage::agents:
        w = new AgentsPage(store);
        break;
    case AppPage::monitor:
        w = new MonitorPage(store);
        break;

    case AppPage::chat:
        w = new ChatPage(store);
        break;
    case AppPage::displays:
        w = new DisplaysPage(store);
        break;
    case AppPage::overview:
        w = new OverviewPage(store);
        break;
    case AppPage::library:
        w = new SkinsPage(store);
        break;

    default:
        w = new QWidget; // an empty page until its screen is built
        break;
    }
    w->setObjectName(pageObjectName(page));
    return w;
}

} // namespace lark::ui
