#pragma once
#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace lark {

// The small JSON client of the program's own distribution server. The server's address is
// not compiled in: it is the "LKStoreURL" value of the bundle's info file ("Info.json").
class StoreAPI {
public:
    // How a call ended. `server`: the server answered without "ok": true (`why` holds its
    // reason, "badReply" when the reply is JSON but not an object); `noServer`: no usable
    // address; `transport`: the request failed, timed out or the reply was too large;
    // `badJson`: the reply is not JSON.
    enum class Error { none, server, noServer, transport, badJson };

    struct Reply {
        Error error = Error::none;
        QString why;        // the server's reason, or what went wrong
        QJsonObject object; // the reply when error is none
        bool ok() const { return error == Error::none; }
        // A short English description for the log.
        QString description() const;
    };

    using Query = QList<QPair<QString, QString>>;

    // The base address: https, or http only when the host is exactly 127.0.0.1.
    static std::optional<QUrl> base();

    // One request: `path` appended to the base as a path component, the query items in the
    // order given; a POST with a JSON body when `body` is set, otherwise a GET. Gives up after
    // 15 s (on the main queue's clock) and refuses replies over 1 MiB. `done` runs once, on
    // the main thread, never inside this call.
    static void call(const QString& path, const Query& query, std::optional<QJsonObject> body,
                     std::function<void(Reply)> done);

    // Reads the reply body by the server's convention.
    static Reply interpret(const QByteArray& body);

    // The one network access manager of the program (made on first use, main thread).
    static QNetworkAccessManager& network();

    // Certificates trusted besides the system's (tests use a certificate authority of their
    // own). Empty restores the system's alone.
    static void setExtraCertificatesForTesting(const QList<QSslCertificate>& certificates);
    static QList<QSslCertificate> extraCertificates();

    static constexpr double kTimeoutSeconds = 15.0;
    static constexpr qint64 kMaxReplyBytes = 1 << 20;
};

} // namespace lark
