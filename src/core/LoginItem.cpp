#include "core/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "engine/Log.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace lark {

namespace {

constexpr int kEntryMode = 0644;

QString autostartDir() {
    return platform::paths().configHome() + QStringLiteral("/autostart");
}

// One argument of the Exec key: always double-quoted, with the characters that keep a
// meaning inside quotes escaped, and '%' doubled so it is not taken for a field code.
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

// The escapes of a desktop-entry string value, applied on top of the Exec quoting.
QString entryValue(const QString& value) {
    QString out;
    for (const QChar c : value) {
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

QString statusNumber(LoginItem::Status s) {
    return QString::number(static_cast<int>(s));
}

bool fail(const QString& error) {
    log(QStringLiteral("로그인 시동 항목 바꾸기 실패 ") + error);
    return false;
}

} // namespace

QString LoginItem::entryPath() {
    return autostartDir() + QLatin1Char('/') + QLatin1String(kAgentName) +
           QStringLiteral(".desktop");
}

QByteArray LoginItem::entryText(const QString& executable) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Larkspindle\n"
                                        "Exec=") +
                         entryValue(execArgument(executable)) +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

LoginItem::Status LoginItem::status() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly)) return Status::notRegistered;
    // Desktops switch an entry off by hiding it rather than deleting it.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray l = line.trimmed();
        if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false")
            return Status::notRegistered;
    }
    return Status::enabled;
}

bool LoginItem::set(bool enabled) {
    const QString path = entryPath();
    if (enabled) {
        const QString executable = QCoreApplication::applicationFilePath();
        if (executable.isEmpty())
            return fail(QStringLiteral("the program's executable is unknown"));
        if (!QDir().mkpath(autostartDir()))
            return fail(QStringLiteral("cannot create ") + autostartDir());
        if (!platform::writeFileAtomically(path, entryText(executable), kEntryMode))
            return fail(QStringLiteral("cannot write ") + path);
    } else {
        QFile file(path);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            if (!file.remove()) return fail(file.errorString() + QStringLiteral(": ") + path);
        }
    }
    log(QStringLiteral("로그인 시동 항목 ") +
        (enabled ? QStringLiteral("등록") : QStringLiteral("해제")) + QStringLiteral(" 상태=") +
        statusNumber(status()));
    return true;
}

} // namespace lark
