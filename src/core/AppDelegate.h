#pragma once
// The running program's core: owns every long-lived engine object, starts them in order,
// wires their callbacks to one change signal, keeps the tap alive with a retry and a
// watchdog, reacts to the system's sleep, lock and display changes and to URL actions, and
// cleans up in order when the program ends. Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/Updater.h"
#include "engine/Config.h"
#include "engine/cursors/CursorHub.h"
#include "engine/gate/AgentGate.h"
#include "engine/Ticker.h"
#include "engine/typing/TypeQueue.h"
#include "remote/AgentServer.h"
#include "remote/Remote.h"

namespace lark {

class AutoDesk;
class EngineBridge;
class HIDMouse;
class InputTap;
class SystemEvents;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // What tests change; the program uses the defaults.
    struct Options {
        quint16 agentPort = AgentServer::kPort;
        QString agentKeyPath;           // empty: "agent-token" in the configuration folder
        bool systemBus = true;          // false: logind is not asked (nothing arrives)
        EngineBridge* bridge = nullptr; // null: EngineBridge::shared()
        std::optional<Remote::Listen> remoteListen; // none: every interface, the config's port
    };

    static constexpr double kRetrySeconds = 2.0;
    static constexpr double kBadgeSeconds = 0.3;
    static constexpr double kWatchdogSeconds = 2.0;
    static constexpr double kSaveSeconds = 30.0;
    // After a wake or an unlock the desktop settles before the own cursor comes back.
    static constexpr double kSettleSeconds = 1.0;
    // The longest the agent question stays up, whatever the preference says.
    static constexpr double kMaxPromptSeconds = 3600.0;

    AppDelegate();
    explicit AppDelegate(Options options);
    ~AppDelegate() override;

    // The delegate once start-up has reached its third step; null before and after.
    static AppDelegate* shared();

    // The start-up sequence; once.
    void finishLaunching();
    // The clean-up at the end of the program, in order; once. Ends with "종료" and a flushed
    // log.
    void willTerminate();

    const Config& config() const { return config_; }
    TypeQueue& typing() { return typing_; }
    CursorHub& hub() { return hub_; }
    // Made on first use, each at most once, and kept for the delegate's life.
    InputTap& tap();
    HIDMouse& mouse();
    AutoDesk& desk();
    AgentServer& agentServer();
    Remote& remote();
    SystemEvents* systemEvents() const { return systemEvents_; }
    EngineBridge& bridge();

    // What the updater weighs before it installs: the core runs, whether the own cursor is
    // out, and how old the newest agent event is.
    Updater::Activity activity() const;

    // Asks the user whether an agent may drive the real pointer, unless a rule decides.
    void askAgent(const AgentGate::Request& request);
    void startTap();
    bool retryPending() const { return retry_.active(); }
    // Summons the own cursor when the "alwaysOwnCursor" default is on and the tap runs.
    void ownCursorIfAlways();

    // Set by the engine bridge once attached; called after every engine change.
    std::function<void()> onChange;

    // --- system events, URL actions, reopening
    void watchSystem();
    // An address "larkspindle://summon" (dismiss, toggle); anything else is logged.
    void handleURL(const QString& text);
    // A message from a later copy of the program: an address, or "reopen".
    void handleMessage(const QString& message);
    void reopen();
    void sleepOrResign(const QString& reason);
    void screenLocked();
    // Wake, unlock, session active: the own cursor comes back after the desktop settled.
    void settleThenOwnCursor();
    void screensChanged();

    // Writes the configuration template when there is no file, then opens the file.
    void openConfig();
    // Shows the phone-connection window (built again from the current address), or a
    // message when there is no address on the local network.
    void showQR();
    // A new pairing token; a window showing the old address shows the new one.
    void renewToken();
    QWidget* qrWindow() const { return qrWindow_.data(); }

    // --- menu actions
    void toggleSummon();
    void addLocal();
    void removeLocal();
    void togglePin();
    void onePerDisplay();
    void nextDisplay();
    void recenter();
    void toggleAutoSummon();
    void toggleCapture();
    void toggleKeyboard();
    void toggleTyping();
    void toggleLogin();
    void openAccessibility();
    void openInputMonitoring();
    // Ends the program through its normal termination.
    void quit();

    // Sets every cursor's overlay to be hidden from screen captures or not, as the default
    // "hideFromCapture" now reads.
    static void applyCaptureSharing(CursorHub& hub);

    // The tray icon's frame in global top-left coordinates, set by the interface; a virtual
    // click there dismisses the own cursor instead of reaching the tray.
    static inline std::function<std::optional<Rect>()> trayFrame;
    // Opens a file with the desktop's program for it; tests replace it.
    static inline std::function<bool(const QString& path)> openFile;

signals:
    // Open the main window (a reopen).
    void openMain();
    // Select the settings tab with this title.
    void settingsTab(const QString& title);

private:
    void changed();
    void tapStarted();
    void watchdog();
    void stopAgents();

    Options options_;
    const Config config_;
    // The queue outlives the registry, which drops a removed cursor's steps there.
    TypeQueue typing_;
    CursorHub hub_;
    std::unique_ptr<InputTap> tap_;
    std::unique_ptr<HIDMouse> mouse_;
    std::unique_ptr<Remote> remote_;
    std::unique_ptr<AutoDesk> desk_;
    std::unique_ptr<AgentServer> agentServer_;
    SystemEvents* systemEvents_ = nullptr;
    QPointer<QWidget> qrWindow_;
    Ticker retry_;
    Ticker badgeTimer_;
    Ticker watchdogTimer_;
    double lastSave_;         // uptime
    bool wasTrusted_ = false; // accessibility, at the watchdog's last look
    bool launched_ = false;
    bool terminated_ = false;
};

} // namespace lark
