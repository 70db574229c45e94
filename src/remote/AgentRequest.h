#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

namespace lark {

// One HTTP request as the agent API reads it.
struct AgentRequest {
    QString method;                  // as sent, case kept
    QString path;                    // the whole request target, query string included
    QHash<QString, QString> headers; // names lower-cased, values trimmed
    QByteArray body;                 // exactly Content-Length bytes
};

// Reads one request from the bytes a connection has gathered, a piece at a time. The head
// ends at the first blank line; its first line must name a method and a target, or the
// request never completes. A head that two readers could take two ways is malformed the
// moment that shows: a line ending in a bare LF, bytes that are not UTF-8, a folded line, a
// name with blanks in it ("Origin :"), a second Authorization or Content-Length. Each arrival is
// scanned from where the last one stopped, so a request trickling in one byte at a time costs no
// more than one arriving whole.
class AgentRequestReader {
public:
    enum class State {
        incomplete, // more bytes may complete it
        complete,   // request() holds it; later bytes are ignored
        rejected,   // a Content-Length that is negative or cannot fit under the cap
        malformed,  // a head that has no one reading (see above): answered 400
    };
    explicit AgentRequestReader(qsizetype cap = 65536) : cap_(cap) {}

    // Appends the bytes that arrived. Returns the state after reading them.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }
    const AgentRequest& request() const { return request_; }
    // True once the head has been read: request() then holds its method, path and headers.
    bool headRead() const { return headUsable_; }
    // Every byte fed so far.
    const QByteArray& buffer() const { return buffer_; }

    // The request in `data` read in one go.
    static State parse(const QByteArray& data, AgentRequest* out = nullptr);

private:
    void readHead(qsizetype headEnd);
    // Checks the whole lines that arrived since the last look; false when one is malformed.
    bool checkLines();

    qsizetype cap_;
    QByteArray buffer_;
    qsizetype scanned_ = 0;    // the blank line is not before this offset
    qsizetype checked_ = 0;    // the lines before this offset are well-formed
    qsizetype bodyStart_ = -1; // set once the head was read
    qsizetype bodyLength_ = 0;
    bool headUsable_ = false;
    State state_ = State::incomplete;
    AgentRequest request_;
};

} // namespace lark
