#pragma once
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include "core/Preferences.h"
#include "core/Records.h"

namespace lark {

// The state store's persisted document, kept in the user defaults under kDefaultsKey.
struct StoreSnapshot {
    static constexpr const char* kDefaultsKey = "Larkspindle.frontend.v1";

    QList<CursorSlot> cursors; // in their shown order
    std::optional<QUuid> activeID;
    Preferences preferences;
    QList<ChatMessage> messages; // oldest first

    friend bool operator==(const StoreSnapshot&, const StoreSnapshot&) = default;

    // Compact JSON, keys in the order "cursors", "activeID" (only when set), "preferences",
    // "messages"; nullopt when some number is not finite, which JSON cannot hold.
    std::optional<QByteArray> toJson() const;
    // All or nothing: a missing required key, a value of another type or a malformed UUID
    // anywhere fails the whole document, with `why` naming the first bad place
    // ("preferences.keepDays", "messages[2].id"). Keys no record declares are ignored.
    static std::optional<StoreSnapshot> fromJson(const QByteArray& json, QString* why = nullptr);
};

} // namespace lark
