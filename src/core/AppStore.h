#pragma once
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "core/Preferences.h"
#include "core/Records.h"
#include "core/SkinCatalog.h"
#include "core/StoreSnapshot.h"

namespace lark {

// The one state object of the interface, on the main thread. It owns the user's cursor slots
// and the active one, the preferences and the chat history (persisted together as a
// StoreSnapshot in the user defaults), the toast, the first-run sheets, the permission flags,
// the automation status and activity list, and mirrors what the engine bridge pulls from
// the engine. Every published field has a getter, a setter and a change signal; the signal
// fires when the value differs. Setting the slots, the active id, the summoned flag or the
// previewed skin pushes to the engine; setting the preferences pushes them and writes the
// interface language; the slots, active id, preferences and messages persist on every
// assignment once the store is initialised.
class AppStore : public QObject {
    Q_OBJECT
public:
    // The first-run sheet the main window opens once the one showing has closed.
    enum class PendingLaunchSheet { onboarding, installation };
    enum class ColorScheme { light, dark };

    // How the store reaches the engine (the bridge sets it); an empty function is a no-op.
    struct EngineLink {
        std::function<void()> push;            // the slots, active id, summon, preview changed
        std::function<void()> pushPreferences; // the preferences changed
    };

    // The automation desk's pause switch, as the agent commands use it.
    class AutomationDesk {
    public:
        virtual ~AutomationDesk() = default;
        virtual bool paused() const = 0;
        virtual void setPaused(bool paused) = 0;
        // Adds a line to the agent activity list.
        virtual void note(const QString& cursor, const QString& text, bool refused) = 0;
        // Tells the desk's listeners that it changed.
        virtual void changed() = 0;
    };

    static constexpr const char* kLanguageKey = "Larkspindle.uiLanguage";
    static constexpr const char* kOnboardingSeenKey = "Larkspindle.onboarding.seen";
    // Where an unreadable snapshot is kept when no file can be written for it.
    static constexpr const char* kUnreadableKey = "Larkspindle.frontend.v1.unreadable";
    static constexpr int kMaxCursors = 9;
    static constexpr double kToastSeconds = 3.0;
    static constexpr int kPreviewSeconds = 30;
    static constexpr int kMessageCharacters = 200;
    static constexpr int kToastCharacters = 80;

    // Reads the snapshot and the language from the user defaults and the "--language ko|en"
    // option from `arguments` (the process's own by default), then persists.
    explicit AppStore(QObject* parent = nullptr);
    explicit AppStore(const QStringList& arguments, QObject* parent = nullptr);
    ~AppStore() override;

    void setEngineLink(EngineLink link);
    // Null while there is no desk (no application delegate): the agent commands then only
    // change the status line where they say so.
    void setAutomationDesk(AutomationDesk* desk);

    // ---- published fields
    std::optional<AppPage> page() const { return page_; }
    void setPage(std::optional<AppPage> page);
    const QList<CursorSlot>& cursors() const { return cursors_; }
    void setCursors(const QList<CursorSlot>& cursors);
    std::optional<QUuid> activeID() const { return activeID_; }
    void setActiveID(std::optional<QUuid> id);
    const Preferences& preferences() const { return preferences_; }
    void setPreferences(const Preferences& preferences);
    // The preferences as they are now with `change` applied, set as above: what a control
    // writes, so that it changes only its own field.
    void updatePreferences(const std::function<void(Preferences&)>& change);
    const QList<ChatMessage>& messages() const { return messages_; }
    void setMessages(const QList<ChatMessage>& messages);
    bool summoned() const { return summoned_; }
    void setSummoned(bool summoned);
    bool engineRunning() const { return engineRunning_; }
    void setEngineRunning(bool running);
    bool keyboardMode() const { return keyboardMode_; }
    void setKeyboardMode(bool on);
    bool typingMode() const { return typingMode_; }
    void setTypingMode(bool on);
    const QList<MouseInfo>& mice() const { return mice_; }
    void setMice(const QList<MouseInfo>& mice);
    int phoneCount() const { return phoneCount_; }
    void setPhoneCount(int count);
    const QStringList& displayLabels() const { return displayLabels_; }
    void setDisplayLabels(const QStringList& labels);
    QString agentStatus() const { return agentStatus_; }
    // The status line as the desk's pause switch now stands (the bridge's pull).
    void syncAgentStatus(bool paused);
    const QList<Activity>& activities() const { return activities_; }
    void setActivities(const QList<Activity>& activities); // newest first
    bool showOnboarding() const { return showOnboarding_; }
    void setShowOnboarding(bool show);
    bool showInstallationPreview() const { return showInstallationPreview_; }
    void setShowInstallationPreview(bool show);
    int onboardingPracticePulse() const { return onboardingPracticePulse_; }
    bool showApproval() const { return showApproval_; }
    void setShowApproval(bool show);
    std::optional<QString> toast() const { return toast_; }
    bool toastIsLocalized() const { return toastIsLocalized_; }
    const std::optional<Skin>& selectedSkin() const { return selectedSkin_; }
    void setSelectedSkin(const std::optional<Skin>& skin);
    const std::optional<Skin>& previewSkin() const { return previewSkin_; }
    int previewSeconds() const { return previewSeconds_; }
    bool accessibilityAllowed() const { return accessibilityAllowed_; }
    bool screenCaptureAllowed() const { return screenCaptureAllowed_; }
    bool inputMonitoringAllowed() const { return inputMonitoringAllowed_; }

    const QList<Skin>& skins() const { return skins_; }
    std::optional<PendingLaunchSheet> pendingLaunchSheet() const { return pendingLaunchSheet_; }
    void setPendingLaunchSheet(std::optional<PendingLaunchSheet> sheet);

    // ---- derived values
    // The slot named by activeID, else the first slot; absent only without slots.
    std::optional<CursorSlot> activeCursor() const;
    // The toast in the interface language when it is localised.
    std::optional<QString> toastText() const;
    // Absent: follow the system.
    std::optional<ColorScheme> colorScheme() const;
    QList<SkinCollection> collections() const;
    // The skin with that id, else the first skin of the catalogue.
    const Skin& skin(qint64 id) const;

    // ---- persistence
    // Writes the snapshot (after initialisation only). A snapshot that cannot be encoded
    // leaves the stored one as it was.
    void persist();
    void refreshPermissions();
    // Drops chat messages dated before the same local time keepDays calendar days ago.
    void pruneHistory();

    // ---- commands
    void summonCommand();
    void presentOnboarding();
    void presentInstallationPreview();
    // A toast lives kToastSeconds from when a window first shows it. While a window that
    // shows toasts is open but has not drawn it yet (a slow start), it waits for that
    // window; with no such window open it goes kToastSeconds after it was posted.
    void notify(const QString& text, bool localize);
    // Told by the window that shows toasts: it is open (or no longer), it drew the toast.
    void setToastWindowOpen(bool open);
    void toastShown();
    void addCursor();
    void removeCursor(QUuid id); // by value: callers may pass an id from cursors() itself
    void apply(const Skin& skin, const QUuid& slotID);
    void beginPreview(const Skin& skin);
    void stopPreview();
    void send(const QString& text, const QString& channel);
    void toggleAgent();
    void stopAgent();
    // Accessibility: switches the session's accessibility on and says in a toast whether it
    // could. Other anchors have nothing to switch on Linux and are only logged.
    void openPrivacy(const QString& anchor);

    // The slot a first start makes, with a new id.
    static CursorSlot defaultSlot();
    // The first `count` characters as the user sees them (grapheme clusters).
    static QString firstCharacters(const QString& text, int count);

signals:
    void pageChanged();
    void cursorsChanged();
    void activeIDChanged();
    void preferencesChanged();
    void messagesChanged();
    void summonedChanged();
    void engineRunningChanged();
    void keyboardModeChanged();
    void typingModeChanged();
    void miceChanged();
    void phoneCountChanged();
    void displayLabelsChanged();
    void agentStatusChanged();
    void activitiesChanged();
    void showOnboardingChanged();
    void showInstallationPreviewChanged();
    void onboardingPracticePulseChanged();
    void showApprovalChanged();
    void toastChanged();
    void toastIsLocalizedChanged();
    void selectedSkinChanged();
    void previewSkinChanged();
    void previewSecondsChanged();
    void accessibilityAllowedChanged();
    void screenCaptureAllowedChanged();
    void inputMonitoringAllowedChanged();

private:
    void watchDefaultsWrites();
    void restore();
    void keepUnreadable(const QJsonValue& stored, const QString& why);
    void setAgentStatus(const QString& status);
    void setOnboardingPracticePulse(int pulse);
    void setToast(const std::optional<QString>& toast);
    void setToastIsLocalized(bool localized);
    void setPreviewSkin(const std::optional<Skin>& skin);
    void setPreviewSeconds(int seconds);
    void previewTick(quint64 generation, int seconds);
    void push();
    void pushPreferences();

    std::optional<AppPage> page_ = AppPage::overview;
    QList<CursorSlot> cursors_;
    std::optional<QUuid> activeID_;
    Preferences preferences_;
    QList<ChatMessage> messages_;
    bool summoned_ = false;
    bool engineRunning_ = false;
    bool keyboardMode_ = false;
    bool typingMode_ = false;
    QList<MouseInfo> mice_;
    int phoneCount_ = 0;
    QStringList displayLabels_;
    QString agentStatus_ = QStringLiteral("실행 중");
    QList<Activity> activities_;
    bool showOnboarding_ = false;
    bool showInstallationPreview_ = false;
    int onboardingPracticePulse_ = 0;
    bool showApproval_ = false;
    std::optional<QString> toast_;
    bool toastIsLocalized_ = true;
    std::optional<Skin> selectedSkin_;
    std::optional<Skin> previewSkin_;
    int previewSeconds_ = 0;
    bool accessibilityAllowed_ = false;
    bool screenCaptureAllowed_ = false;
    bool inputMonitoringAllowed_ = false;

    QList<Skin> skins_;
    // A timer runs only while its generation is the current one: a newer toast or preview,
    // or stopPreview(), makes the older timer's work a no-op.
    quint64 toastGeneration_ = 0;
    bool toastSeen_ = false;
    bool toastOverdue_ = false; // its time from posting is over, and no window drew it yet
    bool toastWindowOpen_ = false;
    quint64 previewGeneration_ = 0;
    bool initialized_ = false;
    std::optional<PendingLaunchSheet> pendingLaunchSheet_;
    EngineLink engine_;
    AutomationDesk* desk_ = nullptr;
    // Checked on the main thread by work posted from other threads.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
