#include "core/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/DesktopEntry.h"
#include "engine/Log.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace lark {

namespace {

constexpr int kEntryMode = 0600;
// An entry is a few lines; anything larger is not ours.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

QString autostartDir() {
    return platform::paths().configHome() + QStringLiteral("/autostart");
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
                         desktopentry::value(desktopentry::execArgument(executable)) +
                         // A program removed since (an uninstalled package) leaves its
                         // entry in the user's folder: the desktop then skips it.
                         QStringLiteral("\nTryExec=") + desktopentry::value(executable) +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

LoginItem::Status LoginItem::status() {
    const auto entry = platform::readRegularFile(entryPath(), kMaxEntryBytes);
    if (!entry) return Status::notRegistered;
    // Desktops switch an entry off by hiding it rather than deleting it: the user's choice,
    // which a start of the program must not undo.
    for (const QByteArray& line : entry->split('\n')) {
        const QByteArray l = line.trimmed();
        if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false")
            return Status::requiresApproval;
    }
    return Status::enabled;
}

bool LoginItem::set(bool enabled) {
    const QString path = entryPath();
    if (status() == Status::requiresApproval) {
        if (enabled)
            return fail(QStringLiteral("데스크톱 시작 설정에서 사용자가 꺼 둠, 그대로 둠: ") +
                        path);
        log(QStringLiteral("로그인 시동 항목 해제 상태=") + statusNumber(Status::requiresApproval));
        return true;
    }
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
