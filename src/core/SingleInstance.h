#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace lark {

// Keeps the program to one copy per user. The first copy holds a lock file and listens on a
// local socket beside it; a later copy finds the lock taken, hands its messages (URL actions,
// or "reopen") to the first through the socket and ends. Both live in a folder only the user
// can enter: $XDG_RUNTIME_DIR/Larkspindle, or the program's data folder when there is none.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        first,     // this copy runs; messages from later copies arrive through `received`
        forwarded, // another copy runs and has been handed the messages: end quietly
        failed,    // the lock could not be taken nor the other copy reached
    };

    // `folder` empty: the folder described above. Nothing is opened until start().
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    // A folder that is not the user's own (a runtime folder shared with others) is refused,
    // and `fallback` used in its place; empty `fallback`: no second choice.
    SingleInstance(QString folder, QString fallback, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock before anything else of the program is touched. `messages` go to the
    // running copy when there is one.
    Outcome start(const QStringList& messages);

    QString folder() const { return folder_; }
    QString socketPath() const;

    static QString defaultFolder();

    // What one connection may send, and how long it may take (on the main queue's clock).
    static constexpr int kMaxBytes = 16 * 1024;
    static constexpr int kMaxMessages = 16;
    static constexpr double kDeadlineSeconds = 2.0;

signals:
    void received(const QString& message);

private:
    bool listen();
    void accept();
    bool forward(const QStringList& messages);

    QString folder_;
    QString fallback_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
};

} // namespace lark
