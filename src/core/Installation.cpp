#include "core/Installation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/Updater.h"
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
    if (!Updater::installedVersion(executableFolder).isEmpty()) return InstallKind::folder;
    if (QFileInfo(executableFolder).fileName() != QLatin1String("bin"))
        return InstallKind::notInstalled;
    const QJsonObject info = infoOf(AppResources::inPrefixOf(executableFolder));
    if (!info.value(QStringLiteral("version")).isString()) return InstallKind::notInstalled;
    return info.value(QStringLiteral("LKPackaged")) == QJsonValue(true) ? InstallKind::package
                                                                        : InstallKind::system;
}

InstallKind Installation::current() {
    static const InstallKind kind = kindOf(QCoreApplication::applicationDirPath());
    return kind;
}

} // namespace lark
