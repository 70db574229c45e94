#pragma once
#include <optional>

#include <QByteArray>
#include <QString>

namespace lark {

// One request to the phone page server, read as it arrives: complete once the blank line
// that ends its head has come, within the first kMaxBytes bytes. The scan position is kept
// between arrivals, so a head split over many segments is read once.
class RemotePageRequest {
public:
    static constexpr qsizetype kMaxBytes = 8192;
    enum class State { reading, complete, tooLarge };

    State feed(const QByteArray& bytes);
    State state() const { return state_; }
    // The head up to and including its blank line, once complete.
    QByteArray head() const {
        return state_ == State::complete ? buffer_.left(end_) : QByteArray();
    }
    // The bytes that came after the head (only what was fed within the limit).
    QByteArray rest() const { return state_ == State::complete ? buffer_.mid(end_) : QByteArray(); }
    qsizetype size() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    qsizetype scan_ = 0;
    qsizetype end_ = 0;
    State state_ = State::reading;
};

// The page server's replies.
namespace RemotePage {

// The file of the page in the resource bundle.
inline constexpr const char* kFileName = "phone-remote.html";
// The body of every 404 reply.
QString notFoundText();

// The whole reply: status line, the fixed headers, a blank line, the body.
QByteArray response(int status, const QByteArray& contentType, const QByteArray& body);

// True when `given` is exactly `token`, compared in a time that does not depend on where
// they differ.
bool tokenMatches(const QString& given, const QString& token);

// The page with its placeholders filled.
QByteArray fill(const QString& pageTemplate, const QString& token, int webSocketPort);

// The reply to a complete request head, or nullopt when the connection is to be closed
// without one (bytes that are not UTF-8, no request line).
std::optional<QByteArray> reply(const QByteArray& head, const QString& token,
                                const QString& pageTemplate, int webSocketPort);

// The page template from the bundle; empty when it cannot be read.
QString loadTemplate();

} // namespace RemotePage
} // namespace lark
