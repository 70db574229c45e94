#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

#include <QJsonObject>

#include "platform/Defaults.h"

namespace lark::platform {

// User defaults kept as one JSON object. With a file path the object is read once at
// construction and written atomically (write, then rename, mode 0600) after every change;
// with an empty path it lives in memory only.
//
// A missing file starts empty. A file that exists but cannot be read or is not a JSON object
// is never overwritten: it is renamed beside itself with the date ("defaults.json.unreadable-
// 20260301T090507Z") before anything is written, and startupProblem() says so for the log.
// When even the rename fails, nothing is written for the rest of the run.
//
// Readers never wait for the disk: a change is made under the lock and the file is written
// from a snapshot after the lock is let go. Writes reach the file in the order of the
// changes; a snapshot older than one already written is dropped.
class JsonDefaults final : public Defaults {
public:
    // Puts the bytes at `path` atomically; false when it could not, with errno saying why
    // (0 when it does not know).
    using Writer = std::function<bool(const QString& path, const QByteArray& bytes)>;

    explicit JsonDefaults(QString filePath = {}, Writer writer = {});
    std::optional<QJsonValue> value(const QString& key) const override;
    void setValue(const QString& key, const QJsonValue& value) override;
    void remove(const QString& key) override;
    void watchWrites(WriteWatcher watcher) override;
    QString filePath() const { return path_; }

    // A sentence for the log when the file found at start could not be used, else empty.
    QString startupProblem() const { return startupProblem_; }

private:
    void setAside(const QString& reason);
    void write(const QJsonObject& snapshot, uint64_t version);

    QString path_;
    Writer writer_;
    QString startupProblem_;
    bool writable_ = true; // false when an unusable file could not be moved out of the way

    mutable std::mutex mutex_; // guards values_ and version_; never held across I/O
    QJsonObject values_;
    uint64_t version_ = 0;

    std::mutex writeMutex_; // orders the writes; guards lastWritten_ and failing_
    uint64_t lastWritten_ = 0;
    bool failing_ = false; // the last write failed
    QString failure_;      // and why

    std::mutex watcherMutex_; // guards watcher_, copied out before it is called
    WriteWatcher watcher_;
};

} // namespace lark::platform
