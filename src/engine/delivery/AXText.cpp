#include "engine/delivery/AXText.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <QTextBoundaryFinder>

#include "engine/delivery/AXClick.h"
#include "platform/Processes.h"
#include "platform/Sleeper.h"
#include "platform/WindowList.h"

namespace lark {

using namespace platform::ax;

using platform::AXElement;
using platform::AXRange;

namespace {

std::optional<QString> stringOf(const AXElement& e, const QString& name) {
    return platform::axAs<QString>(platform::accessibility().attribute(e, name));
}

std::optional<QString> valueOf(const AXElement& e) {
    return stringOf(e, kValue);
}

std::optional<AXRange> rangeOf(const AXElement& e) {
    return platform::axAs<AXRange>(platform::accessibility().attribute(e, kSelectedRange));
}

bool settable(const AXElement& e, const QString& name) {
    return platform::accessibility().isSettable(e, name).value_or(false);
}

bool differs(const std::optional<QString>& now, const QString& old) {
    return !now || *now != old;
}

// An application may accept a write and show it only a little later. Waits (on top of the
// read already made) until the value differs from `old`, as long as a rewrite would wait
// for its own confirmation.
bool changesSoon(const AXElement& e, const QString& old) {
    for (int read = 1; read < AXText::kConfirmReads; ++read) {
        platform::sleeper().sleep(AXText::kConfirmInterval);
        if (differs(valueOf(e), old)) return true;
    }
    return false;
}

// A frame read through accessibility may be rounded differently from the window list's.
constexpr double kFrameSlack = 1.0;

const QString kTitle = QStringLiteral("AXTitle");

bool sameFrame(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= kFrameSlack && std::abs(a.y - b.y) <= kFrameSlack &&
           std::abs(a.width - b.width) <= kFrameSlack &&
           std::abs(a.height - b.height) <= kFrameSlack;
}

// Whether the accessibility window on `frame` is the target window and not another window of
// its application on the same frame (two maximised documents). The frame says so when no
// other window of the application has it; otherwise only the title can, and only when it
// is the target's and no twin's.
bool isTargetAmongTwins(const AXElement& window, const Rect& frame, const Target& target) {
    const auto windows = platform::windowList().onScreenWindows();
    if (!windows) return false;
    QString targetTitle = target.title;
    QStringList twins;
    for (const platform::WindowInfo& w : *windows) {
        if (!w.ownerPid || *w.ownerPid != target.pid || !w.number || !w.bounds) continue;
        if (!sameFrame(*w.bounds, frame)) continue;
        if (*w.number == target.wid)
            targetTitle = w.name.value_or(QString());
        else
            twins << w.name.value_or(QString());
    }
    if (twins.isEmpty()) return true;
    const auto title = stringOf(window, kTitle);
    return title && !title->isEmpty() && *title == targetTitle && !twins.contains(*title);
}

// Processes that accepted a selected-text write and never showed it, by pid with the start
// time that tells the process from a later one under the same pid. Waiting for such a write
// again on every step would block the main thread each time.
std::map<int32_t, std::optional<uint64_t>>& ignoringSelectedText() {
    static std::map<int32_t, std::optional<uint64_t>> processes;
    return processes;
}

bool ignoresSelectedText(int32_t pid) {
    auto& known = ignoringSelectedText();
    const auto it = known.find(pid);
    if (it == known.end()) return false;
    if (it->second == platform::processes().startTime(pid)) return true;
    known.erase(it); // another process took the pid
    return false;
}

void rememberIgnoresSelectedText(int32_t pid) {
    ignoringSelectedText()[pid] = platform::processes().startTime(pid);
}

bool within(const AXRange& range, const QString& text) {
    return range.location >= 0 && range.length >= 0 && range.location + range.length <= text.size();
}

// Puts the caret at `position` unless it is there already.
void placeCaret(const AXElement& e, int64_t position) {
    const AXRange caret{position, 0};
    if (rangeOf(e) != caret) platform::accessibility().setAttribute(e, kSelectedRange, caret);
}

} // namespace

void AXText::resetForTesting() {
    ignoringSelectedText().clear();
}

bool AXText::focusedIn(const Target& target) {
    const auto e = focused(target.pid);
    if (!e) return false;
    auto& ax = platform::accessibility();
    const auto window = platform::axAs<AXElement>(ax.attribute(*e, kWindow));
    if (!window) return false;
    const auto position = platform::axAs<Point>(ax.attribute(*window, kPosition));
    const auto size = platform::axAs<Size>(ax.attribute(*window, kSize));
    if (!position || !size) return false;
    const Rect frame{position->x, position->y, size->width, size->height};
    return sameFrame(frame, target.bounds) && isTargetAmongTwins(*window, frame, target);
}

std::optional<AXElement> AXText::focused(int32_t pid) {
    auto& ax = platform::accessibility();
    const AXElement app = ax.application(pid);
    ax.setMessagingTimeout(app, kTimeout);
    return platform::axAs<AXElement>(ax.attribute(app, kFocused));
}

int64_t AXText::stepCharacters(const QString& text, int64_t position, int n) {
    int64_t pos = std::clamp<int64_t>(position, 0, text.size());
    if (n == 0) return pos;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(static_cast<qsizetype>(pos));
    for (int i = 0; i < std::abs(n); ++i) {
        const qsizetype next = n > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (next < 0) break;
        pos = next;
    }
    return pos;
}

AXText::Edit AXText::replace(const AXElement& e, const QString& old, const AXRange& range,
                             const QString& text) {
    auto& ax = platform::accessibility();
    if (!ax.isSettable(e, kValue).value_or(false)) return Edit::failed;
    if (range.location < 0 || range.length < 0 || range.location + range.length > old.size())
        return Edit::failed;
    QString updated = old;
    updated.replace(range.location, range.length, text);
    if (!ax.setAttribute(e, kValue, updated)) return Edit::failed;

    bool confirmed = false;
    for (int read = 0; read < kConfirmReads; ++read) {
        if (read > 0) platform::sleeper().sleep(kConfirmInterval);
        if (valueOf(e) == updated) {
            confirmed = true;
            break;
        }
    }
    // The write was accepted: whatever the value shows, the edit must not be made again.
    // The caret stays where the application put it, since positions in a value we did not
    // see would be guesses.
    if (!confirmed) return Edit::unconfirmed;
    ax.setAttribute(e, kSelectedRange, AXRange{range.location + text.size(), 0});
    return Edit::applied;
}

AXText::Edit AXText::writeSelection(const AXElement& e, int32_t pid,
                                    const std::optional<QString>& old, const QString& text,
                                    bool changesNothing) {
    if (!platform::accessibility().setAttribute(e, kSelectedText, text)) return Edit::failed;
    if (!old) return Edit::applied; // nothing to compare with
    if (differs(valueOf(e), *old)) return Edit::applied;
    if (changesNothing) return Edit::applied;
    if (changesSoon(e, *old)) return Edit::applied;
    rememberIgnoresSelectedText(pid);
    return Edit::unconfirmed;
}

AXText::Edit AXText::insert(const QString& text, int32_t pid) {
    const auto e = focused(pid);
    if (!e) return Edit::failed;
    const std::optional<QString> old = valueOf(*e);
    // Read before anything is written: an applied write moves the caret past the new text,
    // and a rewrite spliced at that caret would type the text a second time.
    const std::optional<AXRange> range = rangeOf(*e);

    // Chromium reports success for a selected-text write and drops it.
    if (AXClick::isChromium(pid)) {
        if (!old || !range) return Edit::failed;
        return replace(*e, *old, *range, text);
    }

    // Typing over a selection that already holds the text (or nothing at a caret) leaves
    // the value as it was: an unchanged value is then the edit done, not a write ignored.
    const bool changesNothing =
        old && range && within(*range, *old) && old->mid(range->location, range->length) == text;
    if (!ignoresSelectedText(pid) && settable(*e, kSelectedText)) {
        if (writeSelection(*e, pid, old, text, changesNothing) == Edit::applied) {
            if (changesNothing) placeCaret(*e, range->location + text.size());
            return Edit::applied;
        }
    }
    // Accepted and not shown, or not writable: rewrite the value. When that cannot be done
    // either, nothing changed and the caller's key events are the only way left.
    if (!old || !range) return Edit::failed;
    return replace(*e, *old, *range, text);
}

AXText::Edit AXText::deleteBackward(int n, int32_t pid) {
    if (n < 1) return Edit::failed;
    const auto e = focused(pid);
    if (!e) return Edit::failed;
    const auto old = valueOf(*e);
    const auto sel = rangeOf(*e);
    if (!old || !sel) return Edit::failed;

    AXRange doomed = *sel;
    if (sel->length <= 0) {
        if (sel->location < 0 || sel->location > old->size()) return Edit::failed;
        // As many characters as Backspace presses would take: whole grapheme clusters, so
        // an emoji with its modifiers or a CR LF goes at once and no surrogate is split.
        const QString before = old->left(sel->location);
        if (before.isEmpty()) return Edit::applied;
        const int64_t start = stepCharacters(before, before.size(), -n);
        const int64_t width = before.size() - start;
        if (width == 0) return Edit::applied;
        doomed = AXRange{start, width};
    }

    auto& ax = platform::accessibility();
    bool selected = false;
    if (!AXClick::isChromium(pid) && !ignoresSelectedText(pid) && settable(*e, kSelectedText) &&
        settable(*e, kSelectedRange) && (selected = ax.setAttribute(*e, kSelectedRange, doomed)) &&
        writeSelection(*e, pid, old, QString(), false) == Edit::applied)
        return Edit::applied;
    const Edit rewritten = replace(*e, *old, doomed, QString());
    // The caller falls back to Backspace presses: with the characters still selected, the
    // first press would take them all and every further press one more.
    if (rewritten == Edit::failed && selected) ax.setAttribute(*e, kSelectedRange, *sel);
    return rewritten;
}

bool AXText::moveCaret(int n, bool extend, int32_t pid) {
    const auto e = focused(pid);
    if (!e || !settable(*e, kSelectedRange)) return false;
    const auto value = valueOf(*e);
    const auto sel = rangeOf(*e);
    if (!value || !sel) return false;
    const int64_t size = value->size();
    const int64_t loc = std::clamp<int64_t>(sel->location, 0, size);
    const int64_t len = std::clamp<int64_t>(sel->length, 0, size - loc);

    AXRange moved;
    if (extend)
        moved = {loc, std::max<int64_t>(stepCharacters(*value, loc + len, n) - loc, 0)};
    else if (len < 1)
        moved = {stepCharacters(*value, loc, n), 0};
    else
        moved = {n >= 0 ? loc + len : loc, 0};
    return platform::accessibility().setAttribute(*e, kSelectedRange, moved);
}

bool AXText::selectAll(int32_t pid) {
    const auto e = focused(pid);
    if (!e || !settable(*e, kSelectedRange)) return false;
    const auto value = valueOf(*e);
    if (!value) return false;
    return platform::accessibility().setAttribute(*e, kSelectedRange, AXRange{0, value->size()});
}

std::optional<QString> AXText::selectedText(int32_t pid) {
    const auto e = focused(pid);
    if (!e) return std::nullopt;
    return stringOf(*e, kSelectedText);
}

std::optional<QString> AXText::role(int32_t pid) {
    const auto e = focused(pid);
    if (!e) return std::nullopt;
    return stringOf(*e, kRole);
}

} // namespace lark
