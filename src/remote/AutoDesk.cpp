#include "remote/AutoDesk.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include "engine/AppText.h"
#include "engine/delivery/Injector.h"
#include "engine/gate/AgentPrompt.h"
#include "engine/gate/AgentPromptPanel.h"
#include "engine/JsonRecord.h"
#include "engine/Screens.h"
#include "engine/typing/KeyCodes.h"
#include "platform/Clock.h"
#include "platform/Pointer.h"
#include "platform/Session.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"

namespace lark {

namespace {

// Every duration here (a person's use, a lead's hold on a window, an approval) is measured
// on the uptime clock: a wall clock set back an hour would stretch them by that hour.
double uptime() {
    return platform::clock().uptime();
}

QByteArray failure(const QString& why, const QString& message) {
    JsonRecord::Writer out;
    out.add("ok", false).add("why", why).add("message", message);
    return out.toJson();
}

// Position keys of a successful reply, then the action's own keys.
JsonRecord::Writer position(const VCursor& cursor) {
    JsonRecord::Writer out;
    out.add("ok", true).add("x", cursor.pos().x).add("y", cursor.pos().y);
    return out;
}

QString appOf(const std::optional<Target>& w) {
    return w ? w->app : QString();
}

QString titleOf(const std::optional<Target>& w) {
    return w ? w->title : QString();
}

// The window under a point from a freshly fetched list: a cached list may be up to 0.12 s
// old, and a window that appeared since would take the press without being checked.
std::optional<Target> freshWindow(Point p) {
    Injector::invalidateWindowList();
    return Injector::window(p);
}

const QStringList kShortcutLetters{"c", "v", "x", "z", "a"};

} // namespace

QString AutoDesk::refusalRaw(Refusal r) {
    switch (r) {
    case Refusal::paused:
        return QStringLiteral("paused");
    case Refusal::watchOnly:
        return QStringLiteral("watchOnly");
    case Refusal::noClick:
        return QStringLiteral("noClick");
    case Refusal::noType:
        return QStringLiteral("noType");
    case Refusal::noScroll:
        return QStringLiteral("noScroll");
    case Refusal::display:
        return QStringLiteral("display");
    case Refusal::app:
        return QStringLiteral("app");
    case Refusal::protectedApp:
        return QStringLiteral("protectedApp");
    case Refusal::human:
        return QStringLiteral("human");
    case Refusal::rank:
        return QStringLiteral("rank");
    case Refusal::noTarget:
        return QStringLiteral("noTarget");
    case Refusal::undelivered:
        return QStringLiteral("undelivered");
    case Refusal::unreachable:
        return QStringLiteral("unreachable");
    case Refusal::noDesktop:
        return QStringLiteral("noDesktop");
    }
    return {};
}

QString AutoDesk::refusalText(Refusal r) {
    switch (r) {
    case Refusal::paused:
        return QStringLiteral("전체 정지 중");
    case Refusal::watchOnly:
        return QStringLiteral("관찰 지위는 보기만 가능");
    case Refusal::noClick:
        return QStringLiteral("클릭 권한 없음");
    case Refusal::noType:
        return QStringLiteral("입력 권한 없음");
    case Refusal::noScroll:
        return QStringLiteral("스크롤 권한 없음");
    case Refusal::display:
        return QStringLiteral("허용 모니터 밖");
    case Refusal::app:
        return QStringLiteral("허용 앱 밖");
    case Refusal::protectedApp:
        return QStringLiteral("보호 앱");
    case Refusal::human:
        return QStringLiteral("사람이 쓰는 창");
    case Refusal::rank:
        return QStringLiteral("주 커서가 쓰는 창");
    case Refusal::noTarget:
        return QStringLiteral("먼저 창을 눌러야 함");
    case Refusal::undelivered:
        return QStringLiteral("이 창에 전달할 수 없음");
    case Refusal::unreachable:
        return QStringLiteral("닿을 수 없는 곳: X11 창이 없음 (Wayland 앱의 창이나 바탕화면)");
    case Refusal::noDesktop:
        // The cause the user can act on: a missing XWayland, or an option that bypassed it.
        if (platform::sessionKind() == platform::SessionKind::waylandByOption)
            return QStringLiteral("이 Wayland 세션에서는 다른 앱의 창에 닿지 못함 (-platform "
                                  "wayland 옵션으로 켜짐: 옵션 없이 켜면 XWayland로 X11 앱의 창에 "
                                  "닿음)");
        return QStringLiteral("이 Wayland 세션에서는 다른 앱의 창에 닿지 못함 (XWayland 없음)");
    }
    return {};
}

const std::vector<QColor>& AutoDesk::palette() {
    // pink, indigo, teal, orange, purple
    static const std::vector<QColor> colors = {QColor(0xFF, 0x2D, 0x55), QColor(0x58, 0x56, 0xD6),
                                               QColor(0x30, 0xB0, 0xC7), QColor(0xFF, 0x95, 0x00),
                                               QColor(0xAF, 0x52, 0xDE)};
    return colors;
}

const QStringList& AutoDesk::protectedApps() {
    // By desktop-file id, window class or executable, in lower case: password managers and
    // key stores, the system settings, and the prompts that ask for a password.
    static const QStringList names{
        // password managers and key stores
        "keepassxc", "org.keepassxc.keepassxc", "keepass", "keepass2", "bitwarden",
        "com.bitwarden.desktop", "1password", "seahorse", "org.gnome.seahorse.application",
        "kwalletmanager", "kwalletmanager5", "org.kde.kwalletmanager", "org.kde.kwalletmanager5",
        "qtpass", "ijhack.qtpass",
        // the system settings
        "gnome-control-center", "org.gnome.settings", "systemsettings", "systemsettings5",
        "org.kde.systemsettings", "kdesystemsettings",
        // authentication prompts: polkit agents, pinentry, the key ring's prompter, askpass
        "polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1",
        "org.kde.polkit-kde-authentication-agent-1", "polkit-mate-authentication-agent-1",
        "lxpolkit", "lxqt-policykit-agent", "xfce-polkit", "pinentry", "pinentry-gtk-2",
        "pinentry-gnome3", "pinentry-qt", "pinentry-qt5", "pinentry-fltk", "gcr-prompter",
        "kwalletd5", "kwalletd6", "ssh-askpass", "ksshaskpass", "x11-ssh-askpass"};
    return names;
}

bool AutoDesk::isProtected(const Target& target, const std::vector<platform::WindowInfo>* windows) {
    QStringList names = {target.app};
    const platform::Workspace& workspace = platform::workspace();
    names += (windows ? workspace.owner(target.pid, AppText::languageCode(), *windows)
                      : workspace.owner(target.pid, AppText::languageCode()))
                 .aliases;
    for (QString n : names) {
        n = n.toLower();
        if (n.endsWith(QLatin1String(".desktop"))) n.chop(8);
        if (!n.isEmpty() && protectedApps().contains(n)) return true;
    }
    return false;
}

bool AutoDesk::reservedId(const QString& id) {
    for (const char* prefix : {"local-", "mouse-", "remote-"})
        if (id.startsWith(QLatin1String(prefix))) return true;
    return false;
}

AutoDesk::AutoDesk(CursorHub& hub, TypeQueue& typing, HumanInputFn humanInput)
    : hub_(hub), typing_(typing), humanInput_(std::move(humanInput)) {}

AutoDesk::~AutoDesk() = default;

void AutoDesk::configure(const std::vector<AutoRole>& roles) {
    std::vector<AutoRole> usable;
    for (const AutoRole& r : roles)
        if (!reservedId(r.id)) usable.push_back(r);

    std::vector<QString> dropped;
    for (const AutoRole& old : roles_) {
        const bool kept = std::any_of(usable.begin(), usable.end(),
                                      [&](const AutoRole& r) { return r.id == old.id; });
        if (!kept) dropped.push_back(old.id);
    }
    roles_ = std::move(usable);
    for (const QString& id : dropped)
        if (hub_.find(id)) hub_.remove(id);
    for (const AutoRole& r : roles_)
        if (auto c = hub_.find(r.id)) dress(r, *c);
}

std::optional<AutoRole> AutoDesk::role(const QString& idOrName) const {
    for (const AutoRole& r : roles_)
        if (r.id == idOrName || r.name == idOrName) return r;
    return std::nullopt;
}

void AutoDesk::dress(const AutoRole& role, VCursor& cursor) {
    cursor.name = role.name;
    cursor.overlay().view().setLabel(role.name);
    cursor.customName = role.name;
    if (cursor.skinID() != role.skinID) cursor.setSkinID(role.skinID);
    cursor.pin = role.display;
}

CursorHub::Cursor AutoDesk::cursor(const AutoRole& role) {
    CursorHub::Cursor c = hub_.find(role.id);
    if (!c) {
        const qint64 index = std::max<qint64>(role.colorIndex, 0) % 5;
        c = hub_.ensure(role.id, role.name, palette()[static_cast<size_t>(index)]);
    }
    dress(role, *c);
    return c;
}

bool AutoDesk::humanUses(const Target& target) const {
    const double t = uptime();
    const HumanInput human = humanInput_ ? humanInput_() : HumanInput{};
    // The frontmost window and the pointer are asked of the window server (a round trip each
    // on X11) only when the person's input is recent enough to matter.
    if (t - human.keyAt < kHumanWindow) {
        const auto front = platform::workspace().frontmostPid();
        if (front && *front == target.pid) return true;
    }
    if (t - human.pointerAt < kHumanWindow &&
        target.bounds.contains(platform::pointer().location()))
        return true;
    for (const auto& local : hub_.locals()) {
        const auto& w = local->target();
        if (w && w->wid == target.wid && t - local->lastUsed < kHumanWindow) return true;
    }
    return false;
}

std::optional<AutoDesk::Refusal> AutoDesk::check(const AutoRole& role, const VCursor& cursor,
                                                 const std::optional<Target>& target, Refusal need,
                                                 const std::vector<platform::WindowInfo>* windows) {
    if (paused) return Refusal::paused;
    if (role.rank == AutoRole::Rank::watch) return Refusal::watchOnly;
    if ((need == Refusal::noClick && !role.canClick) ||
        (need == Refusal::noType && !role.canType) ||
        (need == Refusal::noScroll && !role.canScroll))
        return need;
    // A press on our own status item runs its action (dismissing the user's cursor) instead
    // of reaching a window, so it is refused before the window tests can let it through.
    if (need != Refusal::noType && VCursor::statusItemFrame) {
        if (const auto frame = VCursor::statusItemFrame(); frame && frame->contains(cursor.pos()))
            return Refusal::protectedApp;
    }
    // A press or a scroll where the program sees no window it reaches would go nowhere
    // while the agent is told it went somewhere.
    if (need != Refusal::noType) {
        switch (platform::windowList().reach(target.has_value())) {
        case platform::Reach::yes:
            break;
        case platform::Reach::unseen:
            return Refusal::unreachable;
        case platform::Reach::noDesktop:
            return Refusal::noDesktop;
        }
    }
    if (!target) {
        if (need == Refusal::noType) return Refusal::noTarget;
        return std::nullopt;
    }
    if (role.display) {
        const auto d = Screens::display(cursor.pos());
        if (!d || d->uuid != *role.display) return Refusal::display;
    }
    if (isProtected(*target, windows) && !role.apps.contains(target->app))
        return Refusal::protectedApp;
    // Our own windows (the prompt that approves agents, the roles and settings) are never
    // an agent's to press, whatever the role lists.
    if (target->pid == platform::workspace().ownPid()) return Refusal::protectedApp;
    if ((role.apps.isEmpty() && allowListOnly) ||
        (!role.apps.isEmpty() && !role.apps.contains(target->app)))
        return Refusal::app;
    if (humanUses(*target) && !isApproved(role, *target)) {
        if (!waitForHuman) ask(role, *target);
        return Refusal::human;
    }
    if (role.rank == AutoRole::Rank::assist) {
        const double t = uptime();
        for (const AutoRole& other : roles_) {
            if (other.rank != AutoRole::Rank::lead || other.id == role.id) continue;
            const auto c = hub_.find(other.id);
            if (!c || !c->target() || c->target()->wid != target->wid) continue;
            if (t - c->lastUsed < kLeadWindow) return Refusal::rank;
        }
    }
    return std::nullopt;
}

QString AutoDesk::approvalKey(const AutoRole& role, const Target& target) {
    return role.id + QLatin1Char('#') + QString::number(target.wid);
}

bool AutoDesk::isApproved(const AutoRole& role, const Target& target) {
    const QString key = approvalKey(role, target);
    auto it = approved_.find(key);
    if (it == approved_.end()) return false;
    if (*it > uptime()) return true;
    approved_.erase(it);
    return false;
}

void AutoDesk::approve(const QString& key, double until) {
    // Expired approvals are dropped here too, so windows never asked about again do not
    // pile up for the life of the program.
    const double t = uptime();
    for (auto it = approved_.begin(); it != approved_.end();)
        it = *it <= t ? approved_.erase(it) : std::next(it);
    approved_.insert(key, until);
}

void AutoDesk::ask(const AutoRole& role, const Target& target) {
    AgentPrompt& prompt = AgentPrompt::shared();
    if (asking_ || prompt.isOpen() || (prompt.panel() && prompt.panel()->isVisible())) return;
    const QString key = approvalKey(role, target);
    asking_ = key;
    const QString who = role.name;
    const QString app = target.app;
    std::weak_ptr<int> alive = alive_;
    // The prompt answers every question exactly once, also when another question replaces
    // this one (as a refusal), so `asking_` is always cleared.
    prompt.show(who + QStringLiteral(" → ") + app, promptSeconds, false,
                [this, alive, key, who, app](const AgentAnswer& answer) {
                    if (alive.expired()) return;
                    asking_.reset();
                    if (answer.kind == AgentAnswer::Kind::allow) {
                        approve(key, uptime() + kApprovalSeconds);
                        note(who, QStringLiteral("{0} 5분 허락"), false, {app});
                    } else {
                        note(who, QStringLiteral("{0} 거절"), true, {app});
                    }
                });
}

void AutoDesk::note(const QString& cursor, const QString& text, bool refused,
                    const QStringList& args) {
    AutoEvent e{platform::clock().now(), cursor, text, refused};
    if (!args.isEmpty()) {
        // The Korean line as the log and the API read it; the key and arguments for views.
        e.key = text;
        e.args = args;
        for (qsizetype i = args.size() - 1; i >= 0; --i)
            e.text.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), args[i]);
    }
    events_.push_back(std::move(e));
    lastEventUptime_ = uptime();
    while (events_.size() > kMaxEvents)
        events_.pop_front();
}

std::optional<double> AutoDesk::secondsSinceLastEvent() const {
    if (events_.empty()) return std::nullopt;
    return std::max(0.0, uptime() - lastEventUptime_);
}

double AutoDesk::number(const QJsonValue& v) {
    double d = 0;
    if (v.isBool())
        d = v.toBool() ? 1 : 0;
    else if (v.isDouble())
        d = v.toDouble();
    if (!std::isfinite(d)) return 0;
    return std::clamp(d, -kNumberBound, kNumberBound);
}

double AutoDesk::small(const QJsonValue& v) {
    return std::clamp(number(v), -kSmallBound, kSmallBound);
}

int AutoDesk::count(const QJsonValue& v, int max) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return 1;
    const double d = std::trunc(v.toDouble());
    return static_cast<int>(std::clamp(d, 1.0, static_cast<double>(max)));
}

int AutoDesk::characters(const QString& text, int limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (n <= limit && finder.toNextBoundary() != -1)
        ++n;
    return n;
}

std::function<AutoDesk::Reply()> AutoDesk::lostReply(const QString& name, const QString& what,
                                                     const std::optional<QString>& app) {
    // The entry noted last is the action's own success: it is taken out (wherever newer
    // entries have pushed it) and a refusal takes its place.
    return [this, entry = events_.back(), name, what, app]() -> Reply {
        const auto it = std::find(events_.rbegin(), events_.rend(), entry);
        if (it != events_.rend()) events_.erase(std::next(it).base());
        note(name, QStringLiteral("{0} 거절 · {1}"), true,
             {what, refusalText(Refusal::undelivered)});
        JsonRecord::Writer out;
        out.add("ok", false)
            .add("why", refusalRaw(Refusal::undelivered))
            .add("message", refusalText(Refusal::undelivered));
        if (app) out.add("app", *app);
        return {403, out.toJson()};
    };
}

AutoDesk::Reply AutoDesk::perform(const QJsonObject& body) {
    const QJsonValue who = body.value("cursor");
    const auto found = who.isString() ? role(who.toString()) : std::nullopt;
    if (!found) return {404, failure("unknownCursor", QStringLiteral("없는 커서"))};
    const AutoRole role = *found;
    const QString t = body.value("t").isString() ? body.value("t").toString() : QString();

    const CursorHub::Cursor c = cursor(role);

    auto refused = [&](Refusal r, const QString& what) -> Reply {
        note(role.name, QStringLiteral("{0} 거절 · {1}"), true, {what, refusalText(r)});
        return {403, failure(refusalRaw(r), refusalText(r))};
    };
    auto done = [&](const QString& text, const QStringList& args,
                    const JsonRecord::Writer& reply) -> Reply {
        note(role.name, text, false, args);
        return {200, reply.toJson()};
    };

    if (t == "to") {
        if (paused) return refused(Refusal::paused, QStringLiteral("이동"));
        // The overlay and the hover follow once the agent has its answer; the position is
        // the cursor's at once, so the next request sees it.
        c->moveSoon({number(body.value("x")), number(body.value("y"))});
        c->lastUsed = uptime();
        const auto w = freshWindow(c->pos());
        JsonRecord::Writer reply = position(*c);
        reply.add("app", appOf(w)).add("title", titleOf(w));
        return done(QStringLiteral("이동 {0}"), {appOf(w)}, reply);
    }
    if (t == "peek") {
        const std::optional<Target> below = freshWindow(c->pos());
        JsonRecord::Writer reply = position(*c);
        reply.add("app", appOf(below))
            .add("title", titleOf(below))
            .add("target", appOf(c->target()));
        return {200, reply.toJson()};
    }
    if (t == "click") {
        const std::optional<Target> below = freshWindow(c->pos());
        if (const auto r = check(role, *c, below, Refusal::noClick, &Injector::lastWindowList()))
            return refused(*r, QStringLiteral("클릭"));
        const int n = count(body.value("n"), 3);
        const QJsonValue b = body.value("b");
        const MouseButton button =
            b.isDouble() && b.toDouble() == 1 ? MouseButton::right : MouseButton::left;
        // The press goes to the window that was just checked, found in the same look.
        const bool delivered = c->press(button, n, 0, below ? &*below : nullptr);
        c->release(button);
        // Only a click that reached something answers success.
        if (below && !delivered) return refused(Refusal::undelivered, QStringLiteral("클릭"));
        JsonRecord::Writer reply = position(*c);
        reply.add("app", appOf(below));
        Reply r = done(QStringLiteral("클릭 {0}"), {appOf(below)}, reply);
        if (!below) return r;
        // A press the window was never seen taking in was no click: its entry and its reply
        // say so instead.
        r.lost = lostReply(role.name, QStringLiteral("클릭"));
        return r;
    }
    if (t == "scroll") {
        const std::optional<Target> below = freshWindow(c->pos());
        if (const auto r = check(role, *c, below, Refusal::noScroll, &Injector::lastWindowList()))
            return refused(*r, QStringLiteral("스크롤"));
        const bool delivered = c->scroll(small(body.value("dx")), small(body.value("dy")));
        // As with a click: only a scroll that reached something answers success.
        if (below && !delivered) return refused(Refusal::undelivered, QStringLiteral("스크롤"));
        JsonRecord::Writer reply = position(*c);
        reply.add("app", appOf(below));
        return done(QStringLiteral("스크롤 {0}"), {appOf(below)}, reply);
    }
    if (t == "text") {
        const QJsonValue s = body.value("s");
        const int n = s.isString() ? characters(s.toString(), kMaxTextCharacters) : 0;
        if (n < 1 || n > kMaxTextCharacters)
            return {400, failure("badText", QStringLiteral("글자는 1~2000자"))};
        const std::optional<Target> target = c->target();
        if (const auto r = check(role, *c, target, Refusal::noType))
            return refused(*r, QStringLiteral("입력"));
        typing_.push(TypeQueue::Text{s.toString()}, *target, c->id());
        c->lastUsed = uptime();
        Reply r =
            done(QStringLiteral("입력 {0}자 {1}"), {QString::number(n), target->app}, position(*c));
        // A text cut short on its way (its window fell behind and stayed there) did not
        // arrive: as with a click, its entry and its reply say so, and name the window.
        r.lost = lostReply(role.name, QStringLiteral("입력"), target->app);
        return r;
    }
    if (t == "key") {
        const QJsonValue k = body.value("k");
        if (!k.isString() || !KeyCodes::named().contains(k.toString()))
            return {400, failure("badKey", QStringLiteral("모르는 키"))};
        const std::optional<Target> target = c->target();
        if (const auto r = check(role, *c, target, Refusal::noType))
            return refused(*r, QStringLiteral("키"));
        const int n = count(body.value("n"), kMaxKeyRepeat);
        const QString key = k.toString();
        if (key == "backspace") {
            typing_.push(TypeQueue::Backspace{n}, *target, c->id());
        } else {
            // Each press is its own entry; one that finds the queue full is dropped and
            // logged by the queue.
            for (int i = 0; i < n; ++i)
                typing_.push(TypeQueue::Key{key, false}, *target, c->id());
        }
        c->lastUsed = uptime();
        return done(QStringLiteral("키 {0} {1}"), {key, target->app}, position(*c));
    }
    if (t == "shortcut") {
        const QJsonValue k = body.value("k");
        if (!k.isString() || !kShortcutLetters.contains(k.toString()))
            return {400, failure("badKey", QStringLiteral("c·v·x·z·a 만"))};
        const std::optional<Target> target = c->target();
        if (const auto r = check(role, *c, target, Refusal::noType))
            return refused(*r, QStringLiteral("단축키"));
        typing_.push(TypeQueue::Shortcut{k.toString(), false}, *target, c->id());
        return done(QStringLiteral("단축키 {0} {1}"), {k.toString(), target->app}, position(*c));
    }
    return {400, failure("badAction", QStringLiteral("모르는 동작"))};
}

QByteArray AutoDesk::list() const {
    std::vector<QByteArray> entries;
    for (const AutoRole& r : roles_) {
        const CursorHub::Cursor c = hub_.find(r.id);
        JsonRecord::Writer e;
        e.add("id", r.id)
            .add("name", r.name)
            .add("rank", AutoRole::rankRaw(r.rank))
            .add("click", r.canClick)
            .add("type", r.canType)
            .add("scroll", r.canScroll)
            .add("apps", QJsonArray::fromStringList(r.apps))
            .add("display", r.display.value_or(QString()))
            .add("x", c ? c->pos().x : 0.0)
            .add("y", c ? c->pos().y : 0.0)
            .add("target", c ? appOf(c->target()) : QString());
        entries.push_back(e.toJson());
    }
    return JsonRecord::arrayText(entries);
}

} // namespace lark
