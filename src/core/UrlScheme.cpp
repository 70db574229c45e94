#include "core/UrlScheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include "core/DesktopEntry.h"
#include "engine/Log.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace lark {

namespace {

constexpr int kFileMode = 0600;
// A mimeapps.list larger than this is not ours to rewrite.
constexpr qint64 kMaxMimeAppsBytes = 1 << 20;
constexpr char kDefaultGroup[] = "[Default Applications]";

bool fail(const QString& error) {
    log(QStringLiteral("주소 처리기 등록 실패 ") + error);
    return false;
}

// The file's bytes, an empty text when it does not exist, nothing when it cannot be read.
std::optional<QByteArray> readSmall(const QString& path) {
    QString why;
    auto bytes = platform::readRegularFile(path, kMaxMimeAppsBytes, &why);
    if (!bytes && why.isEmpty()) return QByteArray();
    return bytes;
}

} // namespace

QString UrlScheme::entryPath() {
    return platform::paths().dataHome() + QStringLiteral("/applications/") +
           QLatin1String(kDesktopId);
}

QString UrlScheme::mimeAppsPath() {
    return platform::paths().configHome() + QStringLiteral("/mimeapps.list");
}

QByteArray UrlScheme::entryText(const QString& executable, const QString& icon) {
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Larkspindle\n"
                                        "Exec=") +
                         desktopentry::value(desktopentry::execArgumentBareWhenPlain(executable)) +
                         QStringLiteral(" %u\n"
                                        "Icon=") +
                         desktopentry::value(icon) +
                         QStringLiteral("\n"
                                        "Terminal=false\n"
                                        "Categories=Utility;Accessibility;\n"
                                        "MimeType=") +
                         QLatin1String(kMimeType) + QStringLiteral(";\n");
    return text.toUtf8();
}

QByteArray UrlScheme::withDefaultHandler(const QByteArray& mimeApps) {
    const QByteArray key = QByteArray(kMimeType) + '=';
    QList<QByteArray> lines = mimeApps.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    qsizetype group = -1;
    bool inGroup = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray l = lines[i].trimmed();
        if (l.startsWith('[')) {
            inGroup = l == kDefaultGroup;
            if (inGroup && group < 0) group = i;
            continue;
        }
        if (inGroup && l.startsWith(key)) return mimeApps; // the user's choice stands
    }
    const QByteArray line = key + kDesktopId + ';';
    if (group >= 0) {
        lines.insert(group + 1, line);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QByteArray();
        lines << QByteArray(kDefaultGroup) << line;
    }
    return lines.join('\n') + '\n';
}

bool UrlScheme::registerHandler(const QString& executable, const QString& icon) {
    const QString entry = entryPath();
    const QByteArray text = entryText(executable, icon);
    const std::optional<QByteArray> current = readSmall(entry);
    if (!current || *current != text) {
        if (!QDir().mkpath(QFileInfo(entry).path()))
            return fail(QStringLiteral("cannot create ") + QFileInfo(entry).path());
        if (!platform::writeFileAtomically(entry, text, kFileMode))
            return fail(QStringLiteral("cannot write ") + entry);
    }
    // A list kept elsewhere behind a link (a dotfiles folder) is written where it lives.
    QString list = mimeAppsPath();
    if (QFileInfo(list).isSymLink() && !QFileInfo(list).canonicalFilePath().isEmpty())
        list = QFileInfo(list).canonicalFilePath();
    const std::optional<QByteArray> apps = readSmall(list);
    if (!apps) return fail(QStringLiteral("cannot read ") + list);
    const QByteArray updated = withDefaultHandler(*apps);
    if (updated != *apps) {
        if (!QDir().mkpath(QFileInfo(list).path()))
            return fail(QStringLiteral("cannot create ") + QFileInfo(list).path());
        if (!platform::writeFileAtomically(list, updated, kFileMode))
            return fail(QStringLiteral("cannot write ") + list);
    }
    return true;
}

} // namespace lark
