#include "ui/EngineAccess.h"

#include <memory>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "core/AppDelegate.h"
#include "core/Installation.h"
#include "core/LoginItem.h"
#include "core/Updater.h"
#include "engine/tap/InputTap.h"

namespace lark::ui {
namespace {

class DefaultAccess : public EngineAccess {
public:
    std::optional<QString> loginItemUnavailable() const override {
        return LoginItem::unavailableFor(Installation::current());
    }

    bool loginItemOn() const override { return LoginItem::status() == LoginItem::Status::enabled; }

    std::optional<QString> setLoginItem(bool on) override {
        if (auto why = loginItemUnavailable()) return why;
        if (on && LoginItem::status() == LoginItem::Status::requiresApproval)
            return QStringLiteral("데스크톱의 시작 프로그램 설정에서 꺼 둔 항목이에요. 그곳에서 "
                                  "켜 주세요.");
        if (!LoginItem::set(on)) return QStringLiteral("자동 시작 항목을 바꾸지 못했어요.");
        return std::nullopt;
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
