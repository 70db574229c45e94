#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Target.h"
#include "engine/typing/TypeQueue.h"
#include "platform/WindowList.h"
#include "remote/AutoRole.h"

namespace lark {

// Where an AI agent's request becomes an action of an automation cursor: each request names
// a role, and every guarded action passes one ordered check first. Keeps the activity list,
// the user's per-window approvals and the desk-wide switches. Main thread only.
class AutoDesk {
public:
    enum class Refusal {
        paused,
        watchOnly,
        noClick,
        noType,
        noScroll,
        display,
        app,
        protectedApp,
        human,
        rank,
        noTarget,
        // The click reached nothing that acts on it (a menu without an item there, a window
        // that takes no posted clicks where accessibility could not press either).
        undelivered,
        unreachable, // no window this program reaches is there (a native Wayland window?)
        noDesktop,   // this session lets the program reach no other program's window
    };
    static QString refusalRaw(Refusal r);  // the wire code sent as "why"
    static QString refusalText(Refusal r); // the message sent and noted

    // The person's last real pointer input and key press (uptime seconds), copied under the
    // event tap's lock by whoever wires the desk.
    struct HumanInput {
        double pointerAt = VCursor::kDistantPast;
        double keyAt = VCursor::kDistantPast;
    };
    using HumanInputFn = std::function<HumanInput()>;

    // An answer to one action request: the HTTP status and the JSON object, keys in order.
    struct Reply {
        int code = 200;
        QByteArray body;
        // Set where what the action posted may still fail to arrive (a press the window has
        // yet to take in): the reply, and the activity entry, once it was not seen arriving.
        std::function<Reply()> lost;
    };

    static constexpr size_t kMaxEvents = 60;
    static constexpr double kHumanWindow = 2.0; // seconds a person's input marks a window busy
    static constexpr double kLeadWindow = 5.0;  // seconds a lead cursor keeps a window
    static constexpr double kApprovalSeconds = 300.0;
    static constexpr int kMaxTextCharacters = 2000;
    static constexpr int kMaxKeyRepeat = 50;
    static constexpr double kNumberBound = 100000.0;
    static constexpr double kSmallBound = 4000.0;

    static const std::vector<QColor>& palette();
    static const QStringList& protectedApps();
    // Whether the target's window class, or any name its application goes by (desktop-file
    // id, executable), is one of protectedApps().
    // `windows`, where given, is the list the target was found in (otherwise it is read).
    static bool isProtected(const Target& target,
                            const std::vector<platform::WindowInfo>* windows = nullptr);
    // Ids of the registry's own cursors (the user's, a second mouse's, a phone's): a stored
    // role that claims one is never used, or an agent could drive or remove that cursor.
    static bool reservedId(const QString& id);

    AutoDesk(CursorHub& hub, TypeQueue& typing, HumanInputFn humanInput = {});
    ~AutoDesk();
    AutoDesk(const AutoDesk&) = delete;
    AutoDesk& operator=(const AutoDesk&) = delete;

    // Replaces the roles (roles with a reserved id are left out); drops the cursors of
    // roles that went away and re-dresses the cursors of those that stay.
    void configure(const std::vector<AutoRole>& roles);
    const std::vector<AutoRole>& roles() const { return roles_; }
    // The first role whose id, then name, equals the text.
    std::optional<AutoRole> role(const QString& idOrName) const;
    // The role's cursor, made on first use and dressed every time.
    CursorHub::Cursor cursor(const AutoRole& role);
    // The ordered check; nullopt means allowed. `need` is noClick, noType or noScroll.
    // `windows`: the window list the target was just found in, where the caller has it.
    std::optional<Refusal> check(const AutoRole& role, const VCursor& cursor,
                                 const std::optional<Target>& target, Refusal need,
                                 const std::vector<platform::WindowInfo>* windows = nullptr);
    // Carries out one action request.
    Reply perform(const QJsonObject& body);
    // One entry per role for the cursor listing, as a JSON array. Never makes a cursor.
    QByteArray list() const;
    // Appends to the activity list, keeping the newest kMaxEvents. `text` is the line's text
    // key; "{0}", "{1}"... in it are filled from `args` (see AutoEvent::shown).
    void note(const QString& cursor, const QString& text, bool refused,
              const QStringList& args = {});
    const std::deque<AutoEvent>& events() const { return events_; }
    // Seconds since the newest entry of the activity list, on the uptime clock (a clock set
    // back or forward changes nothing); nullopt while the list is empty.
    std::optional<double> secondsSinceLastEvent() const;

    // Argument readers: any JSON number (true and false as 1 and 0) clamped to the bound;
    // anything else, or no value, reads as 0.
    static double number(const QJsonValue& v);
    static double small(const QJsonValue& v);
    // A count argument: a number truncated and clamped to 1 ... max; anything else is 1.
    static int count(const QJsonValue& v, int max);
    // Characters as the user sees them, counted up to `limit` + 1 at most.
    static int characters(const QString& text, int limit);

    bool paused = false;
    bool waitForHuman = true;
    bool allowListOnly = false;
    int promptSeconds = 15;
    std::function<void()> onChange;

    // The approvals in force or not yet pruned: "roleid#wid" to their end in uptime.
    const QHash<QString, double>& approvals() const { return approved_; }
    const std::optional<QString>& asking() const { return asking_; }

private:
    void dress(const AutoRole& role, VCursor& cursor);
    bool isApproved(const AutoRole& role, const Target& target);
    void approve(const QString& key, double until);
    void ask(const AutoRole& role, const Target& target);
    bool humanUses(const Target& target) const;
    static QString approvalKey(const AutoRole& role, const Target& target);
    // The answer for an action that went out but was not seen arriving: the action's entry
    // (the newest now) gives way to a refusal, and the reply says undelivered, naming the
    // window's program where `app` is given.
    std::function<Reply()> lostReply(const QString& name, const QString& what,
                                     const std::optional<QString>& app = std::nullopt);

    CursorHub& hub_;
    TypeQueue& typing_;
    HumanInputFn humanInput_;
    std::vector<AutoRole> roles_;
    std::deque<AutoEvent> events_;
    double lastEventUptime_ = 0; // when the newest entry was noted
    QHash<QString, double> approved_;
    std::optional<QString> asking_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
