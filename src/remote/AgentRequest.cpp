#include "remote/AgentRequest.h"

#include <limits>
#include <optional>

#include <QStringDecoder>

namespace lark {

namespace {

// Decimal with an optional sign; nullopt when it is not such an integer. `overflow` is
// set for an integer too large for 64 bits.
std::optional<qint64> decimal(const QString& text, bool* overflow) {
    *overflow = false;
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9') return std::nullopt;
        if (value > (INT64_MAX - (ch - u'0')) / 10) {
            *overflow = true;
            return std::nullopt;
        }
        value = value * 10 + (ch - u'0');
    }
    return negative ? -value : value;
}

QString trimSpacesAndTabs(QStringView s) {
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == u' ' || s[from] == u'\t'))
        ++from;
    while (to > from && (s[to - 1] == u' ' || s[to - 1] == u'\t'))
        --to;
    return s.mid(from, to - from).toString();
}

} // namespace

AgentRequestReader::State AgentRequestReader::parse(const QByteArray& data, AgentRequest* out) {
    AgentRequestReader reader(std::numeric_limits<qsizetype>::max());
    const State s = reader.feed(data);
    if (out && s == State::complete) *out = reader.request();
    return s;
}

AgentRequestReader::State AgentRequestReader::feed(const QByteArray& bytes) {
    if (state_ != State::incomplete) return state_;
    buffer_ += bytes;
    if (bodyStart_ < 0) {
        // The blank line may straddle the previous arrival: look back three bytes.
        const qsizetype from = std::max<qsizetype>(0, scanned_ - 3);
        const qsizetype end = buffer_.indexOf("\r\n\r\n", from);
        if (!checkLines()) {
            state_ = State::malformed;
            return state_;
        }
        if (end < 0) {
            scanned_ = buffer_.size();
            return state_;
        }
        readHead(end);
        if (state_ != State::incomplete) return state_;
    }
    // A head that is not UTF-8 or names no target never becomes a request.
    if (!headUsable_) return state_;
    if (buffer_.size() - bodyStart_ < bodyLength_) return state_;
    request_.body = buffer_.mid(bodyStart_, bodyLength_);
    state_ = State::complete;
    return state_;
}

bool AgentRequestReader::checkLines() {
    // Up to the end of the head when it is in, else up to the last whole line: a UTF-8
    // sequence never straddles a line break.
    const qsizetype headEnd = buffer_.indexOf("\r\n\r\n", std::max<qsizetype>(0, checked_ - 3));
    const qsizetype upTo = headEnd >= 0 ? headEnd + 2 : buffer_.lastIndexOf('\n') + 1;
    if (upTo <= checked_) return true;
    const QByteArrayView lines(buffer_.constData() + checked_, upTo - checked_);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool afterCr =
            i > 0 ? lines[i - 1] == '\r' : checked_ > 0 && buffer_[checked_ - 1] == '\r';
        if (lines[i] == '\n' && !afterCr) return false;
    }
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoded only when taken as a string.
    const QString text = decode(lines);
    if (decode.hasError()) return false;
    checked_ = upTo;
    return true;
}

void AgentRequestReader::readHead(qsizetype headEnd) {
    bodyStart_ = headEnd + 4;
    // The head is taken as sent: a leading byte-order mark stays part of the method.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                           QStringDecoder::Flag::ConvertInitialBom);
    const QString head = decode(QByteArrayView(buffer_.constData(), headEnd));
    if (decode.hasError()) return;

    const QStringList lines = head.split(QStringLiteral("\r\n"));
    const QStringList first = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    if (first.size() < 2) return;
    request_.method = first[0];
    request_.path = first[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A continued line is read as part of the one before by some and as a line of its
        // own by others.
        if (line.startsWith(u' ') || line.startsWith(u'\t')) {
            state_ = State::malformed;
            return;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString name = line.left(colon).toLower();
        // "Origin :" is Origin to a browser's ear and another name to a plain reading.
        if (name.contains(u' ') || name.contains(u'\t')) {
            state_ = State::malformed;
            return;
        }
        // Two of these are one request to one reader and another to the next.
        if (request_.headers.contains(name) &&
            (name == QLatin1String("authorization") || name == QLatin1String("content-length"))) {
            state_ = State::malformed;
            return;
        }
        request_.headers.insert(name, trimSpacesAndTabs(QStringView(line).mid(colon + 1)));
    }

    bodyLength_ = 0;
    const auto it = request_.headers.constFind(QStringLiteral("content-length"));
    if (it != request_.headers.constEnd()) {
        bool overflow = false;
        const auto n = decimal(*it, &overflow);
        // A negative length, or one whose body cannot fit under the cap, can never be
        // served: the connection is closed now rather than held until its deadline.
        if (overflow || (n && (*n < 0 || *n > cap_ - bodyStart_))) {
            state_ = State::rejected;
            return;
        }
        if (n) bodyLength_ = *n;
    }
    headUsable_ = true;
}

} // namespace lark
