#pragma once
#include <optional>

#include <QByteArray>
#include <QHash>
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

// The keys of one group ("Desktop Entry") of a desktop entry's text, with their values
// unescaped. Blanks around '=' are allowed, as the format says; comments, other groups and
// lines without '=' are skipped; a key given twice keeps its last value, as GLib reads it.
QHash<QString, QString> group(const QByteArray& text, const QString& name);

// The first argument of an Exec value (already unescaped as a string): the program. Nothing
// when the value is empty or its quoting is not closed.
std::optional<QString> program(const QString& exec);

} // namespace lark::desktopentry
