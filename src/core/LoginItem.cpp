#include "core/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

namespace {

// Whether the desktop finds the program an entry starts: TryExec when the entry has one (the
// desktop skips the entry without it), else the first word of Exec.
bool programIsThere(const QHash<QString, QString>& keys) {
    std::optional<QString> program = keys.value(QStringLiteral("TryExec"));
    if (program->isEmpty()) program = desktopentry::program(keys.value(QStringLiteral("Exec")));
    if (!program || program->isEmpty()) return false;
    if (!QFileInfo(*program).isAbsolute())
        return !QStandardPaths::findExecutable(*program).isEmpty();
    const QFileInfo file(*program);
    return file.isFile() && file.isExecutable();
}

} // namespace

std::optional<QString> LoginItem::unavailableFor(InstallKind kind) {
    if (kind != InstallKind::notInstalled) return std::nullopt;
    return QStringLiteral("설치되지 않은 실행 파일(빌드 폴더)이라 자동 시작 항목을 등록할 수 "
                          "없어요. 설치한 프로그램에서 켜 주세요.");
}

LoginItem::Status LoginItem::status() {
    const auto entry = platform::readRegularFile(entryPath(), kMaxEntryBytes);
    if (!entry) return Status::notRegistered;
    const QHash<QString, QString> keys =
        desktopentry::group(*entry, QStringLiteral("Desktop Entry"));
    // Desktops switch an entry off by hiding it rather than deleting it: the user's choice,
    // which a start of the program must not undo.
    if (keys.value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return Status::requiresApproval;
    return programIsThere(keys) ? Status::enabled : Status::notFound;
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
