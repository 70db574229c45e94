#include "engine/delivery/AXClick.h"

#include <map>
#include <set>

#include <QDir>

#include "engine/Log.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

namespace lark {

using namespace platform::ax;

using platform::axAs;
using platform::AXElement;

namespace {

struct State {
    std::map<int32_t, bool> chromium;
    std::set<int32_t> enabled;
};

State& state() {
    static State s;
    return s;
}

bool isTextRole(const QString& role) {
    static const QStringList roles = {kTextFieldRole, kTextAreaRole, kComboBoxRole,
                                      kSearchFieldRole};
    return roles.contains(role);
}

// Containers offer the press action too, but pressing them does nothing useful and would
// swallow the click that mouse events would have delivered.
bool neverPressed(const QString& role) {
    static const QStringList roles = {kWebAreaRole, kGroupRole, kScrollAreaRole, kWindow,
                                      kApplicationRole};
    return roles.contains(role);
}

// The element under `p`, asked of an application element with the short time-out.
std::optional<AXElement> elementUnder(Point p, int32_t pid) {
    auto& ax = platform::accessibility();
    const AXElement app = ax.application(pid);
    ax.setMessagingTimeout(app, AXClick::kTimeout);
    return ax.elementAt(app, static_cast<float>(p.x), static_cast<float>(p.y));
}

QString roleOf(const AXElement& e) {
    return axAs<QString>(platform::accessibility().attribute(e, kRole)).value_or(QString());
}

std::optional<AXElement> parentOf(const AXElement& e) {
    return axAs<AXElement>(platform::accessibility().attribute(e, kParent));
}

bool focusElement(const AXElement& e) {
    auto& ax = platform::accessibility();
    const AXElement target = axAs<AXElement>(ax.attribute(e, kEditableAncestor)).value_or(e);
    return ax.setAttribute(target, kHasFocus, true);
}

bool hasRenderer(const QString& folder) {
    const QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& n : names)
        if (n.contains(QStringLiteral("(Renderer)"))) return true;
    return false;
}

bool bundleHoldsRenderer(const QString& bundle) {
    const QString frameworks = bundle + QStringLiteral("/Contents/Frameworks");
    if (hasRenderer(frameworks)) return true;
    const QStringList names =
        QDir(frameworks)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDir::Unsorted);
    for (const QString& n : names) {
        if (!n.endsWith(QStringLiteral(".framework"))) continue;
        if (hasRenderer(frameworks + QLatin1Char('/') + n +
                        QStringLiteral("/Versions/Current/Helpers")))
            return true;
    }
    return false;
}

} // namespace

bool AXClick::pressMenuItem(Point p, int32_t pid) {
    auto& ax = platform::accessibility();
    std::optional<AXElement> current = elementUnder(p, pid);
    if (!current) return false;
    // The item itself, or the label or image inside it, up to three levels down.
    for (int examined = 1;; ++examined) {
        if (roleOf(*current) == kMenuItemRole) {
            // A disabled item swallows the press, as it does for the real pointer.
            if (axAs<bool>(ax.attribute(*current, kEnabled)) == false) return true;
            return ax.performAction(*current, kPress);
        }
        if (examined == 4) return false;
        current = parentOf(*current);
        if (!current) return false;
    }
}

bool AXClick::isChromium(int32_t pid) {
    auto& cache = state().chromium;
    if (auto it = cache.find(pid); it != cache.end()) return it->second;
    // A backend that can tell from the process itself answers; otherwise the bundle does.
    std::optional<bool> answer = platform::workspace().chromiumFamily(pid);
    if (!answer) {
        const auto app = platform::workspace().application(pid);
        answer = app && !app->bundlePath.isEmpty() && bundleHoldsRenderer(app->bundlePath);
    }
    cache[pid] = *answer;
    return *answer;
}

void AXClick::prepare(int32_t pid) {
    if (!isChromium(pid)) return;
    if (!state().enabled.insert(pid).second) return;
    // Chromium builds its accessibility tree only when a screen reader asks for it.
    auto& ax = platform::accessibility();
    // Where the switch is refused (X11's Chromium builds its page tree only when started
    // with it), the log says so instead of claiming it is on.
    if (ax.setAttribute(ax.application(pid), kManualAccessibility, true))
        log(QStringLiteral("손쉬운 사용 트리 켬 pid=%1").arg(pid));
    else
        log(QStringLiteral("손쉬운 사용 트리를 켜지 못함 pid=%1").arg(pid));
}

bool AXClick::click(Point p, int32_t pid) {
    prepare(pid);
    auto& ax = platform::accessibility();
    std::optional<AXElement> current = elementUnder(p, pid);
    if (!current) return false;
    for (int examined = 1;; ++examined) {
        const QString role = roleOf(*current);
        if (isTextRole(role)) return focusElement(*current);
        // Text inside a content-editable region: the region takes the focus, not the text.
        if (role == kStaticTextRole && ax.attribute(*current, kEditableAncestor))
            return focusElement(*current);
        if (auto actions = ax.actionNames(*current);
            actions && actions->contains(kPress) && !neverPressed(role))
            return ax.performAction(*current, kPress);
        if (examined == 8) return false;
        std::optional<AXElement> parent = parentOf(*current);
        if (!parent) return false;
        // Above the web area lies the browser's own interface, not the page.
        if (roleOf(*parent) == kWebAreaRole) return false;
        current = parent;
    }
}

void AXClick::resetAll() {
    auto& ax = platform::accessibility();
    for (int32_t pid : state().enabled)
        ax.setAttribute(ax.application(pid), kManualAccessibility, false);
    state().enabled.clear();
}

void AXClick::resetForTesting() {
    state().chromium.clear();
    state().enabled.clear();
}

} // namespace lark
