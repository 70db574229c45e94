#include "ui/Tray.h"

#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

#include "core/AppStore.h"
#include "engine/AppResources.h"
#include "engine/AppText.h"
#include "ui/Commands.h"
#include "ui/Popover.h"
#include "ui/ShellAccess.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {

QString Tray::tooltipFor(const AppStore& store) {
    QString tip = AppText::localized(QStringLiteral("라크스핀들"));
    const auto active = store.activeCursor();
    if (store.summoned() && active) tip += QStringLiteral(" · ") + active->shownName();
    return tip;
}

QIcon Tray::icon() {
    const QString base = AppResources::bundle() + QStringLiteral("/MenuBarIcon.png");
    QPixmap one(base);
    if (one.isNull()) return symbolIcon(QStringLiteral("cursorarrow"), tintColor());
    QIcon icon(one);
    QPixmap two(AppResources::bundle() + QStringLiteral("/MenuBarIcon@2x.png"));
    if (!two.isNull()) {
        two.setDevicePixelRatio(2);
        icon.addPixmap(two);
    }
    return icon;
}

Tray::Tray(AppStore& store, ShellAccess& shell) : store_(store), shell_(shell) {
    tray_ = new QSystemTrayIcon(icon(), this);
    tray_->setObjectName(QStringLiteral("tray"));
    menu_ = shell_.commands().makeContextMenu();
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger) return;
                shell_.popover().showAt(tray_->geometry());
            });
    connect(&store_, &AppStore::summonedChanged, this, &Tray::fill);
    connect(&store_, &AppStore::cursorsChanged, this, &Tray::fill);
    connect(&store_, &AppStore::activeIDChanged, this, &Tray::fill);
    connect(&store_, &AppStore::preferencesChanged, this, &Tray::fill);
    fill();
    tray_->show();
}

Tray::~Tray() {
    delete menu_;
}

void Tray::fill() {
    syncLanguage(store_);
    // Most desktops keep their tray on the session bus, and the tray there reads an icon's
    // tooltip as markup: the text goes out escaped, so a cursor's name shows as it is. Where Qt
    // draws the tooltip itself, it shows it as that same markup (showTextsPlain).
    tray_->setToolTip(tooltipFor(store_).toHtmlEscaped());
}

} // namespace lark::ui
