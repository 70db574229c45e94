#include "engine/EngineSettings.h"

#include "platform/Defaults.h"

namespace lark {

bool EngineSettings::hideFromCapture() {
    return platform::defaults().boolValue(QStringLiteral("hideFromCapture")).value_or(true);
}

bool EngineSettings::summonOnAllow() {
    return platform::defaults().boolValue(QStringLiteral("summonOnAllow")).value_or(true);
}

double EngineSettings::agentPromptSeconds() {
    return platform::defaults().doubleValue(QStringLiteral("agentPromptSeconds")).value_or(15.0);
}

} // namespace lark
