#pragma once
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "remote/AutoRole.h"

namespace lark {

// Every user preference with its default. The fields ending in "Raw" may be missing from a
// stored document; the rest of the program reads them through the accessors, which supply
// the default.
struct Preferences {
    bool launchAtLogin = true;
    qint64 cursorSize = 48;
    double inactiveOpacity = 0.45;
    double hideAfter = 2.0; // seconds before the overlay hides
    bool clickRipple = true;
    bool hideFromCapture = true;
    bool autoSummon = false;
    bool observeAI = true;
    bool requireConfirmation = true;
    double bubbleSeconds = 6.0;
    bool chatSound = false;
    qint64 keepDays = 30; // chat retention in calendar days
    double trackpadSpeed = 1.0;
    double mouseSpeed = 1.0;
    qint64 keyboardStep = 8;
    QString theme = QStringLiteral("시스템");            // "라이트", "다크", else the system's
    QString aiPolicy = QStringLiteral("금지 앱만 막기"); // "허용 앱만 쓰기" allows listed apps only
    QString humanWindow = QStringLiteral("기다리기");
    QString language = QStringLiteral("ko"); // "ko" or "en"
    std::optional<QString> aiCursorPolicyRaw;
    std::optional<std::vector<AutoRole>> autoRolesRaw; // absent: no roles
    std::optional<bool> autoUpdateRaw;
    std::optional<double> aiPromptSecondsRaw;
    std::optional<bool> summonOnAIAllowRaw;
    std::optional<bool> alwaysOwnCursorRaw;

    friend bool operator==(const Preferences&, const Preferences&) = default;

    // "항상 허용", "항상 막기", else ask; "묻기" when absent.
    QString aiCursorPolicy() const { return aiCursorPolicyRaw.value_or(QStringLiteral("묻기")); }
    void setAiCursorPolicy(const QString& v) { aiCursorPolicyRaw = v; }
    double aiPromptSeconds() const { return aiPromptSecondsRaw.value_or(15.0); }
    void setAiPromptSeconds(double v) { aiPromptSecondsRaw = v; }
    bool summonOnAIAllow() const { return summonOnAIAllowRaw.value_or(true); }
    void setSummonOnAIAllow(bool v) { summonOnAIAllowRaw = v; }
    bool alwaysOwnCursor() const { return alwaysOwnCursorRaw.value_or(false); }
    void setAlwaysOwnCursor(bool v) { alwaysOwnCursorRaw = v; }
    bool autoUpdate() const { return autoUpdateRaw.value_or(true); }

    // Compact JSON with the keys in field order, the absent raw fields left out; nullopt
    // when a number is not finite (JSON cannot hold it).
    std::optional<QByteArray> toJson() const;
    // Every field without "Raw" is required; a value of another type anywhere (a role
    // included) fails the whole record. Null counts as absent for the raw fields.
    static std::optional<Preferences> fromJson(const QJsonObject& object,
                                               QString* failedKey = nullptr);
};

} // namespace lark
