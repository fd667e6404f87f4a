#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/FileError.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class GateFileManager;
class HttpClient;

// Why an install of the managed Qwen runtime did not end with a runtime.
struct QwenRuntimeError {
    enum class Kind {
        commandFailed = 1,
        unsupportedPlatform,
        downloadFailed,
        checksumMismatch,
        extractionFailed,
        validationFailed,
        commitFailed,
        cancelled,
    };

    Kind kind = Kind::validationFailed;
    // The child's exit status; only for commandFailed.
    int status = 0;

    bool operator==(const QwenRuntimeError&) const = default;

    static QwenRuntimeError commandFailed(int status) { return { Kind::commandFailed, status }; }
    static QwenRuntimeError unsupportedPlatform() { return { Kind::unsupportedPlatform, 0 }; }
    static QwenRuntimeError downloadFailed() { return { Kind::downloadFailed, 0 }; }
    static QwenRuntimeError checksumMismatch() { return { Kind::checksumMismatch, 0 }; }
    static QwenRuntimeError extractionFailed() { return { Kind::extractionFailed, 0 }; }
    static QwenRuntimeError validationFailed() { return { Kind::validationFailed, 0 }; }
    static QwenRuntimeError commitFailed() { return { Kind::commitFailed, 0 }; }
    static QwenRuntimeError cancelled() { return { Kind::cancelled, 0 }; }

    QString localizedMessage(AppLanguage language) const;
};

QString errorDomain(const QwenRuntimeError& error);
int errorCode(const QwenRuntimeError& error);
QString errorMessage(const QwenRuntimeError& error, AppLanguage language);
bool errorIsCancellation(const QwenRuntimeError& error);

// How a failed uv command failed, read from the end of its standard error.
enum class CommandFailureReason { networkOrSource, diskFull, permission, unknown };
QString rawValue(CommandFailureReason reason);
std::optional<CommandFailureReason> commandFailureReasonFromRawValue(const QString& text);

// A child that exited with a non-zero status (or was ended by a signal,
// whose number is then the status).
struct CommandFailure {
    int status = 0;
    CommandFailureReason reason = CommandFailureReason::unknown;

    bool operator==(const CommandFailure&) const = default;

    // Lower-cased substrings, first hit wins: disk full, then permission,
    // then the network and source failures.
    static CommandFailureReason classify(const QString& standardErrorTail);
};

QString errorDomain(const CommandFailure& failure);
int errorCode(const CommandFailure& failure);
QString errorMessage(const CommandFailure& failure, AppLanguage language);

// The private Python environment that runs the Qwen speech model, installed
// on demand: where it lives, what identifies it, and the pins it is built from.
class QwenManagedRuntime {
public:
    using RuntimeError = QwenRuntimeError;

    static constexpr int kLayoutVersion = 1;
    static inline const QString kUvVersion = QStringLiteral("0.10.8");
    static inline const QString kPythonVersion = QStringLiteral("3.12.13");
    static inline const QString kMlxAudioVersion = QStringLiteral("0.4.6");
    static inline const QString kMlxVersion = QStringLiteral("0.32.0");
    static inline const QString kHuggingFaceHubVersion = QStringLiteral("1.25.1");

    // One place a uv build can be fetched from.
    struct BootstrapCandidate {
        enum class ArchiveFormat { tarGz, zipWheel };

        QString sourceLabel;
        QString url; // empty while the address is not pinned
        QString archiveSHA256; // 64 lower-case hex digits; empty while not pinned
        ArchiveFormat format = ArchiveFormat::tarGz;
        bool bypassProxy = false;

        bool operator==(const BootstrapCandidate&) const = default;
    };

    // A package of the runtime with the digest of its wheel for this machine.
    struct PinnedWheel {
        QString requirement; // "name==version"
        QString sha256; // empty while not pinned

        bool operator==(const PinnedWheel&) const = default;
    };

    // Everything an install downloads for one CPU architecture. Nothing is
    // fetched, let alone run, without its digest, so an entry with a gap
    // cannot be installed.
    struct PlatformPins {
        QString architecture; // as QSysInfo names it
        QList<BootstrapCandidate> bootstrapCandidates;
        QString uvBinarySHA256; // the uv executable itself
        QList<PinnedWheel> wheels;

        // The pins that are still missing, by name, for logs and notes.
        QStringList missingPins() const;
        bool isComplete() const { return missingPins().isEmpty(); }

        bool operator==(const PlatformPins&) const = default;
    };

    // The pins by architecture: x86_64 is complete; arm64 lacks a Linux
    // wheel of one package and the digest of uv's release archive.
    static const QList<PlatformPins>& pinTable();
    static std::optional<PlatformPins> pinsFor(
        const QString& cpuArchitecture, const QList<PlatformPins>& table = pinTable());
    static QString currentCpuArchitecture();

    // The 40 requirements of a runtime on this machine's architecture, in install order.
    static QStringList pinnedPackages();
    static QStringList pinnedPackages(const PlatformPins& pins);
    // The package install's requirements file: "name==version
    // --hash=sha256:<digest>", one a line, so that uv refuses any wheel whose
    // digest differs, and any requirement without one.
    static QString requirementsText(const PlatformPins& pins);

    // "<data folder>/Velmora/runtime/qwen"; the override replaces the data folder.
    // Creates nothing.
    static QString managedRuntimeRoot(const std::optional<QString>& applicationSupport = std::nullopt);
    // "v1-python3.12.13-mlx-audio0.4.6".
    static QString versionDirectoryName();
    static QString managedVersionDirectory(const std::optional<QString>& applicationSupport = std::nullopt);
    // "python-3.12.13" in the root.
    static QString pythonInstallDirectory(const QString& runtimeRoot);

    // The runtime's interpreter and the model hub's command-line tool.
    struct Tools {
        QString python;
        QString huggingFaceCLI;

        bool operator==(const Tools&) const = default;
    };

    // The text of THIRD_PARTY_NOTICES.txt.
    static const QString& thirdPartyNotice();
    // The text of ".velmora-runtime": format, versions and every requirement,
    // one a line, ending in a line feed.
    static QString runtimeFingerprint();
    static QString runtimeFingerprint(const QStringList& packages);

    // ---- Bootstrap and file primitives ----

    // "bootstrap/uv-0.10.8" in the root.
    static QString uvDirectory(const QString& runtimeRoot);
    // The first candidate's archive digest and a line feed: what a verified
    // uv folder carries in ".archive-sha256", whichever source supplied it.
    static QString bootstrapMarkerText(const QList<BootstrapCandidate>& candidates);

    // Fetches `url` into `destination` (replacing it), or fails.
    using Downloader = std::function<QCoro::Task<Result<void>>(
        QString url, QString destination, bool bypassProxy, CancellationToken token)>;
    // Two tries of a GET through `http`, written out as it arrives and moved
    // into place only when the answer was 2xx, whole and at most
    // kLargestDownload bytes; an answer past that size is not tried again.
    // Fails with downloadFailed, or cancelled.
    static QCoro::Task<Result<void>> download(
        HttpClient& http, QString url, QString destination, bool bypassProxy, CancellationToken token);
    // Far above any archive of the runtime's tools (tens of MB): a sender
    // that does not stop fills neither memory nor the disk.
    static constexpr qint64 kLargestDownload = 128 * 1024 * 1024;
    // download() through `http`, which must outlive the downloads.
    static Downloader defaultDownloader(HttpClient& http);

    // The path of a verified uv: the one kept in the root when its marker
    // matches, else the first candidate whose archive matches its digest and
    // holds a uv with the executable digest. Each attempt works in
    // "uv-attempt-<n>" of the transaction folder, which is never cleaned here.
    // The unpacking runs on `clock`.
    static QCoro::Task<Result<QString>> ensureUV(QString runtimeRoot, QString transaction,
        QList<BootstrapCandidate> candidates, std::optional<QString> expectedBinarySHA256,
        Downloader downloader, Clock& clock, CancellationToken token);

    // Lower-case hex SHA-256; none when unreadable.
    static std::optional<QString> sha256(const QString& path);
    // Unpacks an archive into an existing folder; an archive with a member
    // that would leave the folder is refused whole. extractionFailed or
    // cancelled. The unpacking tool's timers run on `clock`.
    static std::expected<void, RuntimeError> extract(const QString& archive,
        BootstrapCandidate::ArchiveFormat format, const QString& directory, Clock& clock,
        const CancellationToken& token = {});
    // The first regular file named exactly `name` below `root`, outside
    // hidden folders, whose content (links resolved) has the digest; any such
    // file without one.
    static std::optional<QString> findExecutableCandidate(
        const QString& name, const std::optional<QString>& expectedSHA256, const QString& root);
    // Exchanges two existing folders.
    static std::expected<void, FileError> swapDirectories(const QString& first, const QString& second);

    // One install at a time per runtime root, across processes: an exclusive
    // flock on ".install.lock". Released by release() or destruction.
    // Copies share one hold: the lock is released by release() on any copy,
    // or when the last copy goes.
    class InstallLock {
    public:
        explicit InstallLock(int descriptor);
        void release();

    private:
        struct Hold {
            std::mutex mutex;
            std::optional<int> descriptor;
            void release();
            ~Hold() { release(); }
        };
        std::shared_ptr<Hold> m_hold;
    };
    // Waits, polling every 100 ms of `clock`, while another holder has the
    // lock. commitFailed when the file cannot be opened or locked; cancelled.
    static QCoro::Task<Result<InstallLock>> acquireInstallLock(
        QString directory, Clock& clock, CancellationToken token);

    // The folder carries the exact fingerprint, a non-empty notices file, and
    // bin/python and bin/hf executables that resolve inside the runtime root.
    static bool runtimeIsComplete(const QString& directory, const QString& runtimeRoot);
    static bool runtimeIsComplete(
        const QString& directory, const QString& runtimeRoot, const QString& fingerprint);
    // After resolving links: the root itself or a path below it.
    static bool isContained(const QString& path, const QString& root);
    // Removes a leftover through the deletion gate over `files`, with the
    // runtime root as the extra root; never fails, the gate's receipt
    // records the outcome.
    static void cleanup(const QString& target, const QString& runtimeRoot, GateFileManager& files);

    // ---- Child processes ----

    // The most standard-error bytes kept for classifying a failure.
    static constexpr qsizetype kStandardErrorTailLimit = 65'536;
    // A cancelled child gets SIGTERM on its process group, SIGKILL this much later.
    static constexpr std::chrono::milliseconds kTerminateGrace { 1'500 };

    // How a child ended: its exit status (the signal's number when a signal
    // ended it) and the last kStandardErrorTailLimit bytes of its standard error.
    struct ChildExit {
        int status = 0;
        QByteArray standardErrorTail;
    };
    // Runs the program with exactly `environment` to its end, discarding
    // standard output; the child's timers run on `clock`. Fails with the
    // launch error, or Error::cancelled() (once the child is reaped, when it
    // had started).
    static QCoro::Task<Result<ChildExit>> runChild(QString executable, QStringList arguments,
        QMap<QString, QString> environment, Clock& clock, CancellationToken token);

    // Runs the program with exactly `environment` to its end, discarding
    // standard output. Fails with CommandFailure for a non-zero exit, the
    // launch error, or (once the child is reaped) cancelled; a token
    // cancelled before the start gives Error::cancelled().
    static QCoro::Task<Result<void>> runProcess(QString executable, QStringList arguments,
        QMap<QString, QString> environment, Clock& clock, CancellationToken token);

    // ---- Install ----

    struct PythonInstallSource {
        QString label;
        std::optional<QString> mirrorURL; // none: uv's own download location
        bool bypassProxy = false;
        bool operator==(const PythonInstallSource&) const = default;
    };
    struct PackageIndexSource {
        QString label;
        std::optional<QString> defaultIndexURL; // none: uv's default index
        bool bypassProxy = false;
        bool operator==(const PackageIndexSource&) const = default;
    };
    static const QList<PythonInstallSource>& pythonInstallSources();
    static const QList<PackageIndexSource>& packageIndexSources();

    // Writes the proxy part of a child's environment (the application binds
    // the system proxy settings); with `includeProxy` false the child goes direct.
    using ProxyApplier
        = std::function<QMap<QString, QString>(QMap<QString, QString> environment, bool includeProxy)>;
    // The uv environment: a fresh table, never our own, plus the proxy part.
    static QMap<QString, QString> processEnvironment(const QString& pythonInstallDirectory,
        const QString& cacheDirectory, const QMap<QString, QString>& inherited,
        const ProxyApplier& applyProxy, bool includeProxy);

    // The interpreter and the hub tool of the committed runtime when it is
    // complete; creates nothing.
    static std::optional<Tools> resolveManagedTools(
        const std::optional<QString>& applicationSupport = std::nullopt);
    static std::optional<Tools> resolveManagedTools(
        const std::optional<QString>& applicationSupport, const PlatformPins& pins);

    using ProgressCallback = std::function<void(double fraction, const QString& text)>;
    struct InstallOptions {
        // None: the pin table's entry for this machine.
        std::optional<PlatformPins> pins {};
        std::optional<QString> applicationSupport {};
        QList<PythonInstallSource> pythonSources = pythonInstallSources();
        QList<PackageIndexSource> packageIndexes = packageIndexSources();
        // defaultDownloader(*http) when absent.
        Downloader downloader {};
        // The default downloader's client; required without a downloader.
        HttpClient* http = nullptr;
        ProxyApplier applyProxy {};
        QMap<QString, QString> inherited {};
        // The language of the progress lines, asked once per install; required.
        LanguageProvider interfaceLanguage;
        // The lock wait and the children run on it; required.
        Clock* clock = nullptr;
        // The transaction folder is removed through the deletion gate over it; required.
        GateFileManager* files = nullptr;
    };
    // Bootstraps uv, installs CPython, builds the virtual environment with
    // the hash-pinned wheels, validates it and commits it into the version
    // folder, inside a transaction folder that is removed on every outcome,
    // holding the install lock throughout. Without complete pins for the
    // machine: unsupportedPlatform, before anything else. Stops the process
    // when `options` lacks its interface language, clock or file system, and
    // before the first download when it lacks both its downloader and HTTP client.
    static QCoro::Task<Result<Tools>> installManagedRuntime(
        InstallOptions options, ProgressCallback onProgress, CancellationToken token);

    // The import-and-version check run by the runtime's interpreter.
    static QString validationScript();
    // bin/python runs the check, then bin/hf --help. validationFailed when
    // either is missing (nothing is started); otherwise what runProcess gives.
    static QCoro::Task<Result<void>> validateRuntime(
        QString runtimeDirectory, QMap<QString, QString> environment, Clock& clock, CancellationToken token);
};

} // namespace velmora
