#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/engines/whisper/WhisperModelIntegrity.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velmora {

class AppSettings;
class Clock;
class GateFileManager;
class SerialExecutor;

// Why a model download failed. The payloads serve logs and logic; no message
// shows them.
struct WhisperModelDownloadError {
    enum class Kind {
        incomplete = 1, // byteCount: bytes of the partial on disk
        http, // status
        promoteFailed, // reason
        cancelled,
        checksumMismatch,
        verificationUnavailable,
        invalidResponse,
        incompatiblePartial,
        network, // status: the network layer's error code
        insecureRedirect,
        tooManyRedirects,
        diskFull, // byteCount: bytes the download still needs on the disk
        missingAtSource, // status: 404 or 410 from every source
        unreachable, // status: the network layer's error code; no source could be reached
        invalidSource, // reason: the host setting that names no host
    };

    Kind kind = Kind::invalidResponse;
    qint64 byteCount = 0;
    int status = 0;
    QString reason;
    // How long the server asked us to wait before the next attempt.
    std::optional<std::chrono::milliseconds> retryAfter;

    bool operator==(const WhisperModelDownloadError&) const = default;

    static WhisperModelDownloadError incomplete(qint64 bytes) { return {Kind::incomplete, bytes, 0, {}, {}}; }
    static WhisperModelDownloadError http(int status) { return {Kind::http, 0, status, {}, {}}; }
    static WhisperModelDownloadError promoteFailed(QString why) { return {Kind::promoteFailed, 0, 0, std::move(why), {}}; }
    static WhisperModelDownloadError of(Kind kind) { return {kind, 0, 0, {}, {}}; }
    static WhisperModelDownloadError diskFull(qint64 needed) { return {Kind::diskFull, needed, 0, {}, {}}; }
    static WhisperModelDownloadError invalidSource(QString setting)
    {
        return {Kind::invalidSource, 0, 0, std::move(setting), {}};
    }

    QString localizedMessage(AppLanguage language) const;
};

QString errorDomain(const WhisperModelDownloadError& error);
int errorCode(const WhisperModelDownloadError& error);
QString errorMessage(const WhisperModelDownloadError& error, AppLanguage language);
bool errorIsCancellation(const WhisperModelDownloadError& error);

// A model cannot be removed right now.
enum class WhisperModelRemovalError { downloadInProgress = 1 };

QString errorDomain(WhisperModelRemovalError error);
int errorCode(WhisperModelRemovalError error);
QString errorMessage(WhisperModelRemovalError error, AppLanguage language);

// Owns the Whisper model files: one file per tier in one models folder. It
// tells cheaply whether a tier's model is usable, verifies installed files in
// the background and remembers each verdict while the file is unchanged,
// removes models through the deletion gate and downloads them.
//
// The instance lives on the main thread and is used only there. Transfers run
// on its own worker thread, digest checks on the global pool; both report
// back to the main thread. Every published change is announced by
// objectWillChange() before and publishedChanged() after it.
class WhisperModelManager final : public QObject {
    Q_OBJECT

public:
    using DownloadError = WhisperModelDownloadError;
    using ModelRemovalError = WhisperModelRemovalError;
    using Identity = WhisperModelIntegrity::Identity;
    using State = WhisperModelIntegrity::State;

    // Safe to call from any thread.
    using IdentityProvider = std::function<Identity(WhisperModelTier)>;
    // A fraction 0...1; called from any thread.
    using ProgressCallback = std::function<void(double)>;
    // Exchanges two paths, or fails.
    using Swapper = std::function<Result<void>(const QString& first, const QString& second)>;

    struct DownloadSources {
        QUrl primary;
        QUrl mirror;
    };

    // What a running download is doing besides moving bytes, for its row.
    struct DownloadNotice {
        enum class Kind {
            retrying, // a failure that can heal; the next attempt starts after `wait`
            restartedAfterMismatch, // the whole file did not match and is downloaded again
        };
        Kind kind = Kind::retrying;
        int attempt = 0; // the attempt that comes next, counted from 1
        std::chrono::seconds wait{0};

        bool operator==(const DownloadNotice&) const = default;
    };
    // Called from the transfer's thread.
    using NoticeCallback = std::function<void(std::optional<DownloadNotice>)>;
    // A request of a transfer and the head it met, or the failure that came first.
    using SentCallback
        = std::function<void(const HttpRequest&, const std::expected<HttpResponseHead, HttpError>&)>;
    // Free bytes on the file system that holds the folder; none when unknown.
    using FreeSpaceProbe = std::function<std::optional<qint64>(const QString& folder)>;

    // What one transfer needs beyond its files: cancellation, the clock of
    // the lock wait and the deletion gate's second root.
    struct TransferControl {
        CancellationToken token;
        Clock* clock = nullptr; // required
        QString qwenModelsRoot; // the gate's default when empty
        GateFileManager* fileManager = nullptr; // required
        // The wait between attempts; a sleep on `clock` in steps of a second,
        // each reported through `notice`, when absent.
        std::function<QCoro::Task<Result<void>>(std::chrono::milliseconds, CancellationToken)> pause;
        // Asked before the first byte is written; no check when absent.
        FreeSpaceProbe freeSpace;
        // Retries and restarts as they happen; nothing while bytes flow.
        NoticeCallback notice;
        // Each request sent, with the head it met or the failure that came
        // first; for the log of a real transfer. Nothing when absent.
        SentCallback sent;
    };

    // The services a manager uses; tests replace them.
    struct Environment {
        // Download addresses of a tier; by default the hub, mirror and owner
        // stored in the settings, read when each download starts.
        std::function<Result<DownloadSources>(WhisperModelTier)> sources {};
        // The downloads' HTTP client, read from the worker thread; required
        // to download (download() stops the process without it).
        HttpClient* http = nullptr;
        Clock* clock = nullptr; // required
        QString qwenModelsRoot {};
        int maximumAttempts = kMaximumAttempts;
        // The language of the published download errors, asked each time
        // one is built; required.
        LanguageProvider interfaceLanguage;
        // Models and replaced files are removed through the deletion gate
        // over it; required.
        GateFileManager* files = nullptr;
        // The free space of the models folder's file system.
        FreeSpaceProbe freeSpace {};

        static Environment standard(LanguageProvider interfaceLanguage, Clock& clock, GateFileManager& files,
            HttpClient* http = nullptr);
    };

    static constexpr int kMaximumAttempts = 40;
    // Waits between attempts after a failure that can heal (a server error,
    // a dropped connection): doubling from the first, never above the cap;
    // a server's Retry-After is honoured up to its own cap. The waits since
    // the last attempt that kept bytes add up to at most kRetryBudget; the
    // download then ends with the last failure. A source that refuses (no
    // such file, no access) or cannot be reached is not waited for: the
    // other source is asked at once, and when both refuse the download ends.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{1000};
    static constexpr std::chrono::milliseconds kLargestRetryDelay{30000};
    static constexpr std::chrono::milliseconds kLargestRetryAfter{120000};
    static constexpr std::chrono::milliseconds kRetryBudget{180000};
    static constexpr int kMaximumRedirects = 10;
    static constexpr qint64 kWriteBufferSize = 65536;
    static constexpr double kLargestFlowingProgress = 0.99;
    static constexpr qint64 kLargestSidecarSize = 4096;

    // Byte count and SHA-256 of each tier's file at the pinned revision.
    static Identity defaultIdentity(WhisperModelTier tier);
    // "~/.cache/whisper-models".
    static QString defaultModelsDirectory();
    // The addresses named by the settings "whisperModelHubHost",
    // "whisperModelMirrorHost" and "whisperModelRepositoryOwner"; a blank
    // value means its default. A value that names no host (or no single
    // owner segment) is refused with DownloadError::invalidSource.
    static Result<DownloadSources> configuredSources(WhisperModelTier tier, const AppSettings& settings);
    // Free bytes for an unprivileged writer, from the file system's status.
    static std::optional<qint64> freeSpaceOf(const QString& folder);

    // Stops the process when `environment` lacks its interface language, clock
    // or file system.
    WhisperModelManager(std::optional<QString> modelsDirectory, IdentityProvider identityProvider,
                        Environment environment, QObject* parent = nullptr);
    ~WhisperModelManager() override;

    const QString& modelsDirectory() const { return m_modelsDirectory; }
    // modelsDirectory + the tier's file name.
    QString modelPath(WhisperModelTier tier) const;

    // Published state.
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    bool isDownloading() const { return m_isDownloading; }
    std::optional<WhisperModelTier> downloadingTier() const { return m_downloadingTier; }
    std::optional<QString> lastDownloadError() const { return m_lastDownloadError; }
    // A retry wait or a restart of the running download; none otherwise.
    std::optional<DownloadNotice> downloadNotice() const { return m_downloadNotice; }
    const std::map<WhisperModelTier, State>& integrityResults() const { return m_integrityResults; }

    // One status call, never a read: missing, unavailable, incomplete (wrong
    // size), or the cached verdict while the file is unchanged, else
    // unchecked. Installed and usable means unchecked, checking or verified.
    State installationState(WhisperModelTier tier) const;
    static bool isUsable(State state);
    // The file has the expected size, and its digest was found to differ:
    // it is some other file, not an unfinished download.
    bool hasDigestMismatch(WhisperModelTier tier) const;
    // The share of the model a partial download keeps on disk (0...0.99),
    // when one is there and no model is installed in its place.
    std::optional<double> keptShare(WhisperModelTier tier) const;
    // Whether recognition may use the tier's model now: the same rule as
    // everywhere else (isUsable of installationState). A file no digest
    // verdict covers yet is usable, and its verification is started in the
    // background, so the next use, the settings window and this one meet
    // the same verdict.
    bool usableForRecognition(WhisperModelTier tier);

    // Checks the tiers one at a time, skipping files whose verdict still
    // holds. Cancelling the token stops it; remaining tiers are left alone.
    QCoro::Task<void> verifyInstalledModels(QList<WhisperModelTier> tiers, CancellationToken token = {});

    // Removes the tier's model file, and a partial download with its
    // sidecar, through the deletion gate; refused while any download runs.
    // The empty lock file stays: another process may hold it.
    Result<void> uninstall(WhisperModelTier tier);

    void cancelDownload();

    // Downloads, verifies and installs the tier's model. Returns only once
    // the file is in place and re-verified; on failure or cancel the error
    // (DownloadError::cancelled for a cancel) is also in lastDownloadError.
    QCoro::Task<Result<void>> download(WhisperModelTier tier);

    // ---- The download, off the main thread ----

    // The writer lock, the attempt loop over mirror and primary, the trust
    // of a partial, retries and promotion. The answers of `http` are read on
    // the calling thread, which runs an event loop; each is held to the
    // client's unread bound and the write buffer, whatever the sender's speed.
    // Stops the process when `control` lacks its clock or file manager.
    static QCoro::Task<Result<void>> downloadWithResume(QUrl primary, QUrl mirror, QString destination,
        QString partial, Identity identity, HttpClient& http, int maximumAttempts, ProgressCallback progress,
        TransferControl control);

    // One HTTP transfer into the partial file: resumes a trusted partial with
    // a Range request, proves an untrusted one byte for byte. A server's
    // Retry-After date is read against `clock`.
    static QCoro::Task<Result<void>> resumeCurlStyle(QUrl from, QString partial, qint64 existing,
        Identity identity, bool trustedPartial, HttpClient& http, ProgressCallback progress,
        const Clock& clock, CancellationToken token, SentCallback sent = {});

    // The last size and digest checks, then the exchange into place. The
    // model replaced by the exchange is removed through the gate over the
    // control's file manager; stops the process when it has none.
    static Result<void> promoteVerifiedPartial(const QString& partial, const QString& destination,
                                               qint64 minimumBytes, qint64 maximumBytes,
                                               std::optional<qint64> expectedTotal,
                                               std::optional<QString> expectedSHA256, const Swapper& swapper,
                                               const TransferControl& control);

    static QString partialPath(const QString& modelPath); // + ".part"
    static QString sidecarPath(const QString& partialPath); // + ".identity.part"
    static QString lockPath(const QString& modelPath); // + ".download.lock"

Q_SIGNALS:
    void objectWillChange();
    void publishedChanged();

private:
    QCoro::Task<void> cancelAndJoinPreviousWriter();
    void setDownloadFlags(bool downloading, std::optional<WhisperModelTier> tier, std::optional<double> progress);
    void setLastDownloadError(std::optional<QString> message);
    void setIntegrityResult(WhisperModelTier tier, std::optional<State> state);
    void forgetVerdict(WhisperModelTier tier);
    template <class F> void publish(F change);

    QString m_modelsDirectory;
    IdentityProvider m_identityProvider;
    Environment m_environment;
    std::unique_ptr<SerialExecutor> m_worker;

    std::optional<double> m_downloadProgress;
    bool m_isDownloading = false;
    std::optional<WhisperModelTier> m_downloadingTier;
    std::optional<QString> m_lastDownloadError;
    std::optional<DownloadNotice> m_downloadNotice;
    std::map<WhisperModelTier, State> m_integrityResults;
    std::map<WhisperModelTier, WhisperModelIntegrity::Fingerprint> m_checkedFiles;
    std::optional<TaskHandle> m_downloadTask;
    // The download() call in flight, finished once it has published its end:
    // a later call starts publishing only after that.
    std::optional<TaskHandle> m_downloadCall;
    std::optional<TaskHandle> m_drainingTask;
    quint64 m_downloadGeneration = 0;
};

} // namespace velmora
