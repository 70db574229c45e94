#pragma once
#include <array>
#include <optional>

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include "platform/Hid.h"

namespace lark {

// Dates of the store's records are seconds since 2001-01-01 00:00:00 UTC, as they are
// persisted; these convert from and to the clock's seconds since 1970.
double referenceDateFromUnix(double secondsSince1970);
double unixFromReferenceDate(double secondsSince2001);
// Clock::now() as a record date.
double referenceDateNow();

// Upper-case hyphenated text, as the records persist ids.
QString uuidText(const QUuid& id);
// Exactly 36 characters, hex digits with hyphens after 8, 12, 16 and 20 of them, either
// case; nullopt for anything else (braces, blanks, the nil-free forms QUuid also takes).
std::optional<QUuid> uuidFromText(const QString& text);

namespace JsonRecord {
class Reader;
}
// Ends a record's decoding: records the reader's failed key in `failedKey` when one is given.
std::nullopt_t recordFailed(const JsonRecord::Reader& in, QString* failedKey);

// The store's record of one of the user's own cursors.
struct CursorSlot {
    QUuid id;
    QString name;      // the name the user gave; see shownName()
    qint64 skinID = 0; // a skin of the catalogue
    qint64 colorIndex = 0;
    QString display; // label of the display it is pinned to; "고정 안 함" when not pinned
    QString target;  // application it last worked in; "대기 중" while there is none
    // A name the program chose, as a text key ("기본 커서", "커서 {0}"); absent once the user
    // names the slot. The number fills "{0}".
    std::optional<QString> defaultNameKey;
    std::optional<qint64> defaultNameNumber;
    std::optional<QString> engineID; // the engine cursor bound to it, once there is one

    friend bool operator==(const CursorSlot&, const CursorSlot&) = default;

    // The colours indexed by colorIndex; slots take (slots before them) modulo 5.
    static const std::array<QColor, 5>& palette();

    // The name shown and given to the engine cursor: defaultNameKey in the interface
    // language (with the number filled in) when present, else name.
    QString shownName() const;

    QByteArray toJson() const;
    static std::optional<CursorSlot> fromJson(const QJsonObject& object,
                                              QString* failedKey = nullptr);
};

// One line of the chat history.
struct ChatMessage {
    QUuid id;
    QString text;
    QString channel; // "AI", "휴대폰" or a channel name the user chose
    bool isUser = false;
    double date = 0; // seconds since 2001-01-01 UTC
    // When present the message shows this text key in the interface language, not text.
    std::optional<QString> localizationKey;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;

    // nullopt when the date is not a finite number, which JSON cannot hold.
    std::optional<QByteArray> toJson() const;
    static std::optional<ChatMessage> fromJson(const QJsonObject& object,
                                               QString* failedKey = nullptr);
};

// One entry of the recent-activity list; kept in memory only.
struct Activity {
    QUuid id;
    double date = 0; // seconds since 2001-01-01 UTC
    QString text;
    QString symbol; // "hand.raised" for an approval
    friend bool operator==(const Activity&, const Activity&) = default;
};

// The pages of the main window; the raw value is the page's Korean title.
enum class AppPage { overview, monitor, agents, chat, library, displays, settings };
const std::array<AppPage, 7>& allAppPages();
QString appPageRaw(AppPage page);
std::optional<AppPage> appPageFromRaw(const QString& raw);

// One row of the store's list of second mice, as the engine reports them.
struct MouseInfo {
    QString key;
    QString name;
    bool chosen = false;
    bool grabbed = false;
    bool needsPermission = false;
    // Who may read it, when a seize was refused: what the user is told to change.
    std::optional<platform::HidAccess> access;
    // Where it is plugged in, while another mouse of the same name is too (empty otherwise).
    QString place;
    friend bool operator==(const MouseInfo&, const MouseInfo&) = default;
};

} // namespace lark
