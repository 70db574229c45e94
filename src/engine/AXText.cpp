#include "engine/AXText.h"

#include <algorithm>

#include <QTextBoundaryFinder>

#include "engine/AXClick.h"
#include "platform/Sleeper.h"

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

} // namespace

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

AXText::Edit AXText::insert(const QString& text, int32_t pid) {
    const auto e = focused(pid);
    if (!e) return Edit::failed;
    const std::optional<QString> old = valueOf(*e);

    // Chromium reports success for a selected-text write and drops it.
    if (AXClick::isChromium(pid)) {
        const auto range = rangeOf(*e);
        if (!old || !range) return Edit::failed;
        return replace(*e, *old, *range, text);
    }

    auto& ax = platform::accessibility();
    bool written = false;
    if (settable(*e, kSelectedText) && ax.setAttribute(*e, kSelectedText, text)) {
        if (!old) return Edit::applied;
        if (differs(valueOf(*e), *old)) return Edit::applied;
        if (text.isEmpty()) {
            const auto range = rangeOf(*e);
            if (range && range->length == 0) return Edit::applied; // nothing had to change
        }
        if (changesSoon(*e, *old)) return Edit::applied;
        written = true; // accepted and not shown: some applications ignore this write
    }
    if (!old) return Edit::failed;
    const auto range = rangeOf(*e);
    const Edit rewritten = range ? replace(*e, *old, *range, text) : Edit::failed;
    return rewritten == Edit::failed && written ? Edit::unconfirmed : rewritten;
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
    bool written = false;
    bool selected = false;
    if (!AXClick::isChromium(pid) && settable(*e, kSelectedText) && settable(*e, kSelectedRange) &&
        (selected = ax.setAttribute(*e, kSelectedRange, doomed)) &&
        ax.setAttribute(*e, kSelectedText, QString())) {
        if (differs(valueOf(*e), *old)) return Edit::applied;
        if (changesSoon(*e, *old)) return Edit::applied;
        written = true;
    }
    const Edit rewritten = replace(*e, *old, doomed, QString());
    if (rewritten == Edit::failed && written) return Edit::unconfirmed;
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
