#pragma once
#include <QObject>

class QMenu;
class QSystemTrayIcon;

namespace lark {
class AppStore;
}

namespace lark::ui {

class ShellAccess;

// The tray icon: the program's icon with, while the user's cursor is summoned, the active
// cursor's name in its tooltip; a left click opens the popover, the context menu holds the
// menu commands.
class Tray : public QObject {
    Q_OBJECT
public:
    Tray(AppStore& store, ShellAccess& shell);
    ~Tray() override;

    // "라크스핀들", and " · " with the active cursor's name while summoned.
    static QString tooltipFor(const AppStore& store);
    // "MenuBarIcon.png" of the bundle (with "MenuBarIcon@2x.png" when there is one), else the
    // cursor arrow symbol.
    static QIcon icon();
    QSystemTrayIcon* trayIcon() const { return tray_; }

private:
    void fill();
    AppStore& store_;
    ShellAccess& shell_;
    QSystemTrayIcon* tray_;
    QMenu* menu_;
};

} // namespace lark::ui
