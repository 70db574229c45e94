// Downloading the package and putting the new install folder in place of the running one.
#include "core/Updater.h"

#include <cerrno>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

#include "core/StoreAPI.h"
#include "engine/Log.h"
#include "platform/MainQueue.h"

namespace lark {

namespace {

QString uuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Copies a tree as it is: folders, files with their permissions, links as links.
bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkdir(to)) return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + source.mid(from.size());
        if (info.isSymLink()) {
            char buffer[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(source).constData(), buffer, sizeof buffer - 1);
            if (n < 0) return false;
            buffer[n] = '\0';
            if (::symlink(buffer, QFile::encodeName(target).constData()) != 0) return false;
        } else if (info.isDir()) {
            if (!QDir().mkdir(target)) return false;
        } else if (!QFile::copy(source, target) ||
                   !QFile::setPermissions(target, info.permissions())) {
            return false;
        }
    }
    return true;
}

// The running program may be replaced only when it is a self-contained install in a folder
// the user can write, whose parent the user can write too (the swap renames siblings). A
// build tree is no install.
QString whyNotReplaceable(const QString& install) {
    if (Updater::installedVersion(install).isEmpty())
        return QStringLiteral("not an install folder: ") + install;
    if (QFileInfo::exists(install + QStringLiteral("/CMakeCache.txt")))
        return QStringLiteral("a build folder is not replaced: ") + install;
    const QString parent = QFileInfo(install).absolutePath();
    if (::access(QFile::encodeName(install).constData(), W_OK) != 0 ||
        ::access(QFile::encodeName(parent).constData(), W_OK) != 0)
        return QStringLiteral("install folder not writable: ") + install;
    return {};
}

// Swaps `fresh` in for `install` through sibling folders, so that at every moment one whole
// copy stands at `install`; the old copy is put back when the last rename fails.
QString swapInstall(const QString& fresh, const QString& install) {
    const QFileInfo where(install);
    const QString parent = where.absolutePath();
    const QString staged =
        parent + QStringLiteral("/.") + where.fileName() + QStringLiteral(".new-") + uuidText();
    const QString old =
        parent + QStringLiteral("/.") + where.fileName() + QStringLiteral(".old-") + uuidText();
    const QByteArray freshName = QFile::encodeName(fresh), stagedName = QFile::encodeName(staged),
                     installName = QFile::encodeName(install), oldName = QFile::encodeName(old);
    if (::rename(freshName.constData(), stagedName.constData()) != 0) {
        // The temporary folder is often on another file system: copy instead.
        if (errno != EXDEV || !copyTree(fresh, staged)) {
            QDir(staged).removeRecursively();
            return QStringLiteral("cannot stage the new copy beside ") + install;
        }
    }
    if (::rename(installName.constData(), oldName.constData()) != 0) {
        QDir(staged).removeRecursively();
        return QStringLiteral("cannot move the running copy aside: ") + install;
    }
    if (::rename(stagedName.constData(), installName.constData()) != 0) {
        const int why = errno;
        ::rename(oldName.constData(), installName.constData());
        QDir(staged).removeRecursively();
        return QStringLiteral("cannot put the new copy in place (%1)").arg(qt_error_string(why));
    }
    if (!QDir(old).removeRecursively())
        log(QStringLiteral("이전 버전 폴더를 지우지 못함 path=%1").arg(old));
    return {};
}

} // namespace

void Updater::download(const Manifest& manifest, bool manual) {
    const QString install = installFolder();
    if (const QString why = whyNotReplaceable(install); !why.isEmpty()) {
        fail(why);
        return;
    }
    setStatus(QStringLiteral("업데이트 내려받는 중"));

    workFolder_ = QDir::tempPath() + QStringLiteral("/lk-update-") + uuidText();
    if (::mkdir(QFile::encodeName(workFolder_).constData(), 0700) != 0) {
        const QString folder = workFolder_;
        workFolder_.clear();
        fail(QStringLiteral("cannot make ") + folder);
        return;
    }
    const QString packagePath = workFolder_ + QStringLiteral("/package.zip");
    auto file = std::make_shared<QFile>(packagePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        fail(QStringLiteral("cannot write ") + packagePath);
        return;
    }

    QNetworkRequest request{QUrl(manifest.url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000); // a stalled download must not keep the updater busy
    if (!StoreAPI::extraCertificates().isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(tls.caCertificates() + StoreAPI::extraCertificates());
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = StoreAPI::network().get(request);
    const quint64 run = run_;
    auto received = std::make_shared<qint64>(0);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [=, this] {
        if (run != run_) return;
        const QByteArray chunk = reply->readAll();
        *received += chunk.size();
        if (*received > manifest.size) {
            // Longer than announced: stop at once instead of filling the disk.
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
            fail(describe(Failure::badHash) + QStringLiteral(" (more than the announced size)"));
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
            fail(QStringLiteral("cannot write ") + file->fileName());
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [=, this] {
        reply->deleteLater();
        if (run != run_) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            fail(QStringLiteral("download: %1 (status %2)").arg(reply->errorString()).arg(status));
            return;
        }
        const QByteArray rest = reply->readAll();
        *received += rest.size();
        if (*received > manifest.size || file->write(rest) != rest.size() || !file->flush()) {
            fail(describe(Failure::badHash));
            return;
        }
        file->close();
        const QString work = workFolder_;
        // Hashing and unpacking up to 200 MiB must not stall the main thread.
        QThreadPool::globalInstance()->start([=, this] {
            Unpacked unpacked = unpack(packagePath, manifest, work);
            platform::mainQueue().post([=, this] {
                if (run != run_) return;
                if (unpacked.failure) {
                    fail(describe(*unpacked.failure));
                } else if (!unpacked.error.isEmpty()) {
                    fail(unpacked.error);
                } else {
                    installUnpacked(manifest, unpacked.folder, manual);
                }
            });
        });
    });
}

void Updater::installUnpacked(const Manifest& manifest, const QString& folder, bool manual) {
    if (!manual && !idle(activity ? activity() : Activity{})) {
        finishRun(); // the user is busy: the next automatic run tries again
        return;
    }
    const QString install = installFolder();
    if (const QString why = whyNotReplaceable(install); !why.isEmpty()) {
        fail(why);
        return;
    }
    if (const QString why = swapInstall(folder, install); !why.isEmpty()) {
        fail(why);
        return;
    }
    log(QStringLiteral("업데이트 ") + current() + QStringLiteral(" → ") + manifest.version);
    finishRun();

    // The new copy waits for this one to end before it takes the single-instance lock.
    const QString program = install + QLatin1Char('/') + QLatin1String(kExecutable);
    const QStringList arguments{QStringLiteral("--wait-for"), QString::number(::getpid())};
    const bool started =
        launch ? launch(program, arguments) : QProcess::startDetached(program, arguments);
    if (!started) {
        log(QStringLiteral("업데이트 후 다시 켜지 못함 path=%1").arg(program));
        return;
    }
    if (quit) platform::mainQueue().post(quit);
}

void Updater::waitForPredecessor(const QStringList& arguments, double timeoutSeconds) {
    const qsizetype i = arguments.indexOf(QStringLiteral("--wait-for"));
    if (i < 0 || i + 1 >= arguments.size()) return;
    bool ok = false;
    const qint64 pid = arguments[i + 1].toLongLong(&ok);
    if (!ok || pid <= 1 || pid == ::getpid()) return;
    for (double waited = 0; waited < timeoutSeconds; waited += 0.05) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return;
        QThread::msleep(50);
    }
}

} // namespace lark
