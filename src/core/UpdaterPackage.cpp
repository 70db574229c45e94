// Checking and unpacking a downloaded package. Runs off the main thread: it touches nothing
// but the files it is given and the folder it writes into.
#include "core/Updater.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace lark {

namespace {

constexpr zip_uint64_t kMaxLinkTarget = 1024;

bool safeRelativePath(const QByteArray& name) {
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains('\0'))
        return false;
    for (const QByteArray& part : name.split('/')) {
        if (part == "..") return false;
    }
    return true;
}

// A link may only point down into the folder it stands in.
bool safeLinkTarget(const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/') || target.contains('\0')) return false;
    for (const QByteArray& part : target.split('/'))
        if (part == "..") return false;
    return true;
}

// Makes every folder of `relative` below `root`; refuses to pass through anything that is
// not a real folder (a link made by an earlier entry included).
bool makeFolders(const QByteArray& root, const QList<QByteArray>& parts) {
    QByteArray path = root;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == ".") continue;
        path += '/' + part;
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (errno != ENOENT || ::mkdir(path.constData(), 0755) != 0) return false;
    }
    return true;
}

// Writes one file entry. It may not grow past the size it declares: the archive's checksum
// is only checked at its end, and an entry that lies about its size would otherwise fill
// the disk up to the whole budget before anything notices.
bool writeEntry(zip_t* archive, zip_uint64_t index, const QByteArray& path, mode_t mode,
                zip_uint64_t& budget) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    zip_uint64_t left = st.size;
    zip_file_t* in = zip_fopen_index(archive, index, 0);
    if (!in) return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          (mode & 0755) | 0600);
    bool ok = fd >= 0;
    char buffer[65536];
    while (ok) {
        // One byte more than is left is enough to see that the entry runs over.
        const zip_uint64_t want = std::min<zip_uint64_t>(sizeof buffer, left + 1);
        const zip_int64_t n = zip_fread(in, buffer, want);
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (static_cast<zip_uint64_t>(n) > left) {
            ok = false;
            break;
        }
        left -= static_cast<zip_uint64_t>(n);
        if (static_cast<zip_uint64_t>(n) > budget) {
            ok = false;
            break;
        }
        budget -= static_cast<zip_uint64_t>(n);
        const char* p = buffer;
        zip_int64_t unwritten = n;
        while (ok && unwritten > 0) {
            const ssize_t w = ::write(fd, p, static_cast<size_t>(unwritten));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            p += w;
            unwritten -= w;
        }
    }
    if (fd >= 0) ok = (::close(fd) == 0) && ok;
    ok = (zip_fclose(in) == 0) && ok; // also where libzip reports a wrong checksum
    return ok;
}

// Unpacks every entry of `zipPath` below `root`. False when the archive is unreadable or any
// entry is unsafe (absolute, "..", a link out, a device, too many or too large).
bool unzipSafely(const QString& zipPath, const QByteArray& root,
                 const Updater::UnpackLimits& limits) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!archive) return false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    bool ok = count >= 0 && count <= limits.entries;

    zip_uint64_t declared = 0;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            ok = false;
            break;
        }
        declared += st.size;
        if (declared > limits.bytes) ok = false;
    }

    zip_uint64_t budget = limits.bytes;
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const char* rawName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        if (!rawName) {
            ok = false;
            break;
        }
        QByteArray name(rawName);
        const bool folderEntry = name.endsWith('/');
        while (name.endsWith('/'))
            name.chop(1);
        if (!safeRelativePath(name)) {
            ok = false;
            break;
        }

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        mode_t mode = folderEntry ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        if (zip_file_get_external_attributes(archive, i, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0)
            mode = static_cast<mode_t>(attributes >> 16);

        QList<QByteArray> parts = name.split('/');
        parts.removeLast();
        if (!makeFolders(root, parts)) {
            ok = false;
            break;
        }
        const QByteArray path = root + '/' + name;
        if (S_ISDIR(mode) || folderEntry) {
            ok = makeFolders(root, name.split('/'));
        } else if (S_ISREG(mode)) {
            ok = writeEntry(archive, i, path, mode, budget);
        } else if (S_ISLNK(mode)) {
            zip_stat_t st;
            zip_stat_init(&st);
            zip_file_t* in = nullptr;
            QByteArray target;
            ok = zip_stat_index(archive, i, 0, &st) == 0 && st.size <= kMaxLinkTarget &&
                 (in = zip_fopen_index(archive, i, 0)) != nullptr;
            if (ok) {
                target.resize(static_cast<qsizetype>(st.size));
                ok = zip_fread(in, target.data(), st.size) == static_cast<zip_int64_t>(st.size);
            }
            if (in) zip_fclose(in);
            ok = ok && safeLinkTarget(target) &&
                 ::symlink(target.constData(), path.constData()) == 0;
        } else {
            ok = false; // devices, pipes and sockets have no place in a package
        }
    }
    zip_discard(archive);
    return ok;
}

} // namespace

QString Updater::installedVersion(const QString& folder) {
    return Installation::folderVersion(folder);
}

Updater::Unpacked Updater::unpack(const QString& file, const Manifest& manifest,
                                  const QString& workFolder) {
    return unpack(file, manifest, workFolder, UnpackLimits{});
}

Updater::Unpacked Updater::unpack(const QString& file, const Manifest& manifest,
                                  const QString& workFolder, const UnpackLimits& limits) {
    Unpacked result;
    QFile package(file);
    if (!package.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read the package: ") + package.errorString();
        return result;
    }
    if (package.size() != manifest.size) {
        result.failure = Failure::badHash;
        return result;
    }
    QCryptographicHash sha(QCryptographicHash::Sha256);
    if (!sha.addData(&package)) {
        result.error = QStringLiteral("cannot read the package: ") + package.errorString();
        return result;
    }
    if (QString::fromLatin1(sha.result().toHex()) != manifest.sha256) {
        result.failure = Failure::badHash;
        return result;
    }
    package.close();

    const QString root = workFolder + QStringLiteral("/unpacked");
    if (!QDir().mkpath(root)) {
        result.error = QStringLiteral("cannot make ") + root;
        return result;
    }
    if (!unzipSafely(file, QFile::encodeName(root), limits)) {
        result.failure = Failure::noApp;
        return result;
    }
    const QString folder = root + QLatin1Char('/') + QLatin1String(kPackageFolder);
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.failure = Failure::noApp;
        return result;
    }
    if (installedVersion(folder) != manifest.version) {
        result.failure = Failure::badApp;
        return result;
    }
    result.folder = folder;
    return result;
}

} // namespace lark
