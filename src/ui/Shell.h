#pragma once
#include <memory>

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

#include "core/Records.h"
#include "ui/MainWindow.h"
#include "ui/Popover.h"
#include "ui/settings/SettingsPage.h"
#include "ui/ShellAccess.h"

namespace lark {
class AppStore;
}

namespace lark::ui {

class Commands;
class EngineAccess;
class MainWindow;
class Popover;
class SettingsWindow;
class Tray;

// Where a window goes: its own rectangle (without the window manager's frame) and the least
// size it may be given, so that with `frame` around it the window lies wholly inside `area`
// (the screen without its panels), in the middle, shrunk to fit where it is bigger.
struct WindowFit {
    QRect geometry;
    QSize minimum;
};
WindowFit fitWindow(QSize size, QSize minimum, QMargins frame, const QRect& area);

// The interface as a whole: the tray with its popover, the main window (made on first use and
// hidden when closed), the settings window and the menu commands they share. It follows the
// preferences for the look and the language of every window.
class Shell : public QObject, public ShellAccess {
    Q_OBJECT
public:
    // `trayAvailable`: whether a system tray exists (tests say; the program asks Qt).
    Shell(AppStore& store, EngineAccess& engine, bool trayAvailable, QObject* parent = nullptr);
    ~Shell() override;

    static bool systemTrayAvailable();

    // Applies the look, makes the tray, and opens the main window when onboarding has not been
    // completed or when there is no tray (the program is never invisible).
    void start();

    AppStore& store() const { return store_; }
    EngineAccess& engine() const override { return engine_; }
    Commands& commands() const override { return *commands_; }
    bool trayAvailable() const { return trayAvailable_; }
    Tray* tray() const { return tray_.get(); }

    MainWindow* mainWindow() const { return main_; }
    // Makes the main window when there is none; does not show it.
    MainWindow& ensureMainWindow();
    // Shows the main window, brings it forward and activates it.
    void openMain() override;
    // Sets the page, then opens the main window on it.
    void jumpTo(AppPage page) override;

    SettingsWindow* settingsWindow() const { return settings_; }
    void openSettings() override;

    Popover& popover() override;
    Popover* existingPopover() const { return popover_; }

    // Ends the program through the engine's clean path.
    void quit() override;

private:
    void followPreferences();
    // Places a window of ours inside its screen's available area before it shows, and again
    // once the window manager's frame around it is known.
    void placeOnScreen(QWidget* w);

    AppStore& store_;
    EngineAccess& engine_;
    bool trayAvailable_;
    std::unique_ptr<Commands> commands_;
    std::unique_ptr<Tray> tray_;
    QPointer<MainWindow> main_;
    QPointer<SettingsWindow> settings_;
    QPointer<Popover> popover_;
    QString language_;
    QString theme_;
};

// For main(): builds the shell on `store` and starts it. Keep the result alive while the
// event loop runs.
std::unique_ptr<Shell> startInterface(AppStore& store, EngineAccess& engine);

} // namespace lark::ui
