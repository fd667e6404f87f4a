#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"
#include "VelmoraTrovik/engines/qwen/QwenModelDownload.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace velmora {

class GateFileManager;
class HttpClient;

// Why a Qwen model install did not end with a usable model.
struct QwenAsrModelDownloadError {
    enum class Kind {
        processFailed = 1,
        insufficientDiskSpace,
        missingDownloader,
        incomplete,
        cancelled,
        storageUnavailable
    };

    Kind kind = Kind::incomplete;
    int exitStatus = 0; // processFailed only
    qint64 requiredBytes = 0; // insufficientDiskSpace only
    qint64 availableBytes = 0; // insufficientDiskSpace only

    bool operator==(const QwenAsrModelDownloadError&) const = default;
    QString localizedMessage(AppLanguage language) const;
};
QString errorDomain(const QwenAsrModelDownloadError& error);
int errorCode(const QwenAsrModelDownloadError& error);
QString errorMessage(const QwenAsrModelDownloadError& error, AppLanguage language);
bool errorIsCancellation(const QwenAsrModelDownloadError& error);

enum class QwenAsrModelRemovalError { downloadInProgress = 1 };
QString errorDomain(QwenAsrModelRemovalError error);
int errorCode(QwenAsrModelRemovalError error);
QString errorMessage(QwenAsrModelRemovalError error, AppLanguage language);

// Makes a Qwen variant ready: installs the managed runtime when it is
// missing, then downloads the model with the runtime's hub tool, and
// publishes the variant, progress, a status line, the last error and how
// each variant's last install was interrupted. One install runs at a time:
// a new one cancels and waits for the one before.
//
// Lives on the main thread and is used only there; the install runs as a
// task of its own on the same event loop. Every published change is
// announced by objectWillChange() before and publishedChanged() after it.
class QwenAsrModelManager final : public QObject {
    Q_OBJECT

public:
    using DownloadError = QwenAsrModelDownloadError;
    using ModelRemovalError = QwenAsrModelRemovalError;
    using Tools = QwenManagedRuntime::Tools;

    // How a variant's last install ended early.
    struct DownloadInterruption {
        enum class Kind { failed, cancelled };
        Kind kind = Kind::cancelled;
        QString message; // failed only
        bool operator==(const DownloadInterruption&) const = default;
        static DownloadInterruption failed(QString message) { return { Kind::failed, std::move(message) }; }
        static DownloadInterruption cancelled() { return { Kind::cancelled, {} }; }
    };

    enum class StatusKey { preparingRuntime, downloadingModel, complete, cancelled, failed, uninstalled };
    static QString statusLabel(StatusKey key, AppLanguage language);

    // What the manager uses; safe to call from the main thread.
    struct Operations {
        std::function<std::optional<Tools>()> runtimeResolver {};
        std::function<QCoro::Task<Result<Tools>>(QwenManagedRuntime::ProgressCallback, CancellationToken)>
            runtimeInstaller {};
        // The hub tool and its arguments.
        std::function<QCoro::Task<Result<void>>(QString program, QStringList arguments, CancellationToken)>
            downloader {};
        std::function<bool(QwenAsrModelVariant)> isModelInstalled {};
        // Free bytes on the folder's volume; none when unknown.
        std::function<std::optional<qint64>(const QString& folder)> availableCapacity {};
        QString modelsRoot {};
        // The language of the published status lines and errors, asked each
        // time one is built; required.
        LanguageProvider interfaceLanguage;
        // The progress polls and the runtime install's waits run on it; required.
        Clock* clock = nullptr;
        // Models are uninstalled through the deletion gate over it; required.
        GateFileManager* files = nullptr;

        // The real runtime, hub tool, model folders and volume; the
        // application gives the proxy of the runtime's and the tool's
        // children, the interface language, the clock, the file system and
        // the HTTP client of the downloads.
        static Operations standard(QwenManagedRuntime::ProxyApplier runtimeProxy,
            QwenModelDownload::ProxyApplier downloadProxy, LanguageProvider interfaceLanguage, Clock& clock,
            GateFileManager& files, HttpClient& http);
    };

    static constexpr qint64 kRuntimeBytes = 1'500'000'000;
    static constexpr qint64 kSpaceMargin = 1'000'000'000;

    // Stops the process when `operations` lacks its interface language, clock
    // or file system.
    explicit QwenAsrModelManager(Operations operations, QObject* parent = nullptr);
    ~QwenAsrModelManager() override;

    // The managed runtime's tools, else an interpreter with a hub tool found
    // in the usual places, else none.
    static std::optional<Tools> resolveRuntimeTools();
    // Bytes a model download has written so far into `folder`: its visible
    // files, the ModelScope staging files and the hub tool's partial files.
    static qint64 directoryByteCount(const QString& folder);

    std::optional<QwenAsrModelVariant> downloadingVariant() const { return m_downloadingVariant; }
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    const QString& statusText() const { return m_statusText; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::map<QwenAsrModelVariant, DownloadInterruption>& downloadInterruptions() const
    {
        return m_downloadInterruptions;
    }

    // Installs what the variant still needs and returns once it is ready.
    // DownloadError::cancelled when cancelled or superseded; otherwise the
    // failure, already published.
    QCoro::Task<Result<void>> download(QwenAsrModelVariant variant);
    void cancelDownload();
    // Removes the variant's model folder through the deletion gate.
    Result<void> uninstall(QwenAsrModelVariant variant);

Q_SIGNALS:
    void objectWillChange();
    void publishedChanged();

private:
    QCoro::Task<void> cancelAndJoinPreviousWriter();
    QCoro::Task<> work(QwenAsrModelVariant variant, std::optional<Tools> tools, QString destination,
        quint64 generation, std::shared_ptr<Result<void>> outcome, CancellationToken token);
    void beginModelProgress(QwenAsrModelVariant variant, const QString& destination, qint64 expectedBytes,
        bool needsRuntime, quint64 generation);
    void cleanUp(quint64 generation);
    Error publishFailure(QwenAsrModelVariant variant, const Error& error, AppLanguage language);
    template <class F> void publish(F change);

    Operations m_operations;
    std::optional<QwenAsrModelVariant> m_downloadingVariant;
    std::optional<double> m_downloadProgress;
    QString m_statusText;
    std::optional<QString> m_lastError;
    std::map<QwenAsrModelVariant, DownloadInterruption> m_downloadInterruptions;

    std::optional<TaskHandle> m_workTask;
    std::optional<TaskHandle> m_drainingTask;
    std::optional<TaskHandle> m_progressTask;
    quint64 m_downloadGeneration = 0;
};

} // namespace velmora
