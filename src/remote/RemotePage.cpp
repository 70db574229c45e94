#include "remote/RemotePage.h"

#include <QFile>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include "engine/AppResources.h"

namespace lark {

RemotePageRequest::State RemotePageRequest::feed(const QByteArray& bytes) {
    if (state_ != State::reading) return state_;
    // Nothing past the limit is ever needed, so nothing past it is kept.
    buffer_.append(bytes.left(kMaxBytes + 1 - buffer_.size()));
    // Empty lines before the request line are not its end.
    qsizetype first = 0;
    while (first < buffer_.size() && (buffer_[first] == '\r' || buffer_[first] == '\n'))
        ++first;
    const qsizetype from = std::max(first, scan_ - 3);
    const qsizetype blank = buffer_.indexOf("\r\n\r\n", from);
    if (blank >= 0 && blank + 4 <= kMaxBytes) {
        end_ = blank + 4;
        state_ = State::complete;
    } else if (buffer_.size() >= kMaxBytes) {
        state_ = State::tooLarge;
    }
    scan_ = buffer_.size();
    return state_;
}

namespace RemotePage {

QString notFoundText() {
    return QStringLiteral("연결 주소가 맞지 않아요. 컴퓨터 트레이의 커서 아이콘에서 QR을 다시 찍어 "
                          "주세요.");
}

QByteArray response(int status, const QByteArray& contentType, const QByteArray& body) {
    const char* reason = status == 200 ? "OK" : status == 204 ? "No Content" : "Not Found";
    QByteArray out;
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

bool tokenMatches(const QString& given, const QString& token) {
    const QByteArray a = given.toUtf8();
    const QByteArray b = token.toUtf8();
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray fill(const QString& pageTemplate, const QString& token, int webSocketPort) {
    QString page = pageTemplate;
    page.replace(QStringLiteral("__TOKEN__"), token);
    page.replace(QStringLiteral("__WSPORT__"), QString::number(webSocketPort));
    return page.toUtf8();
}

std::optional<QByteArray> reply(const QByteArray& head, const QString& token,
                                const QString& pageTemplate, int webSocketPort) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(head);
    if (decoder.hasError()) return std::nullopt;
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return std::nullopt;
    const QStringList words = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString method = words.isEmpty() ? QString() : words[0];
    const QString target = words.size() >= 2 ? words[1] : QStringLiteral("/");

    QString path = QStringLiteral("/");
    QString t;
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid()) {
        path = url.path(QUrl::FullyDecoded);
        for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (name == QLatin1String("t")) {
                t = value;
                break;
            }
        }
    }

    if (method == QLatin1String("GET") && path == QLatin1String("/") && tokenMatches(t, token))
        return response(200, "text/html; charset=utf-8", fill(pageTemplate, token, webSocketPort));
    if (path == QLatin1String("/favicon.ico")) return response(204, "text/plain", {});
    return response(404, "text/plain; charset=utf-8", notFoundText().toUtf8());
}

QString loadTemplate() {
    QFile f(AppResources::bundle() + QLatin1Char('/') + QLatin1String(kFileName));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace RemotePage
} // namespace lark
