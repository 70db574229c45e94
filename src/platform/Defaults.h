#pragma once
#include <functional>
#include <optional>

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "platform/Installed.h"

namespace lark::platform {

// Typed user defaults. A value keeps its JSON type: a Boolean stays a Boolean, a number
// a number, so readers can tell "absent" from "of another type". Safe from any thread.
class Defaults {
public:
    static constexpr const char* kName = "Defaults";
    virtual ~Defaults() = default;
    // Absent key: nullopt.
    virtual std::optional<QJsonValue> value(const QString& key) const = 0;
    // Stores the value; a store that cannot be written keeps the value in memory, tells
    // the write watcher, and writes everything again with the next change.
    virtual void setValue(const QString& key, const QJsonValue& value) = 0;
    virtual void remove(const QString& key) = 0;

    // Told when a write fails after one that did not (`written` false, with the reason) and
    // when one succeeds after failures (`written` true): once for each turn, not for every
    // write. Called on the thread that made the change, with no lock held; a watcher set
    // while writes are failing is told so at once. Replaces the watcher set before; an empty
    // function watches nothing. A store that never writes (in memory only) never calls it.
    using WriteWatcher = std::function<void(bool written, const QString& reason)>;
    virtual void watchWrites(WriteWatcher watcher) { (void)watcher; }

    // Typed reads: nullopt when the key is absent or holds another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
};

inline Defaults& defaults() {
    return Installed<Defaults>::get();
}

// Read-only preferences of other programs (the system's own settings on the Mac).
// Linux has none: the host answers nullopt for everything.
class ForeignPrefs {
public:
    static constexpr const char* kName = "ForeignPrefs";
    virtual ~ForeignPrefs() = default;
    // nullopt when the suite or the key does not exist.
    virtual std::optional<QJsonValue> read(const QString& suite, const QString& key) const = 0;
};

inline ForeignPrefs& foreignPrefs() {
    return Installed<ForeignPrefs>::get();
}

} // namespace lark::platform
