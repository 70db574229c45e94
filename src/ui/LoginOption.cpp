#include "ui/LoginOption.h"

#include <cstdio>

#include <QCoreApplication>

#include "core/Installation.h"
#include "core/LoginItem.h"
#include "engine/AppText.h"
#include "engine/Log.h"
#include "platform/host/HostBackend.h"
#include "platform/Installed.h"
#include "platform/Paths.h"

namespace lark::ui {

std::optional<bool> loginOptionValue(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--login"));
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments[at + 1] == QStringLiteral("on");
}

QString loginStatusWord(int status) {
    switch (status) {
    case 0:
        return QStringLiteral("등록 안 됨");
    case 1:
        return QStringLiteral("켜짐");
    case 2:
        return QStringLiteral("사용자가 데스크톱 시작 설정에서 꺼 둠");
    case 3:
        return QStringLiteral("시동 항목의 프로그램이 없음");
    default:
        return QString::number(status);
    }
}

std::optional<int> handleLoginOption(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto on = loginOptionValue(arguments);
    if (!on) return std::nullopt;
    // A core application only: the login item needs the program's path, not a display.
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        app.emplace(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Larkspindle"));
    }
    std::optional<host::HostBackend> backend;
    if (!platform::Installed<platform::Paths>::peek()) backend.emplace();
    // The same rule as the settings' switch: a copy that may not register changes nothing.
    const std::optional<QString> refused = LoginItem::unavailableFor(Installation::current());
    if (refused) {
        const QString why = AppText::localized(*refused) + QLatin1Char('\n');
        std::fputs(why.toLocal8Bit().constData(), stderr);
        log(QStringLiteral("로그인 시동 항목: 설치된 프로그램이 아니라 바꾸지 않음"));
    }
    const bool ok = !refused && LoginItem::set(*on);
    const QString line = QStringLiteral("로그인 시동 항목: ") +
                         loginStatusWord(static_cast<int>(LoginItem::status())) + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    logFlush();
    return ok ? 0 : 1;
}

} // namespace lark::ui
