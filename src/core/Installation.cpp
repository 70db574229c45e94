#include "core/Installation.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/AppResources.h"

namespace lark {

namespace {

constexpr qint64 kMaxInfoBytes = 65536;

QJsonObject infoOf(const QString& bundle) {
    QFile file(bundle + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.read(kMaxInfoBytes)).object();
}

} // namespace

InstallKind Installation::kindOf(const QString& executableFolder) {
    // A build tree has its bundle beside the executable too; it is never an install.
    if (QFileInfo::exists(executableFolder + QStringLiteral("/CMakeCache.txt")))
        return InstallKind::notInstalled;
    if (!folderVersion(executableFolder).isEmpty()) return InstallKind::folder;
    if (QFileInfo(executableFolder).fileName() != QLatin1String("bin"))
        return InstallKind::notInstalled;
    const QJsonObject info = infoOf(AppResources::inPrefixOf(executableFolder));
    if (!info.value(QStringLiteral("version")).isString()) return InstallKind::notInstalled;
    return info.value(QStringLiteral("LKPackaged")) == QJsonValue(true) ? InstallKind::package
                                                                        : InstallKind::system;
}

QString Installation::folderVersion(const QString& folder) {
    const QByteArray exe =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kExecutable));
    struct stat st {};
    if (::lstat(exe.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return {};
    const QString bundle = folder + QLatin1Char('/') + QLatin1String(LARK_BUNDLE_NAME);
    const QByteArray bundleName = QFile::encodeName(bundle);
    if (::lstat(bundleName.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    QFile info(bundle + QStringLiteral("/Info.json"));
    if (!info.open(QIODevice::ReadOnly)) return {};
    const QJsonValue version =
        QJsonDocument::fromJson(info.read(65536)).object().value(QStringLiteral("version"));
    return version.isString() ? version.toString() : QString();
}

InstallKind Installation::current() {
    static const InstallKind kind = kindOf(QCoreApplication::applicationDirPath());
    return kind;
}

} // namespace lark
