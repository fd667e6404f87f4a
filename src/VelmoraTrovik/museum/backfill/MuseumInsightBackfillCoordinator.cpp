/*
 * Runs insight extraction over a list of museum records, one at a time, and reports progress
 * through signals. start refuses a second run while one is going, resets the counters and spawns
 * run, which passes each record to the service while a side task watches for live capture. Live
 * capture or a cancellation ends the whole run; another failure is reported and the next record
 * follows. This object can be destroyed while run is suspended, so run tests its guarded pointer
 * before touching members again.
 */
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillCoordinator.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"

#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/LogFormat.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QPointer>

#include <atomic>
#include <memory>

namespace velmora {

namespace {

MuseumMessage message(MuseumL10n::Key key)
{
    return { key, {} };
}

// Keeps `flag` equal to the live-capture state until cancelled, so that the
// extraction's pause check never calls the check itself.
QCoro::Task<> followLiveCapture(Clock& clock, MuseumInsightBackfillCoordinator::IsLive isLive,
    std::shared_ptr<std::atomic<bool>> flag, CancellationToken token)
{
    while (!token.isCancelled()) {
        // The flag can lag behind the real state by about one poll interval.
        flag->store(isLive());
        (void)co_await sleepFor(clock, MuseumInsightBackfillCoordinator::kLiveCapturePollInterval, token);
    }
}

} // namespace

MuseumInsightBackfillCoordinator::MuseumInsightBackfillCoordinator(
    MuseumInsightBackfillService& service, QObject* parent)
    : QObject(parent), m_service(service)
{
}

MuseumInsightBackfillCoordinator::~MuseumInsightBackfillCoordinator()
{
    // Cancelling doesn't wait for the task to end, which is why the task holds a guarded pointer
    // to this object.
    if (m_task)
        m_task->cancel();
}

void MuseumInsightBackfillCoordinator::start(QList<MuseumSource> targets, const AppSettings& settings,
    IsLive isLiveCaptureActive, std::optional<MuseumInsightBackfillService::CustomExtractor> customExtractor)
{
    if (m_isExtracting || targets.isEmpty())
        return;
    if (isLiveCaptureActive()) {
        setStatus(message(MuseumL10n::Key::extractPausedForLive));
        return;
    }
    // Set before the task is spawned, so a further call to start returns at once.
    m_isExtracting = true;
    m_completedCount = 0;
    m_totalCount = int(targets.size());
    m_statusMessage.reset();
    m_activeStageMessage = message(MuseumL10n::Key::extractStagePreparing);
    m_stageBySourceID.clear();
    Q_EMIT progressChanged();
    Q_EMIT statusMessageChanged();
    Q_EMIT stageChanged();
    QPointer<MuseumInsightBackfillCoordinator> self(this);
    auto work = [self, targets = std::move(targets), &settings, isLive = std::move(isLiveCaptureActive),
                    customExtractor = std::move(customExtractor)](CancellationToken cancel) -> QCoro::Task<> {
        // If the object is gone before the work begins, an empty task takes the place of run. The
        // inner lambda captures nothing, so its coroutine doesn't depend on that temporary.
        if (!self)
            return []() -> QCoro::Task<> { co_return; }();
        return self->run(targets, settings, isLive, customExtractor, cancel);
    };
    m_task = spawnTask(std::move(work));
}

QCoro::Task<> MuseumInsightBackfillCoordinator::run(QList<MuseumSource> targets, const AppSettings& settings,
    IsLive isLive, std::optional<MuseumInsightBackfillService::CustomExtractor> customExtractor,
    CancellationToken cancel)
{
    QPointer<MuseumInsightBackfillCoordinator> self(this);
    for (const MuseumSource& source : targets) {
        if (cancel.isCancelled())
            break;
        if (isLive()) {
            setStatus(message(MuseumL10n::Key::extractPausedForLive));
            break;
        }
        const QString id = source.id;
        m_extractingSourceIDs.insert(id);
        Q_EMIT progressChanged();
        setStage(id, message(MuseumL10n::Key::extractStagePreparing));

        // Seeded with the present state, so the pause check has a true value even before the
        // follower first runs. Both tasks share ownership of the flag.
        auto flag = std::make_shared<std::atomic<bool>>(isLive());
        auto follow = [&clock = m_service.dependencies().clock, isLive, flag](
                          CancellationToken token) { return followLiveCapture(clock, isLive, flag, token); };
        const TaskHandle monitor = spawnTask(std::move(follow));
        MuseumInsightBackfillService::Request request;
        request.source = source;
        request.customExtractor = customExtractor;
        request.shouldPauseForLiveCapture = [flag] { return flag->load(); };
        request.onStageChange = [self, id](const MuseumMessage& stage) {
            if (self)
                self->setStage(id, stage);
        };
        auto extracted = co_await m_service.extractAndSave(std::move(request), settings, cancel);
        // Comes before the pointer test so that the follower also stops when this object is gone;
        // otherwise it would go on polling.
        monitor.cancel();
        if (!self)
            co_return;

        // Cleared ahead of the branches, so the record stops showing as in progress whatever the
        // outcome.
        m_extractingSourceIDs.erase(id);
        m_stageBySourceID.erase(id);
        if (extracted) {
            ++m_completedCount;
            // Unlike the completed count, this isn't reset by start, so it also changes when a new
            // run reaches the same count as the last.
            ++m_completionRevision;
            Q_EMIT progressChanged();
            Q_EMIT stageChanged();
            Q_EMIT completionRevisionChanged();
            continue;
        }
        Q_EMIT progressChanged();
        Q_EMIT stageChanged();
        const Error& error = extracted.error();
        // The order of these tests decides what is shown: a pause sets the paused status, a
        // cancellation ends the run without one, and another error during live capture is reported
        // as a pause, not as a failure.
        if (error.as<PausedForLiveCaptureError>()) {
            setStatus(message(MuseumL10n::Key::extractPausedForLive));
            break;
        }
        if (error.isCancelled() || cancel.isCancelled()
            || LongSessionPostMeetingAnalysis::isCancellationError(error))
            break;
        if (isLive()) {
            setStatus(message(MuseumL10n::Key::extractPausedForLive));
            break;
        }
        // If the sanitizer gives no text, the error's domain and code are logged instead. The
        // status stays general, and the details go to the log.
        const QString text = OpenAICompatibleClient::sanitizedProviderErrorMessage(
            error.message(AppLanguage::en), std::nullopt)
                                 .value_or(error.domain() + u' ' + QString::number(error.code()));
        TROVLOG_ERROR(Trovlog::general(), "DiziRedizo insight backfill failed for %s: %s", logRedacted(id),
            logRedacted(text));
        // The loop goes on from here without raising the completed count: if one of three records
        // fails, the run ends at two of three.
        setStatus(message(MuseumL10n::Key::extractFailed));
    }
    finishRun();
}

void MuseumInsightBackfillCoordinator::setStatus(std::optional<MuseumMessage> status)
{
    m_statusMessage = std::move(status);
    Q_EMIT statusMessageChanged();
}

void MuseumInsightBackfillCoordinator::setStage(const QString& sourceID, std::optional<MuseumMessage> stage)
{
    // The active stage follows the latest call for whichever record, while the map keeps one stage
    // for each id. An empty stage clears both.
    m_activeStageMessage = stage;
    if (stage)
        m_stageBySourceID[sourceID] = *stage;
    else
        m_stageBySourceID.erase(sourceID);
    Q_EMIT stageChanged();
}

void MuseumInsightBackfillCoordinator::finishRun()
{
    // The state is reset before the signals go out, so a directly connected slot sees the run as
    // over and may call start again. The counts and the status message are kept, which leaves the
    // result of the run readable.
    m_isExtracting = false;
    m_extractingSourceIDs.clear();
    m_activeStageMessage.reset();
    m_stageBySourceID.clear();
    m_task.reset();
    Q_EMIT progressChanged();
    Q_EMIT stageChanged();
}

} // namespace velmora
