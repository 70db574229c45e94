#pragma once
#include <functional>
#include <optional>
#include <variant>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/Installation.h"

namespace lark {

// Keeps the program current without an installer: asks the distribution server for a newer
// version, accepts the answer only when it is signed with the program's key, downloads the
// package, checks its length and SHA-256, unpacks it safely, checks the new install folder
// and swaps it for the running one, then starts the new copy and quits.
//
// On Linux the "application" is a self-contained install folder: the executable
// "larkspindle" beside its resource bundle, whose "Info.json" holds the version.
class Updater : public QObject {
    Q_OBJECT
public:
    enum class Failure { badSignature, badManifest, notNewer, tooBig, badHash, badApp, noApp };

    struct Manifest {
        QString platform;
        QString version;
        QString url;
        QString sha256;
        qint64 size = 0;
    };

    // What `idle` reads: whether the program's core exists yet, whether the user's own cursor
    // is summoned, and how old the newest entry of the automation desk's activity is (none:
    // the desk holds none).
    struct Activity {
        bool coreRunning = false;
        bool summoned = false;
        std::optional<double> newestAgentEventAgeSeconds;
    };

    static Updater& shared();

    QString status() const { return status_; }
    bool busy() const { return busy_; }

    // The whole update run. `manual`: the user asked; `autoUpdate`: the preference that lets
    // automatic runs go ahead. Never throws; every end is in `status` and the log. A copy that
    // is not the self-contained folder, or a build without an update server, asks nobody: the
    // user's check says why at once, and an automatic run does nothing.
    void check(bool manual, bool autoUpdate);
    // Why no automatic run can ever update this copy (a text key), or empty when one can.
    QString whyNoAutomaticUpdate() const;

    // The running program's version, set in one place in the build.
    static QString current();
    static bool newer(const QString& a, const QString& than);

    // Verifies the signed answer and reads the manifest.
    static std::variant<Manifest, Failure> read(const QString& manifest, const QString& sig,
                                                const QString& current);

    // Checks the downloaded file against the manifest and unpacks it into `workFolder`.
    // Returns the new install folder, or why it was refused. Writes nothing outside
    // `workFolder`. Safe on any thread.
    struct Unpacked {
        std::optional<Failure> failure;
        QString error; // a file error that is not one of the failures (reading the file)
        QString folder;
    };
    // Bounds on what a package may unpack to (a zip bomb or a flood of entries is refused).
    struct UnpackLimits {
        qint64 entries = 20000;
        quint64 bytes = 1024ull * 1024 * 1024;
    };
    static Unpacked unpack(const QString& file, const Manifest& manifest, const QString& workFolder,
                           const UnpackLimits& limits);
    static Unpacked unpack(const QString& file, const Manifest& manifest,
                           const QString& workFolder);

    static bool idle(const Activity& activity);
    static QString describe(Failure failure);

    // The name of the install folder inside a package, and the layout that makes a folder an
    // install of the program.
    static constexpr const char* kPackageFolder = "Larkspindle";
    static constexpr const char* kExecutable = Installation::kExecutable;
    static constexpr qint64 kMaxPackageBytes = 209715200;
    // The version an install folder holds, empty when `folder` is not one (as the installation
    // reads it).
    static QString installedVersion(const QString& folder);

    // Called first in main(): a copy started by an update ("--wait-for PID") waits until the
    // copy it replaces has ended (at most `timeoutSeconds`).
    static void waitForPredecessor(const QStringList& arguments, double timeoutSeconds = 30);

    // --- what the program wires
    std::function<Activity()> activity;
    // Starts a program without a shell; true when it started.
    std::function<bool(const QString& program, const QStringList& arguments)> launch;
    // Ends the program through its normal termination.
    std::function<void()> quit;

    // --- for tests
    static void setPublicKeyForTesting(const QByteArray& base64Der); // empty: the program's
    void setInstallFolderForTesting(const QString& folder);          // empty: the running one
    void resetForTesting();

signals:
    void statusChanged();

private:
    Updater() = default;
    void setStatus(const QString& status);
    // Why this copy asks no server at all (a text key), or empty.
    QString whyNoCheck(InstallKind kind) const;
    void fail(const QString& description);
    void finishRun();
    QString installFolder() const;
    void download(const Manifest& manifest, bool manual);
    void installUnpacked(const Manifest& manifest, const QString& folder, bool manual);

    QString status_;
    bool busy_ = false;
    QString workFolder_; // "lk-update-…" of the run, removed at every end
    QString installFolderForTesting_;
    quint64 run_ = 0; // identifies the run whose callbacks may still arrive
};

} // namespace lark
