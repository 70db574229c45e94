#include "platform/JsonDefaults.h"

#include <cerrno>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "platform/Files.h"

namespace lark::platform {

namespace {

// The user's settings and the interface's state; anything larger was not written by us.
constexpr qint64 kMaxDefaultsBytes = 64 << 20;

bool writeDefaultsFile(const QString& path, const QByteArray& bytes) {
    // A folder that cannot be made shows in the write itself, with the reason that matters.
    makePrivateFolder(QFileInfo(path).absolutePath());
    errno = 0;
    return writeFileAtomically(path, bytes, 0600);
}

QString reasonOf(int error) {
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("알 수 없는 이유");
}

} // namespace

JsonDefaults::JsonDefaults(QString filePath, Writer writer)
    : path_(std::move(filePath)), writer_(writer ? std::move(writer) : Writer(writeDefaultsFile)) {
    if (path_.isEmpty()) return;
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink()) return;

    QString why;
    const auto bytes =
        info.isDir() ? std::nullopt : readRegularFile(path_, kMaxDefaultsBytes, &why);
    if (!bytes) {
        setAside(QStringLiteral("읽을 수 없음: ") +
                 (info.isDir() ? QStringLiteral("폴더임") : why));
        return;
    }
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        setAside(QStringLiteral("JSON이 아님: ") + error.errorString() +
                 QStringLiteral(" (%1번째 바이트)").arg(error.offset));
        return;
    }
    if (!doc.isObject()) {
        setAside(QStringLiteral("JSON 객체가 아님"));
        return;
    }
    values_ = doc.object();
}

// The settings, remembered rules and language of a user are in this file: a file we cannot
// use is kept under another name for the user (or a later version) to recover, never
// replaced by the first write.
void JsonDefaults::setAside(const QString& reason) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path_ + QStringLiteral(".unreadable-") + stamp;
    QString aside = base;
    for (int n = 2; QFileInfo(aside).exists() || QFileInfo(aside).isSymLink(); ++n)
        aside = base + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path_, aside) || QDir().rename(path_, aside)) {
        startupProblem_ = QStringLiteral("설정 파일 %1 (%2): %3 으로 옮겨 두고 빈 설정으로 시작")
                              .arg(path_, reason, aside);
        return;
    }
    writable_ = false;
    startupProblem_ =
        QStringLiteral("설정 파일 %1 (%2): 옮길 수 없어 이번 실행에서는 설정을 저장하지 않음")
            .arg(path_, reason);
}

std::optional<QJsonValue> JsonDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) return std::nullopt;
    return *it;
}

void JsonDefaults::setValue(const QString& key, const QJsonValue& value) {
    QJsonObject snapshot;
    uint64_t version;
    {
        std::lock_guard lock(mutex_);
        values_.insert(key, value);
        snapshot = values_;
        version = ++version_;
    }
    write(snapshot, version);
}

void JsonDefaults::remove(const QString& key) {
    QJsonObject snapshot;
    uint64_t version;
    {
        std::lock_guard lock(mutex_);
        values_.remove(key);
        snapshot = values_;
        version = ++version_;
    }
    write(snapshot, version);
}

void JsonDefaults::watchWrites(WriteWatcher watcher) {
    {
        std::lock_guard lock(watcherMutex_);
        watcher_ = watcher;
    }
    // A watcher that comes after writes began failing is told at once.
    QString failure;
    {
        std::lock_guard lock(writeMutex_);
        if (!failing_) return;
        failure = failure_;
    }
    if (watcher) watcher(false, failure);
}

void JsonDefaults::write(const QJsonObject& snapshot, uint64_t version) {
    if (path_.isEmpty() || !writable_) return;
    std::optional<std::pair<bool, QString>> turn; // a change between failing and writing
    {
        std::lock_guard lock(writeMutex_);
        // A writer that was overtaken holds an older state than the file already has.
        if (version <= lastWritten_) return;
        lastWritten_ = version;
        errno = 0;
        // A failed write is retried by the next change, which writes every value again.
        const bool written =
            writer_(path_, QJsonDocument(snapshot).toJson(QJsonDocument::Indented));
        const int error = errno;
        failure_ = written ? QString() : reasonOf(error);
        if (written == failing_) turn.emplace(written, failure_);
        failing_ = !written;
    }
    if (!turn) return;
    WriteWatcher watcher;
    {
        std::lock_guard lock(watcherMutex_);
        watcher = watcher_;
    }
    if (watcher) watcher(turn->first, turn->second);
}

} // namespace lark::platform
