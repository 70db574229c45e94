#include "engine/EngineSignals.h"

namespace lark {

EngineSignals& EngineSignals::shared() {
    static EngineSignals* instance = new EngineSignals; // outlives every receiver
    return *instance;
}

} // namespace lark
