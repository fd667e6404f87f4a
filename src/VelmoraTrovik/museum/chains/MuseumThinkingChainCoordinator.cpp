/*
 * Keeps the state of every chain and history run by key, makes the model calls those runs use and
 * writes the results to the archive in the background. A run is first admitted, then spawned as a
 * task that clears its own entries at the end; in between it reports progress and ends in a saved
 * chain or a recorded failure. Published maps and the archive value hold the same saved data, so a
 * change goes to both before the archive is encoded. Encoded bytes then pass to the store, whose
 * executor does the file work. Keys carry a prefix for their sort of run, which lets one set of
 * maps serve them all.
 */
#include "VelmoraTrovik/museum/chains/MuseumThinkingChainCoordinator.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructureError.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/museum/chains/MuseumChainCoordinatorSupport.h"
#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/museum/chains/MuseumChainPrompts.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/settings/MuseumSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <mutex>

namespace velmora {

// The archive file and its writer: the newest state queued wins, and a file
// that loaded as the empty archive is set aside once before it is replaced.
struct MuseumThinkingChainCoordinator::Store {
    // The flag from loading is handed on here, so the first write knows whether to move the old
    // file out of the way.
    Store(QString path, Clock& clock, bool unreadable)
        : path(std::move(path))
        , clock(clock)
        , executor(QStringLiteral("Velmora.MuseumThinkingChainArchive"))
        , shared(std::make_shared<Shared>())
    {
        shared->setAside = unreadable;
    }

    // Shared by the saving thread and the executor's jobs; both fields are touched only under the
    // lock once jobs are queued.
    struct Shared {
        std::mutex lock;
        std::optional<QByteArray> pending;
        bool setAside = false;
    };

    // Each call replaces the waiting bytes and queues a job. If two saves arrive before the first
    // job runs, that job writes the second state and the second job finds nothing left. Skipping a
    // state loses nothing, as the coordinator encodes the whole archive each time.
    void save(QByteArray bytes)
    {
        {
            std::lock_guard guard(shared->lock);
            shared->pending = std::move(bytes);
        }
        const QString target = path;
        const QString asideName = target + QStringLiteral(".unreadable-")
            + clock.wallNow().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // The job holds the shared state and copies of both names, so it does not reach into the
        // store itself.
        executor.post([state = shared, target, asideName] {
            std::optional<QByteArray> bytes;
            bool setAside = false;
            {
                std::lock_guard guard(state->lock);
                bytes.swap(state->pending);
                // Taken and cleared in one step under the lock, so only one job tries the
                // renaming.
                setAside = std::exchange(state->setAside, false);
            }
            // This must come before the write, which would otherwise replace the unreadable file
            // and lose its content.
            if (setAside && QFile::exists(target)) {
                if (QFile::rename(target, asideName))
                    TROVLOG_ERROR(Trovlog::general,
                        "DiziRedizo thinking chain archive unreadable, kept as %s", asideName);
                else
                    TROVLOG_ERROR(Trovlog::general,
                        "DiziRedizo thinking chain archive could not be set aside: %s", target);
            }
            // An earlier job has already taken the newest bytes.
            if (!bytes)
                return;
            if (!QDir().mkpath(QFileInfo(target).path())) {
                TROVLOG_ERROR(Trovlog::general, "DiziRedizo thinking chain save failed: %s", target);
                return;
            }
            AtomicWriteOptions options;
            options.mode = 0600;
            // A failed write is logged and not retried; the next change queues the full state
            // again.
            if (const auto written = AtomicFile::replace(target, *bytes, options); !written)
                TROVLOG_ERROR(Trovlog::general, "DiziRedizo thinking chain save failed: %s",
                    errorMessage(written.error(), AppLanguage::en));
        });
    }

    QString path;
    Clock& clock;
    SerialExecutor executor;
    std::shared_ptr<Shared> shared;
};

namespace {

// qFatal ends the process, so the reference returned is never made from a null pointer.
template <class T> T& required(T* pointer, const char* what)
{
    if (!pointer)
        qFatal("MuseumThinkingChainCoordinator: %s is required", what);
    return *pointer;
}

// The short first hex digits of a text's SHA-256.
QString digest(const QString& text, qsizetype length)
{
    // Sixteen digits keep 64 bits of the hash and twelve keep 48.
    return LongSessionStableSHA256::hexDigest(text).left(length);
}

// One call through the pipeline: the configuration's output cap is the
// mode's, and the input's language without its markers is the hint.
QCoro::Task<Result<QString>> pipelineCall(std::shared_ptr<StructurePipeline> pipeline,
    StructurePipeline::StructureRuntimeConfig config, StructureProviderKind provider, AppLanguage language,
    QString input, StructureMode mode, CancellationToken cancellation)
{
    // The cap has to be read here, because the mode is moved into the request further down.
    config.maxOutputTokensOverride = mode.maxOutputTokens;
    // The hint is judged on the input without its markers; an input whose
    // markers cannot be taken out gets no hint, as one of no detected
    // language, rather than one judged on the markers too.
    const std::optional<QString> judged = MuseumChainPrompts::withoutProtocolPrefixes(input);
    const std::optional<LongSessionLanguage> detected
        = judged ? detectLongSessionLanguage(*judged) : std::nullopt;
    StructurePipeline::RunArguments arguments;
    // The model still receives the input with its markers; only the language check uses the
    // stripped text.
    arguments.request.transcript = input;
    arguments.request.mode = std::move(mode);
    arguments.request.language = language;
    arguments.request.weakASRRepair = false;
    if (detected)
        arguments.request.transcriptLanguageHint = toString(*detected);
    arguments.preferred = provider;
    arguments.config = std::move(config);
    arguments.requestID = QUuid::createUuid();
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    arguments.cancellation = cancellation;
    // The pipeline is held by value in this coroutine, which keeps it alive while the call is
    // suspended.
    Result<StructureResult> result = co_await pipeline->run(std::move(arguments));
    if (!result)
        co_return std::unexpected(std::move(result.error()));
    co_return result->structuredText;
}

// The museum's time limits and context over a long-session configuration.
StructurePipeline::StructureRuntimeConfig chainConfig(StructurePipeline::StructureRuntimeConfig config)
{
    // The context size is set outright, while the two limits are only raised: a timeout of 600
    // becomes 900, but one of 1200 stays.
    config.localNumCtx = 8192;
    config.timeout = std::max(config.timeout, 900.0);
    config.cloudTimeout = std::max(config.cloudTimeout, 240.0);
    return config;
}

// One call with the online provider: its key is read aside first, so a
// keyring that does not answer holds the chain, never the window.
QCoro::Task<Result<QString>> cloudPipelineCall(std::shared_ptr<StructurePipeline> pipeline,
    AppSettings* settings, AppLanguage language, QString input, StructureMode mode,
    CancellationToken cancellation)
{
    // The settings are held by plain pointer across the waits and must outlive the call.
    auto configuring = longSessionStructureRuntimeConfigReadingKeyAside(*settings, cancellation);
    const StructurePipeline::StructureRuntimeConfig keyed = co_await std::move(configuring);
    const StructurePipeline::StructureRuntimeConfig config = chainConfig(keyed);
    auto calling = pipelineCall(std::move(pipeline), config, StructureProviderKind::cloud, language,
        std::move(input), std::move(mode), cancellation);
    co_return co_await std::move(calling);
}

} // namespace

MuseumThinkingChainCoordinator::MuseumThinkingChainCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    required(m_dependencies.defaults, "defaults");
    Clock& clock = required(m_dependencies.clock, "clock");
    required(m_dependencies.tagger, "tagger");
    if (!m_dependencies.makePipeline && !m_dependencies.injectedCall)
        qFatal("MuseumThinkingChainCoordinator: a pipeline or an injected call is required");
    // Loading happens synchronously, so the saved state is complete before anyone can connect to
    // the signals.
    const MuseumThinkingChainArchive::Loaded loaded
        = MuseumThinkingChainArchive::load(m_dependencies.archivePath);
    m_store = std::make_unique<Store>(m_dependencies.archivePath, clock, loaded.unreadable);
    m_archive = loaded.archive;
    m_chains = m_archive.chains;
    m_histories = m_archive.histories;
    // The set drops keys the file lists twice.
    m_dismissed = MuseumStringSet(m_archive.dismissed.cbegin(), m_archive.dismissed.cend());
    // The archive may have no error map at all, which is published as an empty one.
    m_lastErrors = m_archive.lastErrors.value_or(KeyMap<QString> {});
}

MuseumThinkingChainCoordinator::~MuseumThinkingChainCoordinator()
{
    // Running work is told to stop before the members go. A task that resumes once the object is
    // destroyed finds its guarded pointer empty and leaves the entries alone.
    for (const auto& [key, task] : m_tasks)
        task.cancel();
}

bool MuseumThinkingChainCoordinator::includesShortRecordings() const
{
    // The setting is read anew on each call and not cached here.
    return MuseumSettings(*m_dependencies.defaults).chainIncludesShortRecordings();
}

bool MuseumThinkingChainCoordinator::allowsCloudShortRecordings() const
{
    return MuseumSettings(*m_dependencies.defaults).chainAllowsCloudShortRecordings();
}

void MuseumThinkingChainCoordinator::setIncludesShortRecordings(bool value)
{
    MuseumSettings(*m_dependencies.defaults).setChainIncludesShortRecordings(value);
    Q_EMIT settingsChanged();
}

void MuseumThinkingChainCoordinator::allowCloudShortRecordings()
{
    MuseumSettings(*m_dependencies.defaults).setChainAllowsCloudShortRecordings(true);
    Q_EMIT settingsChanged();
}

bool MuseumThinkingChainCoordinator::needsUpgrade(const QString& key) const
{
    const auto found = m_chains.find(key);
    // Any difference in the version counts, and a key without a saved chain needs nothing.
    return found != m_chains.end() && found->second.promptVersion != kPromptVersion;
}

// The chain must have the current prompt version, the switch for short recordings must be on, and
// an online provider needs its own permission as well. A chain that already includes them gains
// nothing and gives false.
bool MuseumThinkingChainCoordinator::canFoldShortRecordings(const QString& key, bool usesCloud) const
{
    const auto found = m_chains.find(key);
    if (found == m_chains.end() || found->second.promptVersion != kPromptVersion)
        return false;
    if (!includesShortRecordings() || (usesCloud && !allowsCloudShortRecordings()))
        return false;
    return !found->second.includesShortRecordings;
}

QString MuseumThinkingChainCoordinator::topicKey(const MuseumTopic& topic)
{
    return QStringLiteral("topic:") + topic.keyword.id;
}

// The viewpoint's text is part of the key through its digest, so two viewpoints of one source have
// separate chains, and a reworded viewpoint no longer finds its old one.
QString MuseumThinkingChainCoordinator::seedKey(
    const MuseumReadingInsight& seed, const MuseumSource& seedSource)
{
    return QStringLiteral("seed:") + seedSource.id + u':' + digest(seed.point, 16);
}

// The result starts with "history:seed:", so a history check and a chain for the same viewpoint
// never share a task, a progress entry or a failure.
QString MuseumThinkingChainCoordinator::historyKey(
    const MuseumReadingInsight& seed, const MuseumSource& seedSource)
{
    return QStringLiteral("history:") + seedKey(seed, seedSource);
}

// Ties the dismissal to the seed, the record and the exact text of the passage; the same passage
// found for another seed stays visible.
QString MuseumThinkingChainCoordinator::dismissalKey(
    const QString& seedKey, const MuseumHistoryFinding& finding)
{
    return seedKey + u'|' + finding.material.sourceID + u'|' + digest(finding.material.text, 12);
}

void MuseumThinkingChainCoordinator::dismiss(const QString& seedKey, const MuseumHistoryFinding& finding)
{
    if (!m_dismissed.insert(dismissalKey(seedKey, finding)).second)
        return;
    // The archive's list is rebuilt from the set before the signal and the save, so both see the
    // new dismissal.
    m_archive.dismissed = QStringList(m_dismissed.cbegin(), m_dismissed.cend());
    Q_EMIT dismissedChanged();
    persist();
}

// Only asks the task to stop. The key counts as running until the work returns and the run is
// finished; a key without a task is ignored.
void MuseumThinkingChainCoordinator::cancelRun(const QString& key)
{
    if (const auto found = m_tasks.find(key); found != m_tasks.end())
        found->second.cancel();
}

MuseumThinkingChainCoordinator::Runtime MuseumThinkingChainCoordinator::runtime(AppSettings& settings) const
{
    Runtime runtime;
    // An injected call skips provider, settings and pipeline, and leaves the run marked as not
    // online with no keys to mask.
    if (m_dependencies.injectedCall) {
        runtime.call = *m_dependencies.injectedCall;
        return runtime;
    }
    const StructureProviderKind provider = settings.effectiveLongSessionStructureProvider();
    const AppLanguage language = settings.appLanguage();
    std::shared_ptr<StructurePipeline> pipeline = m_dependencies.makePipeline();
    runtime.usesCloud = provider == StructureProviderKind::cloud;
    // Evaluated when a text is about to be masked and not now, so a key that becomes known during
    // the run is covered too.
    runtime.secrets = [settings = &settings] {
        QStringList keys;
        const std::optional<QString> key = longSessionCloudAPIKeyToMask(*settings);
        if (key && !key->isEmpty())
            keys.append(*key);
        return keys;
    };
    if (runtime.usesCloud) {
        // Provider and language are fixed for the run, but the configuration with its key is made
        // again for every call.
        runtime.call = [pipeline, settings = &settings, language](
                           QString input, StructureMode mode, CancellationToken cancellation) {
            return cloudPipelineCall(
                pipeline, settings, language, std::move(input), std::move(mode), cancellation);
        };
        return runtime;
    }
    // Without the online provider no key is needed, so one configuration is built here and copied
    // into each call.
    const StructurePipeline::StructureRuntimeConfig config
        = chainConfig(longSessionStructureRuntimeConfigWithoutKey(settings));
    runtime.call = [pipeline, config, provider, language](
                       QString input, StructureMode mode, CancellationToken cancellation) {
        return pipelineCall(
            pipeline, config, provider, language, std::move(input), std::move(mode), cancellation);
    };
    return runtime;
}

void MuseumThinkingChainCoordinator::waitForSaves()
{
    // The executor works in order, so the empty job returns only after the writes queued before
    // it.
    m_store->executor.sync([] {});
}

// A key that is already running is refused without touching its state. Otherwise the old failure
// is cleared first, so a new attempt does not show it. The refusal during live capture is
// published as a failure but goes neither to the last errors nor to the archive. An empty check
// counts as not live.
bool MuseumThinkingChainCoordinator::admit(const QString& key, const IsLive& isLive)
{
    if (m_running.contains(key))
        return false;
    if (m_failures.erase(key) > 0)
        Q_EMIT failuresChanged();
    if (isLive && isLive()) {
        m_failures[key] = MuseumMessage { MuseumL10n::Key::chainPaused, {} };
        Q_EMIT failuresChanged();
        return false;
    }
    return true;
}

// The handle stored under the key replaces any earlier one, so a key should be admitted before it
// gets here. The work has to report its own errors, as nothing is recorded after it returns.
void MuseumThinkingChainCoordinator::startTask(
    const QString& key, std::function<QCoro::Task<>(CancellationToken)> work)
{
    // The task begins from the event loop and does nothing once the
    // coordinator is gone; it ends by clearing its own entries.
    m_tasks[key] = spawnTask([self = QPointer(this), key, work = std::move(work)](
                                 CancellationToken cancellation) -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await work(cancellation);
        // The coordinator may have been destroyed while the work was suspended, so the pointer is
        // tested a second time.
        if (self)
            self->finishRun(key);
    });
}

void MuseumThinkingChainCoordinator::finishRun(const QString& key)
{
    // The task entry goes before the signal, so a listener that asks for the key's task is told
    // there is none.
    m_tasks.erase(key);
    if (m_running.erase(key) > 0)
        Q_EMIT runningChanged();
}

// Also used to change the progress text of a run already listed; every call announces.
void MuseumThinkingChainCoordinator::setRunning(const QString& key, MuseumMessage message)
{
    m_running[key] = std::move(message);
    Q_EMIT runningChanged();
}

void MuseumThinkingChainCoordinator::saveChain(
    const QString& key, const MuseumThinkingChainResult& chain, const std::optional<QString>& detail)
{
    // Old errors are cleared before the new detail is stored; the other way round the detail would
    // be wiped at once.
    clearError(key);
    if (detail) {
        TROVLOG_ERROR(
            Trovlog::general, "DiziRedizo thinking chain saved with a failure [%s]: %s", key, *detail);
        // A chain saved with a detail adds no failure: the result is published and the detail only
        // explains what went wrong on the way.
        m_lastErrors[key] = *detail;
        m_archive.lastErrors = m_lastErrors;
        Q_EMIT lastErrorsChanged();
    }
    m_chains[key] = chain;
    m_archive.chains[key] = chain;
    Q_EMIT chainsChanged();
    persist();
}

// Changes memory only; the callers here persist afterwards. An empty map is reset to none, which
// keeps the key out of the file.
void MuseumThinkingChainCoordinator::clearError(const QString& key)
{
    const bool failed = m_failures.erase(key) > 0;
    const bool detailed = m_lastErrors.erase(key) > 0;
    if (m_lastErrors.empty())
        m_archive.lastErrors.reset();
    else
        m_archive.lastErrors = m_lastErrors;
    if (failed)
        Q_EMIT failuresChanged();
    if (detailed)
        Q_EMIT lastErrorsChanged();
}

void MuseumThinkingChainCoordinator::endWithError(const QString& key, const Error& error, const QString& step,
    const CancellationToken& cancellation, const QStringList& secrets)
{
    // The token is asked as well as the error, because a cancelled run may end with an error that
    // does not look like a cancellation. Either way nothing is recorded.
    if (cancellation.isCancelled() || LongSessionPostMeetingAnalysis::isCancellationError(error))
        return;
    recordFailure(key, error, step, secrets);
}

// Publishes a general message for display and keeps a technical detail beside it. The message is
// one of three: paused, no materials or plain failure. Failures last as long as this object, while
// the detail is archived and comes back after a restart.
void MuseumThinkingChainCoordinator::recordFailure(
    const QString& key, const Error& error, const QString& step, const QStringList& secrets)
{
    QString description;
    MuseumL10n::Key message = MuseumL10n::Key::chainFailed;
    if (const StructureError* structure = error.as<StructureError>()) {
        description = QStringLiteral("StructureError.") + toString(structure->failureKind());
    } else if (const MuseumChainError* chain = error.as<MuseumChainError>()) {
        description = toString(*chain);
        if (*chain == MuseumChainError::pausedForLiveCapture)
            message = MuseumL10n::Key::chainPaused;
        else if (*chain == MuseumChainError::noMaterials)
            message = MuseumL10n::Key::chainNoMaterials;
    } else {
        // Whatever a provider sent back is masked before it is kept.
        description = chainchecks::maskedProviderText(error.message(AppLanguage::en), secrets);
    }
    // With the step "merge" and the description "timeout" the detail reads "merge: timeout";
    // without a step it is the description alone.
    const QString detail = step.isEmpty() ? description : step + QStringLiteral(": ") + description;
    TROVLOG_ERROR(Trovlog::general, "DiziRedizo thinking chain failed [%s]: %s", key, detail);
    m_failures[key] = MuseumMessage { message, {} };
    m_lastErrors[key] = detail;
    m_archive.lastErrors = m_lastErrors;
    Q_EMIT failuresChanged();
    Q_EMIT lastErrorsChanged();
    persist();
}

void MuseumThinkingChainCoordinator::persist()
{
    // Encoding happens on the calling thread and only the finished bytes are handed over, so the
    // executor never reads the archive while it changes. If encoding fails, the file keeps its
    // previous content.
    std::expected<QByteArray, JsonWriteError> bytes = m_archive.encode();
    if (!bytes) {
        TROVLOG_ERROR(Trovlog::general, "DiziRedizo thinking chain save failed: %s", bytes.error().path);
        return;
    }
    m_store->save(*std::move(bytes));
}

} // namespace velmora
