/*
 * Runs dictations through one live helper and keeps the admission token until that helper has been
 * waited for. warmUp() readies the model through the heavy-task scheduler, recognize() cancels a
 * warm-up and transcribes the saved file, and shutdown() stops the helper and gives the token back
 * from a background task. The destructor does the same for a session dropped without a shutdown.
 * Shutting down is final, and a generation counter tells a finishing warm-up whether it is still
 * the current one.
 */
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedRecognitionSession.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraTrovik/audio/SessionSampleRecorder.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedAdmission.h"
#include "VelmoraTrovik/recognition/QwenShortDictationPreparedResultMapper.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace velmora {

namespace {

// A missing duration becomes JSON null, so the key is still there and the value stays distinct
// from a measured 0.
JsonValue optionalMs(const std::optional<qint64>& value)
{
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

} // namespace

QwenShortDictationPreparedRecognitionSession::QwenShortDictationPreparedRecognitionSession(
    std::shared_ptr<QwenLiveAsr> liveAsr, std::optional<QString> language, std::optional<QString> context,
    QUuid admissionToken, std::optional<quint64> estimatedPeakResidentBytes, QwenRecognitionServices services)
    : m_liveAsr(std::move(liveAsr))
    , m_language(std::move(language))
    , m_context(std::move(context))
    , m_admissionToken(admissionToken)
    , m_estimatedPeakResidentBytes(estimatedPeakResidentBytes)
    , m_services(std::move(services))
{
}

// The task started here runs on after the object is gone, so it captures copies of what it needs
// and never this. The hold is captured only to keep it alive until the task ends. The admission is
// a plain pointer and must outlive the task.
QwenShortDictationPreparedRecognitionSession::~QwenShortDictationPreparedRecognitionSession()
{
    if (m_didShutdown)
        return; // the shutdown task releases the admission
    cancelWarmUp();
    // Dropped without a shutdown: stop the helper and free the gate only
    // once it has exited.
    spawnTask([liveAsr = m_liveAsr, admission = m_services.admission, token = m_admissionToken,
              hold = m_structureWarmupHold](CancellationToken) -> QCoro::Task<> {
        auto exiting = liveAsr->shutdownAndWaitForExit(kExitWaitSeconds);
        co_await std::move(exiting);
        admission->release(token);
    });
}

void QwenShortDictationPreparedRecognitionSession::cancelWarmUp()
{
    // Dropping the handle as well as cancelling lets a later warmUp() start a new task, because a
    // handle still in place makes it return early.
    if (m_warmUpTask) {
        m_warmUpTask->cancel();
        m_warmUpTask.reset();
    }
}

void QwenShortDictationPreparedRecognitionSession::warmUp()
{
    if (m_didShutdown || m_warmUpTask)
        return;
    const QwenLiveAsr::ProcessState state = m_liveAsr->readProcessState();
    if (state.ready && state.running && !state.touchingResidentWeights
        && !m_liveAsr->needsResidentWeightTouch(kResidentTouchIdleSeconds))
        return; // used moments ago: the weights are still resident
    // Lets an old task recognise that it was replaced. If the first warm-up has generation 1,
    // recognize() raises the counter to 2 and the next warmUp() to 3; when the first task ends, 1
    // no longer matches and the new handle stays.
    const quint64 generation = ++m_warmUpGeneration;
    // The task holds the session weakly, because a strong reference would put off the destructor,
    // and with it the freeing of the gate, while work waits in the scheduler. The session has to
    // be owned by a shared_ptr, or this pointer is empty and the warm-up does nothing.
    std::weak_ptr<QwenShortDictationPreparedRecognitionSession> weak = weak_from_this();
    LocalHeavyTaskScheduler* scheduler = m_services.scheduler;
    ShortDictationWarmRecognizerPool* pool = m_services.pool;
    m_warmUpTask = spawnTask([weak, generation, scheduler, pool](CancellationToken caller) -> QCoro::Task<> {
        LocalHeavyTaskScheduler::Operation<bool> operation
            = [weak, pool](CancellationToken token) -> QCoro::Task<Result<bool>> {
            {
                // The strong reference ends with this block, so the session can still be destroyed
                // during the wait that follows.
                auto self = weak.lock();
                if (!self || self->m_didShutdown || token.isCancelled())
                    co_return false;
            }
            // A long session's own runtime gives way before the model loads.
            auto yielding = pool->yieldLongSessionRuntimes();
            co_await std::move(yielding);
            std::shared_ptr<QwenLiveAsr> liveAsr;
            {
                // Checked again because the session may have been shut down or dropped during the
                // wait. Only the helper client is carried on from here, not the session.
                auto self = weak.lock();
                if (!self || self->m_didShutdown || token.isCancelled())
                    co_return false;
                liveAsr = self->m_liveAsr;
            }
            auto preparing = liveAsr->prepareOrTouchResidentWeights(kResidentTouchIdleSeconds, token);
            const bool ready = co_await std::move(preparing);
            co_return ready;
        };
        auto running = scheduler->run<bool>(QUuid::createUuid(), LocalHeavyWorkload::warmup, {},
            LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation), caller);
        // Scheduler errors and cancellation are dropped: the next warmUp() tries again.
        (void)co_await std::move(running);
        auto self = weak.lock();
        if (self && self->m_warmUpGeneration == generation)
            self->m_warmUpTask.reset();
    });
}

QCoro::Task<ShortDictationPreparedRecognitionResult> QwenShortDictationPreparedRecognitionSession::recognize(
    ShortDictationRecognitionRequest request, PartialCallback onPartial)
{
    using Result = ShortDictationPreparedRecognitionResult;
    // Keeps the session alive until the coroutine ends, as its members are used again after the
    // transcription.
    auto self = shared_from_this();
    ++m_warmUpGeneration;
    cancelWarmUp();
    // A shut-down session must never start its helper again.
    if (m_didShutdown)
        co_return Result::fallbackRequired();
    Clock& clock = *m_services.clock;
    // The order matters when the deadline has passed and the file is missing too: the caller then
    // gets a final timeout and not a request to fall back.
    if (request.deadlineUptime && *request.deadlineUptime <= clock.monotonicSeconds())
        co_return Result::terminal(RecognitionOutcome::timeout());
    if (!QFileInfo(request.audioFilePath).isFile())
        co_return Result::fallbackRequired();

    QwenLiveAsr::TranscribeRequest transcribe;
    transcribe.audioPath = request.audioFilePath;
    transcribe.language = m_language;
    transcribe.streamPartials = static_cast<bool>(onPartial);
    transcribe.context = m_context;
    transcribe.deadlineUptime = request.deadlineUptime;
    QwenLiveAsr::PartialHandler partials;
    if (onPartial) {
        partials = [onPartial](const RecognitionCandidate& candidate) {
            // Text that is empty once normalised is dropped, so the callback never receives an
            // empty partial.
            const QString text = QwenShortDictationPreparedResultMapper::normalizedText(candidate.text);
            if (!text.isEmpty())
                onPartial(text);
        };
    }
    std::shared_ptr<QwenLiveAsr> liveAsr = m_liveAsr;
    auto transcribing = liveAsr->transcribe(std::move(transcribe), std::move(partials), {});
    const QwenLiveAsr::TranscribeResult result = co_await std::move(transcribing);

    // Recorded whatever the result was, so failed runs leave their timings too whenever the client
    // has any.
    if (const std::optional<QwenLiveAsr::Timing> timing = liveAsr->lastTiming()) {
        JsonObject payload;
        payload.insert(QStringLiteral("ensureReadyMs"), timing->ensureReadyMs);
        payload.insert(QStringLiteral("totalMs"), timing->totalMs);
        payload.insert(QStringLiteral("outcome"), timing->outcome);
        payload.insert(QStringLiteral("metricSource"), QStringLiteral("qwen-live-wrapper"));
        payload.insert(QStringLiteral("sendMs"), optionalMs(timing->sendMs));
        payload.insert(QStringLiteral("waitFinalMs"), optionalMs(timing->waitFinalMs));
        payload.insert(QStringLiteral("helperLoadMs"), optionalMs(timing->helperLoadMs));
        payload.insert(QStringLiteral("helperGenerateMs"), optionalMs(timing->helperGenerateMs));
        m_services.recorder().emit(QStringLiteral("delivery.qwen.wrapper.timing"), request.requestID,
            request.sampleDirectory, payload);
    }
    // Read again because time went by during the transcription: with a deadline of 100.0, a run
    // begun at 98.5 and finished at 100.2 counts as expired. The mapper receives this together
    // with the result.
    const bool deadlineExpired = request.deadlineUptime && *request.deadlineUptime <= clock.monotonicSeconds();
    co_return QwenShortDictationPreparedResultMapper::map(result, deadlineExpired);
}

void QwenShortDictationPreparedRecognitionSession::shutdown()
{
    if (m_didShutdown)
        return;
    // Set before the other steps, so a repeated call returns early and the token is handed back by
    // one task only. It also closes warmUp() and recognize() for good.
    m_didShutdown = true;
    ++m_warmUpGeneration;
    cancelWarmUp();
    // The session gives up its reference, so from here the task, not the session's lifetime, keeps
    // the hold.
    auto hold = std::move(m_structureWarmupHold);
    m_structureWarmupHold.reset();
    m_liveAsr->shutdown();
    // The hold rides along so structure warm-ups stay off until the helper
    // has exited and the gate is free.
    m_shutdownTask = spawnTask([liveAsr = m_liveAsr, admission = m_services.admission, token = m_admissionToken,
                               hold](CancellationToken) -> QCoro::Task<> {
        auto exiting = liveAsr->shutdownAndWaitForExit(kExitWaitSeconds);
        co_await std::move(exiting);
        admission->release(token);
    });
}

void QwenShortDictationPreparedRecognitionSession::deferStructureWarmupUntilExit(
    std::shared_ptr<StructureWarmup::RecognitionHold> hold)
{
    // A hold that arrives after the shutdown is not kept, since the task that would have carried
    // it has already been started.
    if (m_didShutdown)
        return;
    m_structureWarmupHold = std::move(hold);
}

QCoro::Task<> QwenShortDictationPreparedRecognitionSession::shutdownAndWaitForExit()
{
    // Does nothing if the session is already shut down. Either way the task handle is set
    // afterwards, so the dereference below is valid and repeated callers wait for the same task.
    shutdown();
    // The copy lives in the coroutine, so the wait does not depend on the session's own member.
    TaskHandle closing = *m_shutdownTask;
    co_await closing.finished();
}

} // namespace velmora
