#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeError.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmora {

class Clock;
class GateFileManager;
class HttpClient;

// One complete whisper.cpp runtime folder.
struct ManagedRuntimeLayout {
    QString root;             // the versioned runtime folder, cleaned
    QString executable;       // its bin/whisper-cli
    QString libraryDirectory; // root/lib: library search path of the children
    QString backendDirectory; // root/libexec: working directory of the children

    bool operator==(const ManagedRuntimeLayout&) const = default;
};

struct RuntimePackageRegistry;

// One prebuilt package in the package registry, addressed by the digest of its archive.
struct BottleAsset {
    QString repository; // the package's name; also its top folder inside the archive
    QString sha256;     // 64 lower-case hex digits of the archive

    // The registry's anonymous pull-token request for this package.
    QUrl tokenUrl(const RuntimePackageRegistry& registry) const;
    // The archive itself, named by its digest.
    QUrl blobUrl(const RuntimePackageRegistry& registry) const;

    bool operator==(const BottleAsset&) const = default;
};

// Where packages come from: a container registry's token and blob routes.
struct RuntimePackageRegistry {
    QUrl base;                   // scheme, host and port
    QString service;             // the registry's own host name, sent with the token request
    QString repositoryNamespace; // the namespace the packages live in

    static RuntimePackageRegistry standard();

    bool operator==(const RuntimePackageRegistry&) const = default;
};

// The runtime build for one CPU architecture, and the packages it is built from.
struct RuntimeVariant {
    QString platformTag; // names the versioned folder, e.g. "linux-x86_64"
    BottleAsset whisper; // whisper-cli, whisper-server and the whisper library
    BottleAsset ggml;    // the ggml libraries and backends
    BottleAsset libomp;  // the OpenMP run-time library

    bool operator==(const RuntimeVariant&) const = default;
};

// Where the whisper.cpp programs are and whether a runtime folder is usable,
// and the install of the managed runtime.
//
// The static lookups hold no state, change nothing on disk and may run on any
// thread. The static install steps block (except download and
// installManagedRuntime, which are coroutines) and may run on any thread.
// An instance publishes the state of one install at a time; it lives on the
// main thread and every instance member must be called there.
class WhisperRuntimeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInstalling READ isInstalling NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)

public:
    static inline const QString kRuntimeVersion = QStringLiteral("v1.9.1");

    // Shared libraries every use needs, relative to a runtime folder.
    static const QStringList& libraryRelativePaths();
    // ggml backends loaded from the working directory.
    static const QStringList& backendRelativePaths();

    // "<data folder>/Velmora/runtime/whisper"; the override replaces the data folder.
    static QString managedRuntimeRoot(const std::optional<QString>& applicationSupport = std::nullopt);
    // The build for an architecture as QSysInfo names it; none when unsupported.
    static std::optional<RuntimeVariant> runtimeVariant(const QString& cpuArchitecture);
    static QString currentCpuArchitecture();

    // A regular, non-empty file reached without any link below the root.
    static bool runtimeFileIsUsable(const QString& relativePath, const QString& root,
                                    bool requireExecutable);
    // Complete for the command-line tool.
    static bool runtimeIsComplete(const QString& root);
    // Complete for the command-line tool and the persistent server.
    static bool persistentRuntimeIsComplete(const QString& root);

    // The runtime whose bin/whisper-cli is the given file, when it is complete.
    static std::optional<ManagedRuntimeLayout> managedRuntimeLayout(const QString& cliPath);

    // whisper-cli of the managed runtime for the architecture, when complete.
    static std::optional<QString> resolveManagedBinary(const std::optional<QString>& applicationSupport,
                                                       const QString& cpuArchitecture);
    // The same, only when the runtime also holds a usable whisper-server.
    static std::optional<QString> resolvePersistentManagedBinary(
        const std::optional<QString>& applicationSupport, const QString& cpuArchitecture);
    // bin/whisper-server beside a managed whisper-cli, when that runtime is complete.
    static std::optional<QString> resolveManagedServer(const QString& cliPath);

    // A program installed by the user: the PATH, then /usr/local/bin and ~/.local/bin.
    static std::optional<QString> findInstalledProgram(const QString& name);
    // The managed runtime first, then whisper-cli installed by the user.
    static std::optional<QString> resolveWhisperCli(const std::optional<QString>& applicationSupport,
                                                    const QString& cpuArchitecture);
    // The server that belongs with a whisper-cli: the managed one for a managed tool,
    // else a whisper-server in the tool's folder or installed by the user.
    static std::optional<QString> resolveServer(const QString& cliPath);

    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    struct Downloading {
        int percent = 0;
        bool operator==(const Downloading&) const = default;
    };
    struct Installing {
        bool operator==(const Installing&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using StatusKey = std::variant<Preparing, Downloading, Installing, Ready, Cancelled>;
    static QString statusLabel(const StatusKey& key, AppLanguage language);

    using RuntimeError = WhisperRuntimeError;

    // ---- Package download ----

    // The package sets that can be installed, by platform tag. No prebuilt
    // runtime is published for Linux, so the table is empty.
    static const QList<RuntimeVariant>& packageTable();
    // The entry of the table for the architecture's platform tag.
    static std::optional<RuntimeVariant> installableVariant(const QString& cpuArchitecture,
                                                            const QList<RuntimeVariant>& table = packageTable());

    static constexpr int kDownloadAttempts = 3;
    static constexpr std::chrono::seconds kTokenIdleTimeout{30};
    // The bearer token of the registry's token answer: its object's text
    // "token"; an answer that is not such an object fails to decode, an
    // empty token fails authentication.
    static std::expected<QString, Error> registryToken(const QByteArray& body);
    static constexpr std::chrono::seconds kPackageIdleTimeout{300};
    // The most bytes one package archive may have. Each package is a
    // compressed build of a few libraries or programs (the whisper.cpp
    // programs and library, the ggml libraries and backends, the OpenMP
    // run-time library), a few MB each; this is over ten times any of them,
    // and a sender that does not stop fills neither the disk nor memory.
    static constexpr qint64 kLargestPackage = 64 * 1024 * 1024;

    // Leaves the package archive at `destination` or fails; up to three
    // attempts of token and package request through `http`. The body is
    // streamed to a sibling file as it arrives and moved into place only once
    // complete; one past kLargestPackage bytes ends its attempt with "The
    // answer is larger than 64 MiB". What an earlier attempt left there goes
    // through the deletion gate over `files`. A failure the runtime errors do
    // not name is described in `language`. Runs on the calling thread's event loop.
    static QCoro::Task<std::expected<void, RuntimeError>> download(HttpClient& http, BottleAsset asset,
        QString destination, RuntimePackageRegistry registry, GateFileManager& files, AppLanguage language,
        CancellationToken token);
    // Lower-case hex SHA-256 of the file, read in chunks; none when unreadable.
    static std::optional<QString> sha256(const QString& path);

    // ---- Assembly and commit ----

    // Unpacks a tar.gz archive into the folder with the tar program. Members
    // whose paths leave the folder, and links that point out of it, refuse
    // the whole archive before anything is unpacked. tar's timers run on `clock`.
    static std::expected<void, Error> extract(const QString& archive, const QString& directory, Clock& clock,
                                              const CancellationToken& token = {});
    // Copies the first item named exactly `name` below `folder` (walk order)
    // to `destination`, which must not exist. With `resolveLinks`, a link is
    // followed to its file, which must lie inside `folder`.
    static std::expected<void, Error> copyFirstFile(const QString& name, const QString& folder,
                                                    const QString& destination, bool resolveLinks = true);
    // Builds the runtime layout in `payload` from the unpacked packages.
    static std::expected<void, Error> assembleRuntime(const QString& extracted, const QString& payload,
                                                      const RuntimeVariant& variant);

    using PersistentValidator = std::function<bool(const QString& folder)>;
    using DirectorySwapper = std::function<std::expected<void, FileError>(const QString&, const QString&)>;
    using PayloadRemover = std::function<void(const QString& payload)>;
    // Puts the payload at the destination: an atomic exchange with a runtime
    // already there (swapped back when the new one does not validate), or a
    // move when there is none. Empty operations mean the standard ones; the
    // standard remover goes through the deletion gate over `files`.
    static std::expected<void, RuntimeError> commitManagedRuntime(const QString& payload, const QString& destination,
                                                                  GateFileManager& files,
                                                                  PersistentValidator validator = {},
                                                                  DirectorySwapper swapper = {},
                                                                  PayloadRemover remover = {});
    // Exchanges two existing folders; never leaves either path empty for long.
    static std::expected<void, FileError> swapDirectories(const QString& first, const QString& second);
    // Removes a transaction folder through the deletion gate over `files`; never fails.
    static void cleanup(const QString& folder, const QString& runtimeRoot, GateFileManager& files);
    // True when a failed swap-back left the previous runtime in the payload and
    // it is the only usable one: then the transaction folder must stay.
    static bool payloadHoldsTheOnlyRuntime(const QString& payload, const QString& destination);

    // ---- Install ----

    // Called on the installing thread with a fraction (0 to 1) and a status line.
    using ProgressCallback = std::function<void(double fraction, const QString& status)>;

    struct InstallOptions {
        // None: the package table's entry for this machine.
        std::optional<RuntimeVariant> variant {};
        std::optional<QString> applicationSupport {};
        RuntimePackageRegistry registry = RuntimePackageRegistry::standard();
        // The language of the progress lines, asked once per install; required.
        LanguageProvider interfaceLanguage;
        // Leftovers and replaced runtimes are removed through the deletion
        // gate over it; required.
        GateFileManager* files = nullptr;
        // The unpacking runs on it; required.
        Clock* clock = nullptr;
        // The packages are fetched through it; required.
        HttpClient* http = nullptr;
    };

    // Downloads, verifies, assembles and commits the runtime inside a
    // transaction folder in the runtime root that is removed at the end;
    // returns the path of the committed whisper-cli. Runs on the calling
    // thread's event loop and does its disk work on worker threads. Stops
    // the process when `options` lacks its interface language, file system,
    // clock or HTTP client.
    static QCoro::Task<Result<QString>> installManagedRuntime(InstallOptions options, ProgressCallback onProgress,
                                                              CancellationToken token);

    using ResolveBinary = std::function<std::optional<QString>()>;
    using Installer = std::function<QCoro::Task<Result<QString>>(ProgressCallback, CancellationToken)>;

    // The managed runtime complete for the server, else whisper-cli on the PATH with its server.
    static ResolveBinary defaultResolveBinary();
    // installManagedRuntime with the package table and the user's data folder.
    static Installer defaultInstaller(
        LanguageProvider interfaceLanguage, GateFileManager& files, Clock& clock, HttpClient& http);

    // `interfaceLanguage` is the language of the published status lines and
    // errors, asked each time one is built; the process stops when it is empty.
    WhisperRuntimeManager(LanguageProvider interfaceLanguage, ResolveBinary resolveBinary,
        Installer installer, QObject* parent = nullptr);
    ~WhisperRuntimeManager() override;

    bool isInstalling() const { return m_isInstalling; }
    std::optional<double> installProgress() const { return m_installProgress; }
    const QString& statusText() const { return m_statusText; }
    const std::optional<QString>& lastError() const { return m_lastError; }

    // The path of a usable whisper-cli, installing the runtime when none is
    // found. Concurrent calls share one install. Cancelling `caller` ends this
    // call with `cancelled` and, for the call that started the install, the
    // install too.
    QCoro::Task<Result<QString>> installIfNeeded(CancellationToken caller = {});
    // Cancels the running install and shows the cancelled status at once.
    void cancelInstall();

Q_SIGNALS:
    // Any published value changed.
    void stateChanged();

private:
    struct RunningInstall;

    void publish(bool isInstalling, std::optional<double> progress, QString status, std::optional<QString> lastError);
    void applyProgress(const QUuid& id, quint64 generation, double fraction, const QString& status);
    void finish(const QUuid& id);

    bool m_isInstalling = false;
    std::optional<double> m_installProgress;
    QString m_statusText;
    std::optional<QString> m_lastError;
    std::shared_ptr<RunningInstall> m_installTask;
    std::optional<QUuid> m_installID;
    quint64 m_installGeneration = 0;
    LanguageProvider m_interfaceLanguage;
    ResolveBinary m_resolveManagedBinary;
    Installer m_installer;
};

} // namespace velmora
