#pragma once
// Keeps the interface's state store and the cursor engine in step: `pull` copies engine
// state into the store after every engine change, `push` applies the store's cursor slots
// to the engine after every edit of them, `pushPreferences` applies the preferences to the
// engine and to the user defaults it reads. Also names the connected displays for the
// interface and runs the automatic update checks. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include "core/AppStore.h"
#include "core/Installation.h"
#include "engine/Ticker.h"

namespace lark {

class EngineBridge {
public:
    struct DisplayOption {
        QString label;
        QString uuid;
        friend bool operator==(const DisplayOption&, const DisplayOption&) = default;
    };

    static constexpr double kFirstCheckSeconds = 60.0;
    static constexpr double kHourSeconds = 3600.0;
    // Not a whole day, so that an hourly tick a little early still checks once a day.
    static constexpr double kCheckSpacingSeconds = 86000.0;
    static constexpr double kDefaultPromptSeconds = 15.0;
    static constexpr double kMinPromptSeconds = 3.0;
    static constexpr double kMaxPromptSeconds = 3600.0;

    // The program's one bridge.
    static EngineBridge& shared();

    EngineBridge();
    ~EngineBridge();
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;

    // The store links itself here: its pushes come to this bridge, then attach() runs.
    void setStore(AppStore* store);
    AppStore* store() const { return store_.data(); }

    // Once both the store and the delegate exist: pushes the preferences and the slots,
    // pulls, and starts the update checks. Later calls do nothing.
    void attach();
    // The program's end: no more checks, no more pulls, and the store forgets the bridge.
    void detach();
    bool ready() const { return ready_; }
    bool syncing() const { return syncing_; }

    void pull();
    void push();
    void pushPreferences();

    // The connected displays in their order, each under a label no other display has.
    static std::vector<DisplayOption> displayOptions();
    static std::optional<QString> pinUUID(const QString& label);
    // "고정 안 함" for no uuid or one no connected display has.
    static QString label(const std::optional<QString>& uuid);

    // An automatic update check; `autoUpdate` is the preference. The updater's by default.
    std::function<void(bool autoUpdate)> checkForUpdates;
    // How the running program is installed: only an installed copy has its autostart entry
    // written from the preferences; a build tree or a test never is one.
    std::function<InstallKind()> installation;

private:
    class DeskLink;
    void automaticCheck();

    QPointer<AppStore> store_;
    bool ready_ = false;
    bool syncing_ = false;
    QMetaObject::Connection observer_;
    Ticker hourlyTimer_;
    Ticker firstCheck_;
    std::optional<double> lastUpdateCheck_; // uptime; none: never
    bool loginSwitchedOffTold_ = false;     // the user's own switch-off, logged once a run
    std::unique_ptr<DeskLink> deskLink_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
