#include "core/Preferences.h"

#include <cmath>

#include "core/Records.h"
#include "engine/JsonRecord.h"

namespace lark {

std::optional<QByteArray> Preferences::toJson() const {
    for (double d : {inactiveOpacity, hideAfter, bubbleSeconds, trackpadSpeed, mouseSpeed,
                     aiPromptSecondsRaw.value_or(0.0)}) {
        if (!std::isfinite(d)) return std::nullopt;
    }
    JsonRecord::Writer out;
    out.add("launchAtLogin", launchAtLogin)
        .add("cursorSize", cursorSize)
        .add("inactiveOpacity", inactiveOpacity)
        .add("hideAfter", hideAfter)
        .add("clickRipple", clickRipple)
        .add("hideFromCapture", hideFromCapture)
        .add("autoSummon", autoSummon)
        .add("observeAI", observeAI)
        .add("requireConfirmation", requireConfirmation)
        .add("bubbleSeconds", bubbleSeconds)
        .add("chatSound", chatSound)
        .add("keepDays", keepDays)
        .add("trackpadSpeed", trackpadSpeed)
        .add("mouseSpeed", mouseSpeed)
        .add("keyboardStep", keyboardStep)
        .add("theme", theme)
        .add("aiPolicy", aiPolicy)
        .add("humanWindow", humanWindow)
        .add("language", language);
    if (aiCursorPolicyRaw) out.add("aiCursorPolicyRaw", *aiCursorPolicyRaw);
    if (autoRolesRaw) out.addRaw("autoRolesRaw", AutoRole::listToJson(*autoRolesRaw));
    if (autoUpdateRaw) out.add("autoUpdateRaw", *autoUpdateRaw);
    if (aiPromptSecondsRaw) out.add("aiPromptSecondsRaw", *aiPromptSecondsRaw);
    if (summonOnAIAllowRaw) out.add("summonOnAIAllowRaw", *summonOnAIAllowRaw);
    if (alwaysOwnCursorRaw) out.add("alwaysOwnCursorRaw", *alwaysOwnCursorRaw);
    return out.toJson();
}

std::optional<Preferences> Preferences::fromJson(const QJsonObject& object, QString* failedKey) {
    JsonRecord::Reader in(object);
    Preferences p;
    p.launchAtLogin = in.boolean("launchAtLogin");
    p.cursorSize = in.integer("cursorSize");
    p.inactiveOpacity = in.number("inactiveOpacity");
    p.hideAfter = in.number("hideAfter");
    p.clickRipple = in.boolean("clickRipple");
    p.hideFromCapture = in.boolean("hideFromCapture");
    p.autoSummon = in.boolean("autoSummon");
    p.observeAI = in.boolean("observeAI");
    p.requireConfirmation = in.boolean("requireConfirmation");
    p.bubbleSeconds = in.number("bubbleSeconds");
    p.chatSound = in.boolean("chatSound");
    p.keepDays = in.integer("keepDays");
    p.trackpadSpeed = in.number("trackpadSpeed");
    p.mouseSpeed = in.number("mouseSpeed");
    p.keyboardStep = in.integer("keyboardStep");
    p.theme = in.string("theme");
    p.aiPolicy = in.string("aiPolicy");
    p.humanWindow = in.string("humanWindow");
    p.language = in.string("language");
    p.aiCursorPolicyRaw = in.optionalString("aiCursorPolicyRaw");
    p.autoUpdateRaw = in.optionalBoolean("autoUpdateRaw");
    p.aiPromptSecondsRaw = in.optionalNumber("aiPromptSecondsRaw");
    p.summonOnAIAllowRaw = in.optionalBoolean("summonOnAIAllowRaw");
    p.alwaysOwnCursorRaw = in.optionalBoolean("alwaysOwnCursorRaw");
    if (!in.ok()) return recordFailed(in, failedKey);
    const QJsonValue roles = object.value(QLatin1String("autoRolesRaw"));
    if (!roles.isUndefined() && !roles.isNull()) {
        p.autoRolesRaw = AutoRole::listFromJson(roles);
        if (!p.autoRolesRaw) {
            if (failedKey) *failedKey = QStringLiteral("autoRolesRaw");
            return std::nullopt;
        }
    }
    return p;
}

} // namespace lark
