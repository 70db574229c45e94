#include "core/StoreAPI.h"

#include <memory>

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>

#include "engine/AppResources.h"
#include "platform/MainQueue.h"

namespace lark {

namespace {

QList<QSslCertificate>& extraCerts() {
    static QList<QSslCertificate> certs;
    return certs;
}

// What one call needs until it ends: the reply, the bytes read so far and whether `done`
// has run, so that the time-out and the reply's end never both answer.
struct PendingCall {
    QNetworkReply* reply = nullptr;
    QByteArray body;
    bool finished = false;
    std::function<void(StoreAPI::Reply)> done;

    void finish(StoreAPI::Reply result) {
        if (finished) return;
        finished = true;
        if (reply) {
            reply->disconnect();
            if (reply->isRunning()) reply->abort();
            reply->deleteLater();
            reply = nullptr;
        }
        auto callback = std::move(done);
        callback(std::move(result));
    }
};

StoreAPI::Reply failure(StoreAPI::Error error, const QString& why) {
    StoreAPI::Reply r;
    r.error = error;
    r.why = why;
    return r;
}

} // namespace

QString StoreAPI::Reply::description() const {
    switch (error) {
    case Error::none:
        return QStringLiteral("ok");
    case Error::server:
        return QStringLiteral("server: %1").arg(why);
    case Error::noServer:
        return QStringLiteral("no server address");
    case Error::transport:
        return QStringLiteral("transport: %1").arg(why);
    case Error::badJson:
        return QStringLiteral("reply is not JSON: %1").arg(why);
    }
    return why;
}

std::optional<QUrl> StoreAPI::base() {
    QFile file(AppResources::bundle() + QStringLiteral("/Info.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonValue value = doc.object().value(QStringLiteral("LKStoreURL"));
    if (!value.isString()) return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1")) return url;
    return std::nullopt;
}

StoreAPI::Reply StoreAPI::interpret(const QByteArray& body) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failure(Error::badJson, parseError.errorString());
    if (!doc.isObject()) return failure(Error::server, QStringLiteral("badReply"));
    const QJsonObject object = doc.object();
    if (object.value(QStringLiteral("ok")) == QJsonValue(true)) {
        Reply r;
        r.object = object;
        return r;
    }
    const QJsonValue why = object.value(QStringLiteral("why"));
    return failure(Error::server, why.isString() ? why.toString() : QStringLiteral("unknown"));
}

QNetworkAccessManager& StoreAPI::network() {
    static QNetworkAccessManager* manager = new QNetworkAccessManager;
    return *manager;
}

void StoreAPI::setExtraCertificatesForTesting(const QList<QSslCertificate>& certificates) {
    extraCerts() = certificates;
}

QList<QSslCertificate> StoreAPI::extraCertificates() {
    return extraCerts();
}

void StoreAPI::call(const QString& path, const Query& query, std::optional<QJsonObject> body,
                    std::function<void(Reply)> done) {
    auto pending = std::make_shared<PendingCall>();
    pending->done = std::move(done);

    const std::optional<QUrl> root = base();
    if (!root) {
        platform::mainQueue().post(
            [pending] { pending->finish(failure(Error::noServer, QStringLiteral("noServer"))); });
        return;
    }
    QUrl url = *root;
    QString joined = url.path();
    if (!joined.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
    joined += path;
    url.setPath(joined);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto& [key, value] : query)
            items.addQueryItem(key, value);
        url.setQuery(items);
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!extraCerts().isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> trusted = tls.caCertificates();
        trusted += extraCerts();
        tls.setCaCertificates(trusted);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        reply = network().post(request, QJsonDocument(*body).toJson(QJsonDocument::Compact));
    } else {
        reply = network().get(request);
    }
    pending->reply = reply;

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [pending] {
        if (!pending->reply) return;
        pending->body += pending->reply->readAll();
        if (pending->body.size() > kMaxReplyBytes)
            pending->finish(failure(Error::transport, QStringLiteral("reply too large")));
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [pending] {
        if (!pending->reply) return;
        QNetworkReply* r = pending->reply;
        // The status code does not count, only the body: a server that answered with an
        // HTTP error status still answered.
        const bool answered = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (r->error() != QNetworkReply::NoError && !answered) {
            pending->finish(failure(Error::transport, r->errorString()));
            return;
        }
        pending->body += r->readAll();
        if (pending->body.size() > kMaxReplyBytes) {
            pending->finish(failure(Error::transport, QStringLiteral("reply too large")));
            return;
        }
        pending->finish(interpret(pending->body));
    });
    platform::mainQueue().postAfter(kTimeoutSeconds, [pending] {
        pending->finish(failure(Error::transport, QStringLiteral("timed out")));
    });
}

} // namespace lark
