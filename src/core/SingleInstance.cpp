#include "core/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include "engine/Log.h"
#include "platform/MainQueue.h"

namespace lark {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";

// Makes `path` a folder only its owner can enter (0700), whether or not it existed. Empty
// when it is one; otherwise why not.
QString privateFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("폴더가 아님");
    // Whoever owns it could take the lock or listen in our place.
    if (st.st_uid != ::getuid()) return QStringLiteral("다른 사용자의 폴더");
    if ((st.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

QString dataFolder() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    QDir().mkpath(data);
    return data + QStringLiteral("/Larkspindle");
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent) {
    if (!folder.isEmpty()) {
        folder_ = std::move(folder);
        return;
    }
    folder_ = defaultFolder();
    if (folder_ != dataFolder()) fallback_ = dataFolder();
}

SingleInstance::SingleInstance(QString folder, QString fallback, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), fallback_(std::move(fallback)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (lockFd_ >= 0) ::close(lockFd_); // also lets the lock go
}

QString SingleInstance::defaultFolder() {
    // Worked out from the environment alone: the lock is taken before any backend exists.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/Larkspindle");
    return dataFolder();
}

QString SingleInstance::socketPath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kSocketName);
}

SingleInstance::Outcome SingleInstance::start(const QStringList& messages) {
    QString why = privateFolder(folder_);
    if (!why.isEmpty() && !fallback_.isEmpty()) {
        // A shared runtime folder must not decide whether we run: the data folder is ours.
        log(QStringLiteral("단일 실행 폴더를 쓰지 않음 (%1) path=%2 → %3")
                .arg(why, folder_, fallback_));
        folder_ = std::exchange(fallback_, QString());
        why = privateFolder(folder_);
    }
    if (!why.isEmpty()) {
        log(QStringLiteral("단일 실행 폴더를 쓸 수 없음 (%1) path=%2").arg(why, folder_));
        return Outcome::failed;
    }
    const QByteArray lockPath = QFile::encodeName(folder_ + QLatin1Char('/') + kLockName);
    lockFd_ = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) return Outcome::failed;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0)
        return listen() ? Outcome::first : Outcome::failed;
    const int lockError = errno;
    ::close(lockFd_);
    lockFd_ = -1;
    if (lockError != EWOULDBLOCK) return Outcome::failed;
    return forward(messages) ? Outcome::forwarded : Outcome::failed;
}

bool SingleInstance::listen() {
    // A socket file left by a copy that crashed is stale: the lock says nobody listens.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(8);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    if (!server_->listen(socketPath())) {
        log(QStringLiteral("단일 실행 소켓을 열 수 없음 %1").arg(server_->errorString()));
        return false;
    }
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto count = std::make_shared<int>(0);
        QPointer<QLocalSocket> guard(socket);
        auto readLines = [this, socket, buffer, count] {
            *buffer += socket->read(kMaxBytes + 1 - buffer->size());
            qsizetype end;
            while ((end = buffer->indexOf('\n')) >= 0 && *count < kMaxMessages) {
                const QString message = QString::fromUtf8(buffer->left(end)).trimmed();
                buffer->remove(0, end + 1);
                ++*count;
                if (!message.isEmpty()) emit received(message);
            }
            if (buffer->size() > kMaxBytes || *count >= kMaxMessages) socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, socket, readLines);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        platform::mainQueue().postAfter(kDeadlineSeconds, [guard] {
            if (guard) guard->abort();
        });
        if (socket->bytesAvailable() > 0) readLines();
    }
}

bool SingleInstance::forward(const QStringList& messages) {
    QByteArray payload;
    for (const QString& m : messages) {
        QString line = m;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        payload += line.toUtf8() + '\n';
    }
    // The first copy takes the lock a moment before it listens: try for a short while.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500)) {
            socket.write(payload.left(kMaxBytes));
            const bool sent = payload.isEmpty() || socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(500);
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace lark
