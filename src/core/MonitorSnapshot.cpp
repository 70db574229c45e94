#include "core/MonitorSnapshot.h"

#include <algorithm>
#include <cmath>

#include "core/AppDelegate.h"
#include "engine/AppText.h"
#include "engine/cursors/CursorHub.h"
#include "engine/delivery/Injector.h"
#include "platform/Clock.h"
#include "platform/DisplayModes.h"
#include "platform/Pointer.h"
#include "platform/ScreenCapture.h"
#include "remote/AutoDesk.h"

namespace lark {

namespace {

using Snap = MonitorSnapshot;

QString wholeNumber(double v) {
    if (!std::isfinite(v)) return QStringLiteral("0");
    return QString::number(static_cast<long long>(std::trunc(v)));
}

class Builder {
public:
    explicit Builder(const MonitorFacts& f) : f_(f) {}

    // The label of the display holding the point: its entry among the options, else its own
    // name; empty when no display holds the point.
    QString label(Point p) const {
        for (const auto& d : f_.displays) {
            if (!d.display.bounds.contains(p)) continue;
            for (const auto& o : f_.options)
                if (o.uuid == d.display.uuid) return o.label;
            return d.display.name;
        }
        return {};
    }

    Snap::Win win(const Target& t) const {
        // Without the capture permission the system keeps titles to itself.
        return {t.app, f_.captureAllowed ? t.title : QString(), t.bounds,
                label({t.bounds.midX(), t.bounds.midY()})};
    }

    std::optional<Target> windowAt(Point p) const {
        return f_.windowAt ? f_.windowAt(p) : std::nullopt;
    }
    QString processName(int32_t pid) const {
        return f_.processName ? f_.processName(pid) : word(QStringLiteral("다른 프로그램"));
    }
    QString word(const QString& korean) const { return f_.word ? f_.word(korean) : korean; }

    Snap::Mine mine(const MonitorFacts::Cursor& c, int64_t skinID, bool active) const {
        Snap::Mine m;
        m.id = c.id;
        m.name = c.name;
        m.color = c.color;
        m.pos = c.pos;
        m.skinID = skinID;
        m.active = active;
        if (c.target) m.target = win(*c.target);
        return m;
    }

private:
    const MonitorFacts& f_;
};

QString ownerOf(const MonitorFacts& f) {
    const double humanAge = f.now - f.humanPointerAt;
    const bool humanRecent = humanAge < Snap::kRecentSeconds;
    const QString ai = QString::fromUtf8(Snap::kOwnerAI);
    const QString human = QString::fromUtf8(Snap::kOwnerHuman);
    const QString idle = QString::fromUtf8(Snap::kOwnerIdle);
    if (f.agentEvents.empty()) return humanRecent && !f.summoned ? human : idle;
    const double agentAt = f.agentEvents.back().at;
    const bool agentRecent = f.now - agentAt < Snap::kRecentSeconds;
    if (agentRecent) {
        if (!humanRecent || f.summoned) return ai;
        // Both at work: the later one holds the pointer, the person on a tie.
        return agentAt > f.humanPointerAt ? ai : human;
    }
    return humanRecent && !f.summoned ? human : idle;
}

QString gateWords(const MonitorFacts& f) {
    switch (f.policy) {
    case AgentGate::Policy::allow:
        return QStringLiteral("항상 허용");
    case AgentGate::Policy::block:
        return QStringLiteral("항상 막기");
    case AgentGate::Policy::ask:
        break;
    }
    return f.gatePending ? QStringLiteral("묻는 중") : QStringLiteral("물어보고 허락");
}

bool ordinaryWindow(const platform::WindowInfo& w) {
    if (!w.layer || *w.layer != 0) return false;
    if (!w.bounds) return false;
    if (!(w.bounds->width > 80 && w.bounds->height > 60)) return false;
    // A window all but see-through is no window the user sees; one that tells no alpha is.
    if (w.alpha && !std::isnan(*w.alpha) && !(*w.alpha > 0.05)) return false;
    return true;
}

} // namespace

MonitorSnapshot buildMonitorSnapshot(const MonitorFacts& f) {
    Snap s;
    const Builder b(f);

    for (size_t i = 0; i < f.displays.size(); ++i) {
        const auto& d = f.displays[i];
        Snap::Display out;
        out.id = d.display.uuid;
        out.rect = d.display.bounds;
        out.label = i < f.options.size() ? f.options[i].label : d.display.name;
        out.main = d.main;
        const Size px = d.pixels.value_or(d.display.bounds.size());
        out.pixels = wholeNumber(px.width) + QStringLiteral("×") + wholeNumber(px.height);
        s.displays.push_back(out);
    }

    s.realCursor = f.realCursor;
    s.summoned = f.summoned;

    if (!f.agentEvents.empty()) {
        const InputTap::AgentEvent& e = f.agentEvents.back();
        s.agentName = b.processName(e.pid);
        s.agentLast = b.word(e.kind);
        if (e.blocked) *s.agentLast += QStringLiteral(" · ") + b.word(QStringLiteral("막힘"));
        s.agentAt = e.at;
        if (const auto t = b.windowAt(e.point)) s.agentWindow = b.win(*t);
    }
    s.owner = ownerOf(f);
    s.gate = gateWords(f);

    for (size_t i = 0; i < f.locals.size(); ++i) {
        const auto& c = f.locals[i];
        s.mine.push_back(b.mine(c, c.skinID.value_or(1), static_cast<int>(i) == f.activeIndex));
    }

    s.autoPaused = f.autoPaused;
    for (const AutoRole& role : f.roles) {
        const auto it = f.cursors.find(role.id);
        if (it == f.cursors.end()) continue;
        s.autoRanks[role.id] = AutoRole::rankLabel(role.rank);
        s.autos.push_back(b.mine(it->second, role.skinID, false));
    }

    // Each source is cut to its newest lines before any text is built, so a long history
    // costs no more window look-ups than a short one.
    std::vector<Snap::Activity> lines;
    const size_t agentFrom =
        f.agentEvents.size() > Snap::kLogLines ? f.agentEvents.size() - Snap::kLogLines : 0;
    for (size_t i = agentFrom; i < f.agentEvents.size(); ++i) {
        const InputTap::AgentEvent& e = f.agentEvents[i];
        QString place;
        if (const auto t = b.windowAt(e.point)) {
            place = t->app;
            const QString title = f.captureAllowed ? t->title : QString();
            if (!title.isEmpty()) place += QStringLiteral(" · ") + title;
            place += QStringLiteral(" · ") + b.label(e.point);
        } else {
            place = b.label(e.point);
        }
        // Who and what apart, as the desk's lines have them: run together, a program's name
        // reads as part of the action ("Another program Scroll").
        lines.push_back({0, e.at,
                         b.processName(e.pid) + QStringLiteral(" · ") + b.word(e.kind) +
                             QStringLiteral(" — ") + place,
                         e.blocked});
    }
    const size_t deskFrom =
        f.deskEvents.size() > Snap::kLogLines ? f.deskEvents.size() - Snap::kLogLines : 0;
    for (size_t i = deskFrom; i < f.deskEvents.size(); ++i) {
        const AutoEvent& e = f.deskEvents[i];
        // Desk-wide events carry a fixed word where a role's name would stand.
        const QString who = e.cursor == QStringLiteral("전체") ? b.word(e.cursor) : e.cursor;
        lines.push_back({0, e.at, who + QStringLiteral(" · ") + e.shown([&b](const QString& k) {
                             return b.word(k);
                         }),
                         e.refused});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Snap::Activity& a, const Snap::Activity& c) { return a.at > c.at; });
    if (lines.size() > Snap::kLogLines) lines.resize(Snap::kLogLines);
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].id = static_cast<int>(i);
    s.log = std::move(lines);

    s.titlesHidden = !f.captureAllowed;

    if (f.windows) {
        for (const platform::WindowInfo& w : *f.windows) {
            if (!ordinaryWindow(w)) continue;
            const Rect r = *w.bounds;
            s.windows.push_back({w.ownerName.value_or(QString()),
                                 f.captureAllowed ? w.name.value_or(QString()) : QString(), r,
                                 b.label({r.midX(), r.midY()})});
        }
        std::reverse(s.windows.begin(), s.windows.end());
    }
    return s;
}

std::optional<MonitorFacts> readMonitorFacts() {
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate) return std::nullopt;
    MonitorFacts f;

    const auto* modes = platform::Installed<platform::DisplayModes>::peek();
    const std::optional<uint32_t> mainId = modes ? modes->mainDisplay() : std::nullopt;
    for (const Screens::Display& d : Screens::displays())
        f.displays.push_back(
            {d, mainId == d.id, modes ? modes->pixelSize(d.id) : std::optional<Size>()});
    f.options = EngineBridge::displayOptions();
    f.realCursor = platform::pointer().location();

    InputTap& tap = delegate->tap();
    f.summoned = tap.state().summoned;
    f.agentEvents = tap.agentEvents();
    const InputTap::HumanUse use = tap.humanUse();
    f.now = platform::clock().now();
    // The tap stamps the person's input on the uptime clock and other programs' on the wall
    // clock; both are compared on the wall clock.
    if (std::isfinite(use.pointerAt))
        f.humanPointerAt = f.now - (platform::clock().uptime() - use.pointerAt);

    f.policy = tap.gate().policy();
    if (f.policy == AgentGate::Policy::ask) f.gatePending = tap.gate().pendingRequest().has_value();

    CursorHub& hub = delegate->hub();
    auto cursorFacts = [](const VCursor& c) {
        return MonitorFacts::Cursor{c.id(), c.name, c.color, c.pos(), c.skinID(), c.target()};
    };
    for (const CursorHub::Cursor& c : hub.locals())
        f.locals.push_back(cursorFacts(*c));
    f.activeIndex = hub.activeIndex();

    AutoDesk& desk = delegate->desk();
    f.roles = desk.roles();
    for (const AutoRole& role : f.roles)
        if (const CursorHub::Cursor c = hub.find(role.id)) f.cursors[role.id] = cursorFacts(*c);
    f.autoPaused = desk.paused;
    f.deskEvents.assign(desk.events().begin(), desk.events().end());

    f.captureAllowed = platform::screenCaptureAllowed();
    f.windows = platform::windowList().onScreenWindows();
    f.windowAt = [](Point p) { return Injector::window(p); };
    f.processName = [](int32_t pid) { return AgentGate::displayName(pid); };
    f.word = [](const QString& korean) { return AppText::localized(korean); };
    return f;
}

MonitorSnapshot monitorSnapshot() {
    const auto facts = readMonitorFacts();
    return facts ? buildMonitorSnapshot(*facts) : MonitorSnapshot{};
}

} // namespace lark
