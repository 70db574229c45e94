#pragma once
#include <optional>

#include <QString>
#include <QStringList>

namespace lark::ui {

// The command-line mode "--login on|…": the first "--login" with a word after it decides;
// the word "on" (exactly) registers the login item, any other word removes it. None when
// the mode does not apply (no "--login", or it is the last argument).
std::optional<bool> loginOptionValue(const QStringList& arguments);

// The word printed for a login-item status number.
QString loginStatusWord(int status);

// Runs the mode when the arguments ask for it, before any window or store exists and without
// a display: changes the login item, prints "로그인 시동 항목: <word>", waits for the log and
// returns the exit status (0 when the change succeeded, 1 when it failed or this copy may not
// change the autostart, a build tree, which says why on standard error). None: start the
// program normally. Call it first in main(), before the display check.
std::optional<int> handleLoginOption(int argc, char** argv);

} // namespace lark::ui
