#include "core/Updater.h"

#include <memory>

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUuid>

#include "core/Installation.h"
#include "core/StoreAPI.h"
#include "engine/Log.h"

namespace lark {

namespace {

// The program's release key (P-256, DER SubjectPublicKeyInfo). Its private half is kept by
// whoever signs releases, never in the repository.
constexpr const char* kReleaseKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE17TvyRnqaCufnPRclnaIoLrT2hbCUd5+HhGgvDDugJ5GPwOcolYZ0"
    "nZOoiaKMk1zR9JuHLPxGkgRrdH/XgvM2A==";

constexpr const char* kPlatform = "linux";
constexpr double kAgentQuietSeconds = 60.0;

QByteArray& keyOverride() {
    static QByteArray key;
    return key;
}

std::optional<QByteArray> strictBase64(const QString& text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c.unicode() > 0x7f) return std::nullopt;
    return *decoded;
}

bool verifySignature(const QByteArray& message, const QByteArray& derSignature,
                     const QByteArray& derKey) {
    // The signature must be a well-formed DER ECDSA signature on its own.
    const unsigned char* s = reinterpret_cast<const unsigned char*>(derSignature.constData());
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &s, derSignature.size());
    if (!parsed) return false;
    const bool wholeSignature =
        s == reinterpret_cast<const unsigned char*>(derSignature.constData()) + derSignature.size();
    ECDSA_SIG_free(parsed);
    if (!wholeSignature) return false;

    const unsigned char* k = reinterpret_cast<const unsigned char*>(derKey.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &k, derKey.size());
    if (!key) return false;
    char group[64] = {};
    size_t groupLength = 0;
    bool ok = EVP_PKEY_is_a(key, "EC") &&
              EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &groupLength) &&
              QByteArray(group) == "prime256v1";
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ok = ok && ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(derSignature.constData()),
                          derSignature.size(),
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

Updater& Updater::shared() {
    static Updater* updater = new Updater;
    return *updater;
}

QString Updater::current() {
#ifdef LARK_VERSION
    return QStringLiteral(LARK_VERSION);
#else
    return QStringLiteral("0");
#endif
}

bool Updater::newer(const QString& a, const QString& than) {
    const QStringList x = a.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList y = than.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    auto piece = [](const QStringList& parts, qsizetype i) -> qulonglong {
        if (i >= parts.size()) return 0;
        bool ok = false;
        const qulonglong v = parts[i].toULongLong(&ok, 10);
        return ok ? v : 0;
    };
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qulonglong p = piece(x, i), q = piece(y, i);
        if (p != q) return p > q;
    }
    return false;
}

std::variant<Updater::Manifest, Updater::Failure>
Updater::read(const QString& manifest, const QString& sig, const QString& current) {
    const std::optional<QByteArray> signature = strictBase64(sig);
    if (!signature) return Failure::badSignature;
    const std::optional<QByteArray> key = strictBase64(
        QString::fromLatin1(keyOverride().isEmpty() ? QByteArray(kReleaseKey) : keyOverride()));
    if (!key) return Failure::badSignature;
    // Signed over the Base64 text exactly as sent, not over the JSON it encodes.
    if (!verifySignature(manifest.toUtf8(), *signature, *key)) return Failure::badSignature;

    const std::optional<QByteArray> json = strictBase64(manifest);
    if (!json) return Failure::badManifest;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(*json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return Failure::badManifest;
    const QJsonObject o = doc.object();
    const QJsonValue platform = o.value(QStringLiteral("platform")),
                     version = o.value(QStringLiteral("version")),
                     url = o.value(QStringLiteral("url")), sha = o.value(QStringLiteral("sha256")),
                     size = o.value(QStringLiteral("size"));
    if (!platform.isString() || !version.isString() || !url.isString() || !sha.isString() ||
        !size.isDouble())
        return Failure::badManifest;
    const double sizeValue = size.toDouble();
    if (sizeValue != std::floor(sizeValue) || !std::isfinite(sizeValue))
        return Failure::badManifest;

    Manifest m;
    m.platform = platform.toString();
    m.version = version.toString();
    m.url = url.toString();
    m.sha256 = sha.toString();
    if (m.platform != QLatin1String(kPlatform)) return Failure::badManifest;
    const QUrl parsed(m.url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty())
        return Failure::badManifest;
    if (sizeValue < 1) return Failure::badManifest;
    if (sizeValue > kMaxPackageBytes) return Failure::tooBig;
    m.size = static_cast<qint64>(sizeValue);
    if (!newer(m.version, current)) return Failure::notNewer;
    return m;
}

bool Updater::idle(const Activity& activity) {
    if (!activity.coreRunning || activity.summoned) return false;
    if (!activity.newestAgentEventAgeSeconds) return true;
    return *activity.newestAgentEventAgeSeconds >= kAgentQuietSeconds;
}

QString Updater::describe(Failure failure) {
    switch (failure) {
    case Failure::badSignature:
        return QStringLiteral("badSignature");
    case Failure::badManifest:
        return QStringLiteral("badManifest");
    case Failure::notNewer:
        return QStringLiteral("notNewer");
    case Failure::tooBig:
        return QStringLiteral("tooBig");
    case Failure::badHash:
        return QStringLiteral("badHash");
    case Failure::badApp:
        return QStringLiteral("badApp");
    case Failure::noApp:
        return QStringLiteral("noApp");
    }
    return {};
}

void Updater::setPublicKeyForTesting(const QByteArray& base64Der) {
    keyOverride() = base64Der;
}

void Updater::setInstallFolderForTesting(const QString& folder) {
    installFolderForTesting_ = folder;
}

void Updater::resetForTesting() {
    ++run_;
    if (!workFolder_.isEmpty()) QDir(workFolder_).removeRecursively();
    workFolder_.clear();
    status_.clear();
    busy_ = false;
    installFolderForTesting_.clear();
    activity = nullptr;
    launch = nullptr;
    quit = nullptr;
}

QString Updater::whyNoCheck(InstallKind kind) const {
    if (kind == InstallKind::package)
        return QStringLiteral("패키지 관리자로 설치한 프로그램은 패키지 관리자가 업데이트해요.");
    if (kind == InstallKind::system)
        return QStringLiteral("이 설치본은 스스로 업데이트하지 않아요. 설치한 방법으로 새 "
                              "버전을 설치해 주세요.");
    if (!StoreAPI::base()) return QStringLiteral("이 빌드에는 업데이트 서버가 없어요.");
    return {};
}

QString Updater::whyNoAutomaticUpdate() const {
    const InstallKind kind = Installation::kindOf(installFolder());
    const QString cannot = whyNoCheck(kind);
    if (!cannot.isEmpty()) return cannot;
    // The user may still ask what is newest, but only the self-contained folder replaces
    // itself.
    if (kind != InstallKind::folder)
        return QStringLiteral("빌드 폴더에서 실행한 프로그램은 스스로 업데이트하지 않아요.");
    return {};
}

QString Updater::installFolder() const {
    if (!installFolderForTesting_.isEmpty()) return installFolderForTesting_;
    return QCoreApplication::applicationDirPath();
}

void Updater::setStatus(const QString& status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void Updater::finishRun() {
    if (!workFolder_.isEmpty()) QDir(workFolder_).removeRecursively();
    workFolder_.clear();
    busy_ = false;
    ++run_;
}

void Updater::fail(const QString& description) {
    log(QStringLiteral("업데이트 실패 ") + description);
    setStatus(QStringLiteral("업데이트를 받지 못했습니다."));
    finishRun();
}

void Updater::check(bool manual, bool autoUpdate) {
    if (busy_) return;
    // Only the self-contained folder replaces itself, and only a build that names a server
    // can ask for a newer version: anything else is told when the user asks, and never
    // checked for on its own (it could only fail, unprompted).
    const InstallKind kind = Installation::kindOf(installFolder());
    const QString cannot = whyNoCheck(kind);
    if (!cannot.isEmpty()) {
        if (manual) setStatus(cannot);
        return;
    }
    if (!manual && (!autoUpdate || kind != InstallKind::folder)) return;
    busy_ = true;
    const quint64 run = ++run_;
    QJsonObject body{{QStringLiteral("platform"), QLatin1String(kPlatform)}};
    StoreAPI::call(QStringLiteral("api/update"), {}, body, [this, run, manual](StoreAPI::Reply r) {
        if (run != run_) return;
        if (!r.ok()) {
            fail(r.description());
            return;
        }
        const QJsonValue manifest = r.object.value(QStringLiteral("manifest"));
        const QJsonValue sig = r.object.value(QStringLiteral("sig"));
        if (!manifest.isString() || !sig.isString()) {
            setStatus(QStringLiteral("최신 버전입니다."));
            finishRun();
            return;
        }
        auto result = read(manifest.toString(), sig.toString(), current());
        if (auto* failure = std::get_if<Failure>(&result)) {
            if (*failure == Failure::notNewer) {
                setStatus(QStringLiteral("최신 버전입니다."));
                finishRun();
            } else {
                fail(describe(*failure));
            }
            return;
        }
        if (!manual && !idle(activity ? activity() : Activity{})) {
            finishRun();
            return;
        }
        download(std::get<Manifest>(result), manual);
    });
}

} // namespace lark
