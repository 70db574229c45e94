#include "ui/EngineAccess.h"

#include <memory>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "core/AppDelegate.h"
#include "core/Installation.h"
#include "core/Updater.h"
#include "engine/InputTap.h"

namespace lark::ui {
namespace {

class DefaultAccess : public EngineAccess {
public:
    std::optional<QString> loginItemUnavailable() const override {
        if (Installation::current() != InstallKind::notInstalled) return std::nullopt;
        return QStringLiteral("설치되지 않은 실행 파일(빌드 폴더)이라 자동 시작 항목을 등록할 수 "
                              "없어요. 설치한 프로그램에서 켜 주세요.");
    }

    // exit(), not quit(): quit() first asks every window to close, and the main window only
    // hides, which would cancel it.
    void quit() override { QCoreApplication::exit(0); }

    void checkForUpdates(std::function<void(const QString&)> done) override {
        Updater& updater = Updater::shared();
        updater.check(true, true);
        if (!updater.busy()) {
            done(updater.status());
            return;
        }
        // The updater says its status before it stops being busy, so look again once the
        // change has run its course.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            &updater, &Updater::statusChanged, &updater, [connection, done, &updater] {
                QTimer::singleShot(0, &updater, [connection, done, &updater] {
                    if (updater.busy() || !*connection) return;
                    QObject::disconnect(*connection);
                    *connection = {};
                    done(updater.status());
                });
            });
    }

    std::vector<uint16_t> hotKeysTakenByDesktop() const override {
        AppDelegate* delegate = AppDelegate::shared();
        return delegate ? delegate->tap().hotKeysTakenByDesktop() : std::vector<uint16_t>{};
    }
};

} // namespace

EngineAccess& defaultEngineAccess() {
    static DefaultAccess access;
    return access;
}

} // namespace lark::ui
