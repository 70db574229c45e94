#pragma once
#include <QString>

namespace lark {
class AppStore;
}

namespace lark::ui {

// The version as every screen shows it: the build's one version, " · " and "시험판" in the
// interface language.
QString versionText();

// The store announces new preferences before it writes the interface language they hold, so
// a view that refills on that announcement writes the language first (the same value the
// store writes a moment later; nothing when it is already there).
void syncLanguage(const AppStore& store);

// True for a character of the Korean script (syllables, jamo, compatibility jamo).
bool isHangul(QChar c);
bool containsHangul(const QString& text);

// `text` for a wrapping label that must not break a path ("/dev/input") inside it: a line may
// break after a slash, a hyphen or a dot, so a word joiner follows each of them in a word that
// starts with a slash. Only for text that is read, never for text a user may select and copy.
QString keepPathsWhole(const QString& text);

} // namespace lark::ui
