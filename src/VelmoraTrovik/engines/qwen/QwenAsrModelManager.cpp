/*
 * Brings a model variant from absent or partial to usable and reports success only after checking
 * the result. download() checks tools and disk space, then spawns work(), which writes into a
 * shared outcome that download() reads once the task has ended. A generation counter ties the
 * parts together: cancelling or replacing an install raises it, and progress reports and cleanup
 * carrying an older number leave the published state alone. Code that resumes after a wait checks
 * a QPointer before touching the manager, which may have been destroyed meanwhile.
 */
#include "VelmoraTrovik/engines/qwen/QwenAsrModelManager.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/EngineTexts.h"
#include "VelmoraTrovik/engines/qwen/QwenAsrService.h"
#include "VelmoraTrovik/engines/qwen/QwenModelScopeDownload.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStorageInfo>

namespace velmora {

namespace {

using DownloadError = QwenAsrModelDownloadError;
using Kind = QwenAsrModelDownloadError::Kind;

Error downloadError(Kind kind)
{
    return Error(DownloadError { kind, 0, 0, 0 });
}

QString genericFailure(AppLanguage language)
{
    return EngineTexts::qwenModelDownloadUnfinished(language);
}

// Decimal units, as file sizes are shown.
QString byteCountText(qint64 bytes)
{
    // The English locale is fixed whatever the message language, so 1'500'000'000 reads "1.5 GB".
    return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Sums regular files, or only those whose name ends with the suffix when one is given. A folder
// that cannot be walked counts as 0 bytes.
qint64 regularFileBytes(const QString& folder, bool skipHidden, const QString& suffix = {})
{
    DirectoryWalkOptions options;
    options.skipHidden = skipHidden;
    const auto walked = DirectoryWalker::walk(folder, options);
    if (!walked)
        return 0;
    qint64 total = 0;
    for (const WalkEntry& entry : walked->entries) {
        if (entry.stamp.kind == FileStamp::Kind::regular && (suffix.isEmpty() || entry.name.endsWith(suffix)))
            total += entry.stamp.size;
    }
    return total;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QwenModelDownload::Environment processEnvironment()
{
    QwenModelDownload::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

} // namespace

QString QwenAsrModelDownloadError::localizedMessage(AppLanguage language) const
{
    switch (kind) {
    case Kind::processFailed:
        return genericFailure(language);
    case Kind::insufficientDiskSpace:
        return EngineTexts::qwenNotEnoughDiskSpace(
            language, byteCountText(requiredBytes), byteCountText(availableBytes));
    case Kind::missingDownloader:
        return EngineTexts::qwenDownloaderMissing(language);
    case Kind::incomplete:
        return EngineTexts::qwenDownloadIncompleteResume(language);
    case Kind::cancelled:
        return EngineTexts::downloadCancelled(language);
    case Kind::storageUnavailable:
        return EngineTexts::qwenModelStorageUnavailable(language);
    }
    return genericFailure(language);
}

QString errorDomain(const QwenAsrModelDownloadError&)
{
    return QStringLiteral("Velmora.QwenAsrModelManager.DownloadError");
}

int errorCode(const QwenAsrModelDownloadError& error)
{
    // Codes follow the declaration order from processFailed = 1, so incomplete is 4 and
    // storageUnavailable is 6. Inserting or reordering kinds changes the codes callers see.
    return int(error.kind);
}

QString errorMessage(const QwenAsrModelDownloadError& error, AppLanguage language)
{
    return error.localizedMessage(language);
}

bool errorIsCancellation(const QwenAsrModelDownloadError& error)
{
    return error.kind == Kind::cancelled;
}

QString errorDomain(QwenAsrModelRemovalError)
{
    return QStringLiteral("Velmora.QwenAsrModelManager.ModelRemovalError");
}

int errorCode(QwenAsrModelRemovalError error)
{
    return int(error);
}

QString errorMessage(QwenAsrModelRemovalError, AppLanguage language)
{
    return EngineTexts::modelDownloadingCancelFirst(language);
}

QString QwenAsrModelManager::statusLabel(StatusKey key, AppLanguage language)
{
    switch (key) {
    case StatusKey::preparingRuntime:
        return EngineTexts::qwenRuntimePreparing(language);
    case StatusKey::downloadingModel:
        return EngineTexts::qwenModelDownloading(language);
    case StatusKey::complete:
        return EngineTexts::downloadComplete(language);
    case StatusKey::cancelled:
        return EngineTexts::downloadCancelled(language);
    case StatusKey::failed:
        return EngineTexts::downloadFailed(language);
    case StatusKey::uninstalled:
        return EngineTexts::modelUninstalled(language);
    }
    return {};
}

// The callbacks keep the clock, file manager and HTTP client by reference, so these must outlive
// the returned value and its copies, including the one work() holds. The proxies and the language
// provider are copied in.
QwenAsrModelManager::Operations QwenAsrModelManager::Operations::standard(
    QwenManagedRuntime::ProxyApplier runtimeProxy, QwenModelDownload::ProxyApplier downloadProxy,
    LanguageProvider interfaceLanguage, Clock& clock, GateFileManager& files, HttpClient& http)
{
    Operations operations { .interfaceLanguage = interfaceLanguage };
    operations.runtimeResolver = [] { return resolveRuntimeTools(); };
    operations.runtimeInstaller
        = [runtimeProxy, interfaceLanguage, &clock, &files, &http](
              QwenManagedRuntime::ProgressCallback progress, CancellationToken token) {
              QwenManagedRuntime::InstallOptions options { .interfaceLanguage = interfaceLanguage };
              options.applyProxy = runtimeProxy;
              options.clock = &clock;
              options.files = &files;
              options.http = &http;
              options.inherited = processEnvironment();
              return QwenManagedRuntime::installManagedRuntime(
                  std::move(options), std::move(progress), std::move(token));
          };
    operations.downloader = [downloadProxy, &clock, &files, &http](
                                QString program, QStringList arguments, CancellationToken token) {
        return QwenModelDownload::run(std::move(program), std::move(arguments), processEnvironment(),
            downloadProxy, std::move(token), QwenModelDownload::standardAttempt(clock, files, http));
    };
    operations.isModelInstalled
        = [](QwenAsrModelVariant variant) { return QwenAsrService::firstUsablePath(variant).has_value(); };
    operations.availableCapacity = &QwenModelScopeDownload::availableCapacity;
    operations.modelsRoot = QDir::homePath() + QStringLiteral("/models");
    operations.clock = &clock;
    operations.files = &files;
    return operations;
}

QwenAsrModelManager::QwenAsrModelManager(Operations operations, QObject* parent)
    : QObject(parent), m_operations(std::move(operations))
{
    // The argument has been moved from, so the checks read the member. Both pointers are later
    // dereferenced without another test.
    if (!m_operations.clock)
        qFatal("QwenAsrModelManager: the operations have no clock");
    if (!m_operations.files)
        qFatal("QwenAsrModelManager: the operations have no file system");
}

// Asks the tasks to stop but does not wait for them. They may resume after the manager is gone,
// which is why they hold a QPointer and shared state.
QwenAsrModelManager::~QwenAsrModelManager()
{
    for (const std::optional<TaskHandle>* task : { &m_workTask, &m_drainingTask, &m_progressTask }) {
        if (*task)
            (*task)->cancel();
    }
}

// The managed runtime wins over anything else. Otherwise both parts are needed: an interpreter
// without a hub tool gives none, which makes download() install the managed runtime.
std::optional<QwenManagedRuntime::Tools> QwenAsrModelManager::resolveRuntimeTools()
{
    if (std::optional<Tools> managed = QwenManagedRuntime::resolveManagedTools())
        return managed;
    const std::optional<QString> python = QwenAsrService::resolvePython();
    if (!python)
        return std::nullopt;
    const QString home = QDir::homePath();
    for (const QString& candidate : { home + QStringLiteral("/venvs/qwen3-asr/bin/hf"),
             home + QStringLiteral("/venvs/qwen3-asr/bin/huggingface-cli"),
             QStringLiteral("/opt/homebrew/bin/hf"), QStringLiteral("/usr/local/bin/hf") }) {
        if (isExecutableFile(candidate))
            return Tools { *python, candidate };
    }
    return std::nullopt;
}

// Finished and partial files both count, so the sum grows while the tool is still writing. The
// first walk skips hidden entries, so the partial files under .cache need a walk of their own,
// limited to names ending in .incomplete.
qint64 QwenAsrModelManager::directoryByteCount(const QString& folder)
{
    return regularFileBytes(folder, true)
        + regularFileBytes(folder + QLatin1Char('/') + QwenModelScopeDownload::kStagingFolderName, true)
        + regularFileBytes(
            folder + QStringLiteral("/.cache/huggingface/download"), true, QStringLiteral(".incomplete"));
}

// Slots connected directly run inside this call, so values that belong together must be set in one
// change, or a listener sees a half-updated state. The signals are sent even when the change
// alters nothing.
template <class F> void QwenAsrModelManager::publish(F change)
{
    Q_EMIT objectWillChange();
    change();
    Q_EMIT publishedChanged();
}

// Waits until the earlier task has really ended, not just been told to stop, so that two installs
// never write model files at the same time.
QCoro::Task<void> QwenAsrModelManager::cancelAndJoinPreviousWriter()
{
    QPointer<QwenAsrModelManager> self(this);
    // Both handles are empty during the wait, so another download() call can start a task in the
    // meantime; the next round cancels and joins that one as well.
    for (;;) {
        if (m_progressTask)
            std::exchange(m_progressTask, std::nullopt)->cancel();
        std::optional<TaskHandle> previous = m_workTask ? m_workTask : m_drainingTask;
        m_workTask.reset();
        m_drainingTask.reset();
        if (!previous)
            co_return;
        previous->cancel();
        ++m_downloadGeneration;
        const AppLanguage language = m_operations.interfaceLanguage();
        publish([&] {
            if (m_downloadingVariant)
                m_downloadInterruptions[*m_downloadingVariant] = DownloadInterruption::cancelled();
            m_downloadingVariant.reset();
            m_downloadProgress.reset();
            m_statusText = statusLabel(StatusKey::cancelled, language);
        });
        auto ended = previous->finished();
        co_await std::move(ended);
        if (!self || (!m_workTask && !m_drainingTask))
            co_return;
    }
}

// Returns without waiting for the task. Its handle moves to m_drainingTask, where the next
// download() finds it and waits for it to end before writing.
void QwenAsrModelManager::cancelDownload()
{
    const AppLanguage language = m_operations.interfaceLanguage();
    if (m_progressTask)
        std::exchange(m_progressTask, std::nullopt)->cancel();
    if (m_workTask) {
        m_workTask->cancel();
        m_drainingTask = std::exchange(m_workTask, std::nullopt);
        ++m_downloadGeneration;
    }
    publish([&] {
        if (m_downloadingVariant)
            m_downloadInterruptions[*m_downloadingVariant] = DownloadInterruption::cancelled();
        m_downloadingVariant.reset();
        m_downloadProgress.reset();
        m_statusText = statusLabel(StatusKey::cancelled, language);
    });
}

// Acts only for the install that is still current: after a cancel or a replacement the handles and
// the variant may belong to a newer install, which this must not clear.
void QwenAsrModelManager::cleanUp(quint64 generation)
{
    if (m_downloadGeneration != generation)
        return;
    if (m_progressTask)
        std::exchange(m_progressTask, std::nullopt)->cancel();
    m_workTask.reset();
    publish([&] {
        m_downloadingVariant.reset();
        m_downloadProgress.reset();
    });
}

// Shows the text of whichever known error type this is, else the general failure text, and returns
// the error unchanged so an early exit can publish and return in one step.
Error QwenAsrModelManager::publishFailure(
    QwenAsrModelVariant variant, const Error& error, AppLanguage language)
{
    QString message = genericFailure(language);
    if (const DownloadError* own = error.as<DownloadError>())
        message = own->localizedMessage(language);
    else if (const QwenRuntimeError* runtime = error.as<QwenRuntimeError>())
        message = runtime->localizedMessage(language);
    else if (const QwenModelDownloadFailure* download = error.as<QwenModelDownloadFailure>())
        message = download->localizedMessage(language);
    publish([&] {
        m_lastError = message;
        m_downloadInterruptions[variant] = DownloadInterruption::failed(message);
        m_statusText = statusLabel(StatusKey::failed, language);
    });
    TROVLOG_ERROR(Trovlog::general, "QwenAsrModelManager: install of %{public}s failed (%{public}s)",
        qUtf8Printable(toString(variant)), qUtf8Printable(error.typeName()));
    return error;
}

QCoro::Task<Result<void>> QwenAsrModelManager::download(QwenAsrModelVariant variant)
{
    QPointer<QwenAsrModelManager> self(this);
    const std::optional<Tools> tools = m_operations.runtimeResolver();
    // This shortcut comes before the join, so asking for a variant that is ready leaves another
    // variant's running install alone.
    if (m_operations.isModelInstalled(variant) && tools) {
        if (m_downloadInterruptions.contains(variant))
            publish([&] { m_downloadInterruptions.erase(variant); });
        co_return {};
    }
    auto joining = cancelAndJoinPreviousWriter();
    co_await std::move(joining);
    if (!self)
        co_return std::unexpected(downloadError(Kind::cancelled));
    // Needed after the join, which may just have marked this same variant as cancelled.
    if (m_downloadInterruptions.contains(variant))
        publish([&] { m_downloadInterruptions.erase(variant); });

    const auto failEarly = [&](const Error& error) -> Result<void> {
        const Error typed = error.as<DownloadError>() ? error : downloadError(Kind::storageUnavailable);
        return std::unexpected(publishFailure(variant, typed, m_operations.interfaceLanguage()));
    };
    const QString destination = m_operations.modelsRoot + QLatin1Char('/') + directoryName(variant);
    if (!QDir().mkpath(m_operations.modelsRoot))
        co_return failEarly(downloadError(Kind::storageUnavailable));

    const qint64 expected = expectedDownloadBytes(variant);
    const qint64 present
        = m_operations.isModelInstalled(variant) ? expected : directoryByteCount(destination);
    const qint64 runtimeBytes = tools ? 0 : kRuntimeBytes;
    // Example: 4 GB expected, 1 GB present and no tools need 3 + 1.5 + 1 = 5.5 GB. With more
    // present than expected the model part is 0, not negative.
    const qint64 required
        = std::max<qint64>(0, expected - std::max<qint64>(0, present)) + runtimeBytes + kSpaceMargin;
    // An unknown capacity does not block the install; only a known shortage does.
    if (const std::optional<qint64> available = m_operations.availableCapacity(m_operations.modelsRoot);
        available && *available < required)
        co_return failEarly(Error(DownloadError { Kind::insufficientDiskSpace, 0, required, *available }));
    // Created after the space check, so a refusal for lack of space leaves no new empty folder.
    if (!QDir().mkpath(destination))
        co_return failEarly(downloadError(Kind::storageUnavailable));

    const AppLanguage language = m_operations.interfaceLanguage();
    // Read after the join, which may raise the counter; an earlier value would make this install
    // look replaced from the start.
    const quint64 generation = m_downloadGeneration;
    publish([&] {
        m_downloadingVariant = variant;
        m_downloadProgress = 0.0;
        m_lastError.reset();
        m_statusText
            = statusLabel(tools ? StatusKey::downloadingModel : StatusKey::preparingRuntime, language);
    });

    // Starts as cancelled, so a task that ends without writing a result does not count as success.
    // Shared ownership keeps it valid for the task and this coroutine, whichever ends last.
    auto outcome = std::make_shared<Result<void>>(std::unexpected(Error::cancelled()));
    TaskHandle task = spawnTask(
        [self, variant, tools, destination, generation, outcome](CancellationToken token) -> QCoro::Task<> {
            if (!self)
                co_return;
            QCoro::Task<> running = self->work(variant, tools, destination, generation, outcome, token);
            co_await std::move(running);
        });
    // The local handle is kept as well: m_workTask may be cleared during the wait, and
    // task.isCancelled() is still asked afterwards.
    m_workTask = task;
    auto ended = task.finished();
    co_await std::move(ended);
    if (!self)
        co_return std::unexpected(downloadError(Kind::cancelled));

    Result<void> result = *outcome;
    // A tool that ends without error does not prove the model usable, so the installed check runs
    // again before progress reaches 1.0; if it fails, the result becomes incomplete.
    if (result && m_downloadGeneration == generation) {
        if (m_operations.isModelInstalled(variant)) {
            publish([&] {
                m_downloadProgress = 1.0;
                m_statusText = statusLabel(StatusKey::complete, language);
                m_downloadInterruptions.erase(variant);
            });
            cleanUp(generation);
            co_return {};
        }
        result = std::unexpected(downloadError(Kind::incomplete));
    } else if (result) {
        result = std::unexpected(Error::cancelled());
    }

    const Error& error = result.error();
    const QwenRuntimeError* runtime = error.as<QwenRuntimeError>();
    // Cancellation can show up as a general error, as the runtime's own kind, as a cancelled task
    // or as a newer generation. An error caused by stopping the tool must not be published as a
    // failure.
    if (error.isCancelled() || (runtime && runtime->kind == QwenRuntimeError::Kind::cancelled)
        || task.isCancelled() || m_downloadGeneration != generation) {
        // With a newer generation, cancelDownload() or the join has already published the
        // cancelled state.
        if (m_downloadGeneration == generation)
            publish([&] {
                m_statusText = statusLabel(StatusKey::cancelled, language);
                m_downloadInterruptions[variant] = DownloadInterruption::cancelled();
            });
        cleanUp(generation);
        co_return std::unexpected(downloadError(Kind::cancelled));
    }
    if (m_downloadGeneration == generation)
        publishFailure(variant, error, language);
    cleanUp(generation);
    co_return std::unexpected(error);
}

QCoro::Task<> QwenAsrModelManager::work(QwenAsrModelVariant variant, std::optional<Tools> tools,
    QString destination, quint64 generation, std::shared_ptr<Result<void>> outcome, CancellationToken token)
{
    QPointer<QwenAsrModelManager> self(this);
    // A copy, because the manager may be destroyed during a wait while the callbacks are still in
    // use.
    const Operations operations = m_operations;
    const bool needsRuntime = !tools;
    if (!tools) {
        // With the model in place the runtime is the whole job and may fill the bar to 0.99.
        // Otherwise it gets the first 0.24, just below the 0.25 where the model part begins.
        const double span = operations.isModelInstalled(variant) ? 0.99 : 0.24;
        QwenManagedRuntime::ProgressCallback progress = [self, generation, variant, span](
                                                            double fraction, const QString& text) {
            // A report may still arrive after a cancel. The variant is compared too, since
            // cleanUp() clears it without raising the generation.
            if (!self || self->m_downloadGeneration != generation || self->m_downloadingVariant != variant)
                return;
            self->publish([&] {
                self->m_downloadProgress = std::min(std::max(fraction, 0.0) * span, span);
                self->m_statusText = text;
            });
        };
        QCoro::Task<Result<Tools>> installing = operations.runtimeInstaller(progress, token);
        Result<Tools> installed = co_await std::move(installing);
        if (!installed) {
            *outcome = std::unexpected(installed.error());
            co_return;
        }
        tools = *installed;
    }
    if (operations.isModelInstalled(variant)) {
        *outcome = {};
        co_return;
    }
    // The runtime install may have outlived the manager, and the next call is on the manager
    // itself.
    if (!self) {
        *outcome = std::unexpected(Error::cancelled());
        co_return;
    }
    beginModelProgress(variant, destination, expectedDownloadBytes(variant), needsRuntime, generation);
    QCoro::Task<Result<void>> downloading = operations.downloader(tools->huggingFaceCLI,
        { QStringLiteral("download"), repositoryID(variant), QStringLiteral("--local-dir"), destination },
        token);
    *outcome = co_await std::move(downloading);
}

void QwenAsrModelManager::beginModelProgress(QwenAsrModelVariant variant, const QString& destination,
    qint64 expectedBytes, bool needsRuntime, quint64 generation)
{
    if (m_downloadGeneration != generation || m_downloadingVariant != variant)
        return;
    const AppLanguage language = m_operations.interfaceLanguage();
    publish([&] { m_statusText = statusLabel(StatusKey::downloadingModel, language); });
    if (m_progressTask)
        std::exchange(m_progressTask, std::nullopt)->cancel();
    const double expected = double(std::max<qint64>(expectedBytes, 1));
    // After a runtime install the bar goes on from 0.25: 1 GB of 4 GB then gives 0.25 + 0.75 *
    // 0.25 = 0.4375.
    const double base = needsRuntime ? 0.25 : 0.0;
    const double span = 1.0 - base;
    QPointer<QwenAsrModelManager> self(this);
    m_progressTask = spawnTask([self, destination, expected, base, span, generation, clock = m_operations.clock](
                                   CancellationToken token) -> QCoro::Task<> {
            // The conditions are tested again after each sleep, so self is not used once the
            // manager is gone; the clock pointer is captured separately for the same reason.
            while (!token.isCancelled() && self && self->m_downloadGeneration == generation) {
                // Held at 0.99, because the folder may grow past the expected size and 1.0 is left
                // to download() after its check. Bytes kept from an earlier attempt count at once.
                const double fraction = std::min(double(directoryByteCount(destination)) / expected, 0.99);
                self->publish([&] { self->m_downloadProgress = base + span * fraction; });
                (void)co_await sleepFor(*clock, std::chrono::milliseconds(400), token);
            }
        });
}

// Refuses only the variant being installed; another one can be removed during an install.
Result<void> QwenAsrModelManager::uninstall(QwenAsrModelVariant variant)
{
    if (m_downloadingVariant == variant)
        return std::unexpected(Error(ModelRemovalError::downloadInProgress));
    // Having no usable folder counts as success and publishes nothing.
    const std::optional<QString> folder = QwenAsrService::firstUsablePath(variant);
    if (!folder)
        return {};
    Result<ExecuteSafetyGate::Receipt> removed
        = ExecuteSafetyGate::removeInstalledModelPermanently(*folder, *m_operations.files,
            ExecuteSafetyGate::defaultWhisperModelsRoot(), ExecuteSafetyGate::defaultQwenModelsRoot());
    if (!removed)
        return std::unexpected(removed.error());
    const AppLanguage language = m_operations.interfaceLanguage();
    publish([&] {
        m_statusText = statusLabel(StatusKey::uninstalled, language);
        m_lastError.reset();
        m_downloadInterruptions.erase(variant);
    });
    return {};
}

} // namespace velmora
