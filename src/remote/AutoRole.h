#pragma once
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace lark {

// The standing description of one automation cursor: who it is, what it may do and where.
// The roles are edited by the user and stored as JSON; the desk acts for them.
struct AutoRole {
    // Standing among automation cursors: a watching cursor may only look, an assisting one
    // gives way to a lead cursor in the same window.
    enum class Rank { lead, assist, watch };
    static constexpr std::array<Rank, 3> kRanks{Rank::lead, Rank::assist, Rank::watch};
    static QString rankRaw(Rank rank);                          // "lead", "assist", "watch"
    static std::optional<Rank> rankFromRaw(const QString& raw); // exact, case-sensitive
    static QString rankLabel(Rank rank);                        // "주", "보조", "관찰"

    QString id = newId(); // also the id of its virtual cursor
    QString name;
    Rank rank = Rank::assist;
    bool canClick = false;
    bool canType = false;
    bool canScroll = false;
    std::optional<QString> display; // uuid of the one display it may act on; none = any
    QStringList apps;               // application names; empty = any
    qint64 skinID = 0;
    qint64 colorIndex = 0;

    bool operator==(const AutoRole&) const = default;

    // "auto-" and the first 8 characters of a new random UUID, lower case.
    static QString newId();

    // A stored role. Every key but "display" is required and must have its type ("rank"
    // one of the three raw values exactly); "display" may be absent or null. Anything else
    // fails the whole role. Keys the role does not know are ignored.
    static std::optional<AutoRole> fromJson(const QJsonObject& object);
    // Compact JSON with the keys in field order; "display" only when set.
    QByteArray toJson() const;
    // The same fields as an object (for callers that embed it; a QJsonObject sorts keys).
    QJsonObject toJsonObject() const;

    // A stored list of roles: an array of role objects, in the user's order. One role that
    // fails to decode fails the list.
    static std::optional<std::vector<AutoRole>> listFromJson(const QJsonValue& value);
    static QByteArray listToJson(const std::vector<AutoRole>& roles);
};

// One line of the agent activity list.
struct AutoEvent {
    double at = 0;  // wall-clock seconds since 1970 when it was noted
    QString cursor; // a role name or id, or a fixed word for desk-wide events
    QString text;   // what happened, or the refusal's text, in Korean (as logged)
    bool refused = false;
    // `text` as a text key with its arguments, so each view shows it in the language of the
    // moment; an argument that is itself a text key is translated too. Empty: `text` is the key.
    QString key;
    QStringList args;

    bool operator==(const AutoEvent&) const = default;
    // The line as `word` translates text keys (the interface language's table).
    QString shown(const std::function<QString(const QString&)>& word) const;
};

} // namespace lark
