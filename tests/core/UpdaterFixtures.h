// Fixtures of the updater's tests: a signing key and a certificate authority made with the
// openssl tool, zip packages made with libzip, and a small HTTPS (or HTTP) server on the
// loopback address that answers each path with what the test gave it.
#pragma once

#include <functional>
#include <list>
#include <map>

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/TempDir.h"

namespace lark::test {

inline bool runOpenssl(const QStringList& arguments, const QString& folder,
                       const QByteArray& input = {}) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForStarted()) return false;
    p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A P-256 key pair: the public key as the updater takes it, and a signer.
struct SigningKey {
    QTemporaryDir dir;
    QString pem;
    explicit SigningKey() {
        pem = dir.filePath(QStringLiteral("key.pem"));
        runOpenssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", pem},
                   dir.path());
    }
    QByteArray publicKeyBase64() const {
        QProcess p;
        p.start(QStringLiteral("openssl"), {"ec", "-in", pem, "-pubout", "-outform", "DER"});
        p.waitForFinished(30000);
        return p.readAllStandardOutput().toBase64();
    }
    // DER ECDSA signature (SHA-256) of `message`, in Base64.
    QString sign(const QByteArray& message) const {
        const QString in = dir.filePath(QStringLiteral("message")),
                      out = dir.filePath(QStringLiteral("sig.der"));
        QFile f(in);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(message);
        f.close();
        runOpenssl({"dgst", "-sha256", "-sign", pem, "-out", out, in}, dir.path());
        QFile s(out);
        s.open(QIODevice::ReadOnly);
        return QString::fromLatin1(s.readAll().toBase64());
    }
};

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
struct TestAuthority {
    QTemporaryDir dir;
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
    bool ok = false;
    TestAuthority() {
        const QString d = dir.path();
        QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        ok = runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key", "-out",
                         "ca.pem", "-days", "2", "-subj", "/CN=Larkspindle Test CA"},
                        d) &&
             runOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                         "/CN=127.0.0.1"},
                        d) &&
             runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                         "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                         "ext.cnf"},
                        d);
        if (!ok) return;
        ca = QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))).value(0);
        server = QSslCertificate::fromPath(dir.filePath(QStringLiteral("server.pem"))).value(0);
        QFile key(dir.filePath(QStringLiteral("server.key")));
        key.open(QIODevice::ReadOnly);
        serverKey = QSslKey(key.readAll(), QSsl::Ec);
        ok = !ca.isNull() && !server.isNull() && !serverKey.isNull();
    }
};

// One answer of the test server.
struct Route {
    int status = 200;
    QByteArray body;
    bool stall = false;    // accept, read, never answer
    qint64 announced = -1; // Content-Length sent (default: the body's length)
};

// Serves fixed routes on 127.0.0.1 (HTTPS with a certificate, or plain HTTP), one request per
// connection. Counts the requests of each path.
class TestServer {
public:
    explicit TestServer(const TestAuthority* tls = nullptr) {
        if (tls) {
            auto* server = new QSslServer;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(tls->server);
            config.setPrivateKey(tls->serverKey);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(config);
            server_.reset(server);
        } else {
            server_.reset(new QTcpServer);
        }
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection())
                serve(s);
        });
        server_->listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server_->serverPort(); }
    std::map<QString, Route> routes;
    std::map<QString, int> hits;
    QByteArray lastBody;
    std::map<QString, QByteArray> bodies; // the last request body of each path

private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            qsizetype length = 0;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < end + 4 + length) return;
            lastBody = buffer->mid(end + 4, length);
            const QString path = QString::fromLatin1(lines.value(0).split(' ').value(1));
            ++hits[path];
            bodies[path] = lastBody;
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            auto it = routes.find(path);
            Route route = it == routes.end() ? Route{404, "{}"} : it->second;
            if (route.stall) return;
            const qint64 announced = route.announced >= 0 ? route.announced : route.body.size();
            socket->write("HTTP/1.1 " + QByteArray::number(route.status) +
                          " X\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(announced) + "\r\n\r\n" + route.body);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
    std::unique_ptr<QTcpServer> server_;
};

// A zip package made entry by entry.
class ZipMaker {
public:
    struct Entry {
        QByteArray name;
        QByteArray data;
        unsigned mode = 0100644; // st_mode with its type bits
    };
    static bool write(const QString& path, const std::vector<Entry>& entries) {
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!z) return false;
        std::list<QByteArray> keep;
        bool ok = true;
        for (const Entry& e : entries) {
            zip_int64_t index;
            if (e.name.endsWith('/')) {
                index = zip_dir_add(z, e.name.constData(), ZIP_FL_ENC_RAW);
            } else {
                keep.push_back(e.data);
                zip_source_t* src =
                    zip_source_buffer(z, keep.back().constData(), keep.back().size(), 0);
                index = zip_file_add(z, e.name.constData(), src, ZIP_FL_ENC_RAW);
                if (index < 0) zip_source_free(src);
            }
            ok = ok && index >= 0 &&
                 zip_file_set_external_attributes(z, index, 0, ZIP_OPSYS_UNIX,
                                                  static_cast<zip_uint32_t>(e.mode) << 16) == 0;
        }
        ok = (zip_close(z) == 0) && ok;
        return ok;
    }
};

// The entries of a well-formed package holding version `version`.
inline std::vector<ZipMaker::Entry> installEntries(const QByteArray& version,
                                                   const QByteArray& top = "Larkspindle/") {
    const QByteArray bundle = top + LARK_BUNDLE_NAME + "/";
    return {
        {top, {}, 040755},
        {top + "larkspindle", "#!/bin/sh\nexit 0\n", 0100755},
        {bundle, {}, 040755},
        {bundle + "Info.json", "{\"version\": \"" + version + "\"}", 0100644},
        {bundle + "native-skins.json", "[]", 0100644},
    };
}

// Every file and folder below `folder`, relative, sorted.
inline QStringList treeOf(const QString& folder) {
    QStringList out;
    QDir root(folder);
    std::function<void(const QString&)> walk = [&](const QString& rel) {
        QDir d(root.filePath(rel));
        for (const QFileInfo& info :
             d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name)) {
            const QString r = rel.isEmpty() ? info.fileName() : rel + "/" + info.fileName();
            out << r;
            if (info.isDir() && !info.isSymLink()) walk(r);
        }
    };
    walk(QString());
    return out;
}

} // namespace lark::test
