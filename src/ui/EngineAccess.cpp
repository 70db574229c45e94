#include "ui/EngineAccess.h"

#include <memory>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "core/AppDelegate.h"
#include "core/Updater.h"
#include "engine/InputTap.h"

namespace lark::ui {
namespace {

class DefaultAccess : public EngineAccess {
public:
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
