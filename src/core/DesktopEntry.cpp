#include "core/DesktopEntry.h"

#include <QRegularExpression>

namespace lark::desktopentry {

QString execArgument(const QString& arg) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        if (c == u'%') quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return quoted;
}

QString execArgumentBareWhenPlain(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%=");
    for (const QChar c : arg)
        if (reserved.contains(c) || c.unicode() < 0x20) return execArgument(arg);
    return arg.isEmpty() ? execArgument(arg) : arg;
}

QString value(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

namespace {

QString unescaped(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else if (next == u'\\')
            out += u'\\';
        else
            out += QStringView(text).mid(i - 1, 2);
    }
    return out;
}

} // namespace

QHash<QString, QString> group(const QByteArray& text, const QString& name) {
    QHash<QString, QString> out;
    const QString header = QStringLiteral("[") + name + QStringLiteral("]");
    bool inside = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inside = line == header;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inside || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        out.insert(key, unescaped(line.mid(equals + 1).trimmed()));
    }
    return out;
}

// Field codes aside, "%%" stands for one '%' anywhere in the value.
std::optional<QString> program(const QString& exec) {
    const QString text = exec.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (!text.startsWith(u'"')) {
        const qsizetype blank = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
        return QString(blank < 0 ? text : text.left(blank))
            .replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    // Inside quotes a backslash keeps the next character.
    QString out;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') return out.replace(QStringLiteral("%%"), QStringLiteral("%"));
        if (c == u'\\' && i + 1 < text.size()) {
            out += text[++i];
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

} // namespace lark::desktopentry
