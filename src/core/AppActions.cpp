#include "core/AppActions.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "engine/Log.h"
#include "platform/Files.h"

namespace lark {

UrlAction urlAction(const QString& text) {
    if (text.isEmpty()) return UrlAction::none;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return UrlAction::none;
    // Any other address may be handed to us (a desktop forwarding it, another program): only
    // our own scheme names an action.
    if (url.scheme().compare(QLatin1String("larkspindle"), Qt::CaseInsensitive) != 0)
        return UrlAction::unknown;
    // Compared exactly as written: QUrl would fold the host to lower case.
    QString host;
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start >= 0) {
        host = text.mid(start + 3);
        const qsizetype end = host.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
        if (end >= 0) host.truncate(end);
        host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0 && !host.endsWith(QLatin1Char(']'))) host.truncate(colon);
    }
    if (host == QLatin1String("summon")) return UrlAction::summon;
    if (host == QLatin1String("dismiss")) return UrlAction::dismiss;
    if (host == QLatin1String("toggle")) return UrlAction::toggle;
    return UrlAction::unknown;
}

QByteArray configTemplate() {
    return QByteArrayLiteral("{\n"
                             "  \"holdModifiers\": [\"control\", \"option\"],\n"
                             "  \"summonKey\": \"m\",\n"
                             "  \"keyboardModeKey\": \"k\",\n"
                             "  \"typingModeKey\": \"t\",\n"
                             "  \"addCursorKey\": \"n\",\n"
                             "  \"remotePort\": 58300,\n"
                             "  \"secondMouse\": true,\n"
                             "  \"trackpadSpeed\": 1.0,\n"
                             "  \"mouseSpeed\": 1.0,\n"
                             "  \"keyboardStep\": 8\n"
                             "}\n");
}

bool ensureConfigFile(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    if (platform::writeFileAtomically(path, configTemplate(), 0600)) return true;
    log(QStringLiteral("설정 파일을 쓰지 못함 path=%1").arg(path));
    return false;
}

} // namespace lark
