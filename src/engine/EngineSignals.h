#pragma once
#include <QObject>

namespace lark {

// Engine-wide notifications that any part of the program may observe. Emitted on the main
// thread, delivered directly to receivers on the main thread.
class EngineSignals : public QObject {
    Q_OBJECT
public:
    // The name the notification carries for observers outside Qt (and in the log).
    static constexpr const char* kTargetChanged = "team.quenrol.larkspindle.targetChanged";

    static EngineSignals& shared();

signals:
    // A cursor's target window became another window (or none, or one from none).
    void targetChanged();

private:
    EngineSignals() = default;
};

} // namespace lark
