// The recognition engines of a long session: the adopted configuration, the
// warm-up ahead of the first segment, and the claim on the runtime that the
// long session shares with short dictation.

#include "VelmoraTrovik/longsession/LongSessionEngines.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"
#include "VelmoraTrovik/engines/whisper/WhisperService.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"

#include <QPointer>

namespace velmora {

namespace {

using namespace std::chrono_literals;

// In seconds, for the Qwen helper only. The Whisper wait in stopEngines has its own 2s, so a
// change to one does not change the other.
constexpr double kEngineExitTimeoutSeconds = 2;

} // namespace

LongSessionEngines::LongSessionEngines(std::shared_ptr<QwenLiveAsr> liveAsr,
    const LongSessionSessionModel& sessionModel, Clock& clock, const MakeLiveAsr& makeLiveAsr, const WhisperServerConfiguration& whisperServerConfiguration,
    ShortDictationWarmRecognizerPool& warmPool, LocalHeavyTaskScheduler& heavyTasks,
    std::shared_ptr<WhisperPersistentSession>& whisperSession)
    : m_sessionModel(sessionModel)
    , m_clock(clock)
    , m_makeLiveAsr(makeLiveAsr)
    , m_whisperServerConfiguration(whisperServerConfiguration)
    , m_warmPool(warmPool)
    , m_heavyTasks(heavyTasks)
    , m_whisperSession(whisperSession)
    , m_liveAsr(std::move(liveAsr))
{
}

// Defined here because the types held by unique_ptr must be complete where they are deleted. The
// stop that is waited for is shutDownInto's, not the destructor's.
LongSessionEngines::~LongSessionEngines() = default;

// Both engines step aside, whichever one the session uses.
QCoro::Task<> LongSessionEngines::stopEngines(
    std::shared_ptr<QwenLiveAsr> liveAsr, std::shared_ptr<WhisperPersistentSession> whisper)
{
    // One engine after the other, each with its own 2 seconds, so about 4 in all when both run
    // out. The engines come as shared pointers by value, which keeps them alive through the waits
    // even if the caller's object goes.
    co_await liveAsr->shutdownAndWaitForExit(kEngineExitTimeoutSeconds);
    // The processes are taken from the session before the wait, and the same set is reported back
    // after it, so a process started meanwhile is not part of what is forgotten.
    auto processes = whisper->detachProcesses();
    co_await WhisperPersistentSession::stopAndWaitForExit(processes, 2s);
    whisper->forgetDrained(processes);
}

QString LongSessionEngines::whisperWarmupLanguage(const QString& recognitionLanguageRaw)
{
    // An exact comparison: "zh" and "en" pass, while "ja", "zh-CN" or an empty text give "auto".
    if (recognitionLanguageRaw == QLatin1String("zh") || recognitionLanguageRaw == QLatin1String("en"))
        return recognitionLanguageRaw;
    return QStringLiteral("auto");
}

// Keeps its own copy of the configuration. When no helper is made, the current one stays in use,
// and the Whisper session is never replaced here. A warm-up already scheduled keeps the helper it
// captured.
void LongSessionEngines::adoptRecognitionConfiguration(
    const LongSessionRecognitionConfiguration& configuration)
{
    m_recognitionConfiguration
        = std::make_unique<LongSessionRecognitionConfiguration>(configuration);
    // The previous helper shuts its process down when its last owner lets go.
    if (auto helper = configuration.makeQwenHelper(m_makeLiveAsr))
        m_liveAsr = std::move(helper);
}

QCoro::Task<> LongSessionEngines::stopEnginesAndWait()
{
    co_await stopEngines(m_liveAsr, m_whisperSession);
}

QCoro::Task<> LongSessionEngines::registerLongRuntimeOwner()
{
    // The pool may call the yield much later, so it holds the engines of this moment and not this
    // object. After a new helper is adopted, only a new registration covers it; each warm-up makes
    // one.
    auto liveAsr = m_liveAsr;
    auto whisper = m_whisperSession;
    ShortDictationWarmRecognizerPool::YieldRuntime yield
        = [liveAsr, whisper]() { return stopEngines(liveAsr, whisper); };
    co_await m_warmPool.suspendForLongSession(m_shortWarmPoolSuspensionID, std::move(yield));
}

void LongSessionEngines::withdrawLongRuntimeOwner()
{
    // Must be the id the claim was made with, or the pool cannot match the two.
    m_warmPool.resumeAfterLongSession(m_shortWarmPoolSuspensionID);
}

void LongSessionEngines::cancelASRWarmup()
{
    if (m_asrWarmupTask) {
        // Only asks the warm-up to stop and does not wait for it; the body notices at its next
        // check.
        m_asrWarmupTask->cancel();
        m_asrWarmupTask.reset();
    }
}

QCoro::Task<> LongSessionEngines::releaseRecognitionRuntimes()
{
    // The order matters: the warm-up is cancelled first so that it does not start an engine behind
    // the stop, and the claim is withdrawn last so that short dictation does not load its model
    // while these engines are still leaving.
    cancelASRWarmup();
    QPointer<LongSessionEngines> self(this);
    co_await stopEnginesAndWait();
    // This object may have been destroyed during the wait, and the withdrawal reads its members.
    if (!self)
        co_return;
    withdrawLongRuntimeOwner();
}

void LongSessionEngines::beginPartialText(int intervalMilliseconds, std::function<void(const QString&)> publish)
{
    m_partialCoalescer
        = std::make_unique<LongSessionUIUpdateCoalescer>(m_clock, intervalMilliseconds, std::move(publish));
}

void LongSessionEngines::submitPartialText(const QString& text)
{
    // Text that arrives before beginPartialText or after endPartialText is dropped without an
    // error.
    if (m_partialCoalescer)
        m_partialCoalescer->submit(text);
}

void LongSessionEngines::flushPartialText()
{
    if (m_partialCoalescer)
        m_partialCoalescer->flush();
}

void LongSessionEngines::discardPendingPartialText()
{
    if (m_partialCoalescer)
        m_partialCoalescer->discardPending();
}

void LongSessionEngines::endPartialText()
{
    m_partialCoalescer.reset();
}

void LongSessionEngines::endPartialRequest(const QUuid& requestID)
{
    // Only the request that is still active clears the id. If request A ends after B has taken its
    // place, B stays active; with no active request the comparison is simply false.
    if (m_activePartialRequestID == requestID)
        m_activePartialRequestID.reset();
}

void LongSessionEngines::scheduleASRWarmup(const QString& invocationContractID)
{
    if (m_asrWarmupTask)
        m_asrWarmupTask->cancel();
    const auto& configuration = m_recognitionConfiguration;
    // Only Whisper is turned away for a missing model here; Qwen goes on without that check. The
    // earlier warm-up has been cancelled by now in either case.
    if (!configuration || !configuration->engine
        || (*configuration->engine == LongSessionEngine::whisper && !configuration->whisperModelURL)) {
        m_asrWarmupTask.reset();
        return;
    }

    // Everything the preparation uses is taken now, not when it runs.
    const LongSessionEngine engine = *configuration->engine;
    auto liveAsr = m_liveAsr;
    auto whisper = m_whisperSession;
    std::optional<LongSessionWhisperWarmupRequest> whisperRequest;
    if (engine == LongSessionEngine::whisper)
        whisperRequest = LongSessionWhisperWarmupRequest { *configuration->whisperModelURL,
            whisperWarmupLanguage(m_sessionModel.recognitionLanguageRaw()),
            invocationContractID + QStringLiteral("-persistent-server-v1") };

    auto body = [self = QPointer(this), engine, liveAsr, whisper, whisperRequest](
                    CancellationToken cancel) -> QCoro::Task<> {
        // self can become null at any wait, so it is tested again after each one before a member
        // is used.
        if (cancel.isCancelled() || !self)
            co_return;
        // The claim comes before the heavy work, so that short dictation has given way before a
        // long-session model loads.
        co_await self->registerLongRuntimeOwner();
        if (cancel.isCancelled() || !self)
            co_return; // the claim stays until a session-end path withdraws it
        // Two tokens are checked inside: cancel belongs to this warm-up, token to the scheduler's
        // lane. A result of false means that nothing was made ready, not that an error occurred.
        LocalHeavyTaskScheduler::Operation<bool> prepare
            = [self, engine, liveAsr, whisper, whisperRequest, cancel](
                  CancellationToken token) -> QCoro::Task<Result<bool>> {
            // A warm-up that waited in the lane until its session stopped
            // the engines starts none: the lane's own cancel arrives later.
            if (!self || cancel.isCancelled() || token.isCancelled())
                co_return false;
            // The short-dictation recogniser leaves first, leased or not, so
            // two models are never resident at once.
            ShortDictationWarmRecognizerPool& pool = self->m_warmPool;
            pool.beginEvictionOfPooledEntry();
            co_await pool.evictIdleAndWait();
            // The eviction may have taken a while, so a session that ended meanwhile must not get
            // an engine started now.
            if (!self || cancel.isCancelled() || token.isCancelled())
                co_return false;
            if (engine == LongSessionEngine::qwen3Asr)
                co_return co_await liveAsr->prepareOrTouchResidentWeights(0, token);
            // Built only now, through this object, which is why self was tested just above.
            // Without a configuration there is no server to start.
            const auto serverConfiguration = self->m_whisperServerConfiguration(*whisperRequest);
            if (!serverConfiguration)
                co_return false;
            const auto prepared = co_await whisper->followMachine(*serverConfiguration);
            co_return prepared.readyServer() != nullptr;
        };
        // Lowest workload, and a newcomer waits for it instead of cancelling it.
        auto warming = self->m_heavyTasks.run<bool>(QUuid::createUuid(), LocalHeavyWorkload::warmup,
            LocalHeavyTaskDeadlines {}, LocalHeavyTaskInterruptionPolicy::finishCurrent, {},
            std::move(prepare), cancel);
        (void)co_await std::move(warming);
    };
    // The handle is kept so that cancelASRWarmup or the next scheduling can reach this warm-up.
    m_asrWarmupTask = spawnTask(std::move(body));
}

void LongSessionEngines::logWhisperBackend(
    const WhisperService::SelectedBackendCandidateResult& result, const QString& scope)
{
    // The values are matched to the format by position, so a new field needs its place in both.
    // metalUsed has three outcomes: no value is logged as "unknown", which is not the same as
    // "false".
    TROVLOG_INFO(Trovlog::session(),
        "LongSession Whisper backend scope=%{public}s requested=%{public}s effective=%{public}s "
        "reason=%{public}s "
        "runtime=%{public}s selectionMs=%ld cpuFallback=%{public}s metalUsed=%{public}s failure=%{public}s",
        scope, toString(result.requestedBackend),
        result.effectiveBackend ? toString(*result.effectiveBackend) : QStringLiteral("unknown"),
        result.selectionReason, result.profileID.value_or(QStringLiteral("unvalidated")), result.selectionMs,
        result.usedCPUFallback,
        result.metalUsed ? QString::fromLatin1(*result.metalUsed ? "true" : "false")
                         : QStringLiteral("unknown"),
        result.failureKind ? toString(*result.failureKind) : QStringLiteral("none"));
}

// Both engines are told to stop at once, and the wait for their exit goes to the keeper, so the
// caller is not held up.
void LongSessionEngines::shutDownInto(TaskKeeper& keeper)
{
    m_liveAsr->shutdown();
    m_whisperSession->shutdown();
    // The job captures copies and not this object, so it can finish after the object is gone. The
    // pool is held weakly, because it may go first; then there is no claim left to end.
    keeper.start(
        [liveAsr = m_liveAsr, whisper = m_whisperSession, owner = m_shortWarmPoolSuspensionID,
            pool = QPointer<ShortDictationWarmRecognizerPool>(&m_warmPool)]() -> QCoro::Task<> {
            co_await stopEngines(liveAsr, whisper);
            // Back on the main thread: the claim on the runtime ends here.
            if (pool)
                pool->resumeAfterLongSession(owner);
        });
}

} // namespace velmora
