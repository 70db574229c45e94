#pragma once
#include <QString>

namespace lark::desktopentry {

// One argument of a desktop entry's Exec key: always double-quoted, with the characters that
// keep a meaning inside quotes escaped, and '%' doubled so it is not taken for a field code.
QString execArgument(const QString& arg);

// The same, left bare when nothing in it needs quoting: simple launchers (xdg-open without a
// desktop) split the Exec key at blanks and do not take quotes away.
QString execArgumentBareWhenPlain(const QString& arg);

// The escapes of a desktop-entry string value, applied on top of the Exec quoting.
QString value(const QString& text);

} // namespace lark::desktopentry
