// Scheduled recognition of live segments: every segment, and every half of a
// split one, waits its turn in the heavy-task lane as long-session
// recognition, pushes the short-dictation recogniser out of memory and then
// runs the engine step. A segment gets at most one more attempt: after a
// language rejection, or when it is the second voiced segment in a row that
// came back empty. A looping segment is split instead.

#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

namespace {

using Outcome = LongSessionSegmentOutcome;

// A failed outcome's message becomes the record's `error` in recordLiveSegmentOutcome, so these
// texts are written into records and not merely shown.
const QString kCancelledMessage = QStringLiteral("识别已取消");
const QString kSchedulingFailedMessage = QStringLiteral("识别调度失败");
const QString kInternalErrorMessage = QStringLiteral("内部错误");

// Whole milliseconds since `submitted`, never below 0.
qint64 queueMilliseconds(const Clock& clock, double submitted)
{
    // The fraction is cut off, so a wait of 0.0019 s gives 1.
    return qint64(std::max(0.0, (clock.monotonicSeconds() - submitted) * 1000));
}

// A lane call's token: cancelled by the caller's or by the road's teardown.
struct LaneCancel {
    // Either source cancels the one token handed to the scheduler, so the lane call has a single
    // token to watch.
    LaneCancel(const CancellationToken& caller, const CancellationToken& teardown)
        : byCaller(caller.onCancel([token = token] { token.cancel(); }))
        , byTeardown(teardown.onCancel([token = token] { token.cancel(); }))
    {
    }
    // Must stay declared before the registrations: members are built in this order, and both
    // callbacks copy the token while they are being built.
    CancellationToken token;
    CancellationRegistration byCaller;
    CancellationRegistration byTeardown;
};

// The outcome of a lane call that did not return one. `logLine` writes the
// scheduler's own errors to the log.
template <class LogLine> Outcome laneFailure(const Error& error, LogLine logLine)
{
    // The scheduler's own errors are tested first and are the only ones logged. Of the rest, a
    // cancellation gets its own message and anything else counts as a scheduling failure.
    if (const auto* scheduler = error.as<LocalHeavyTaskSchedulerError>()) {
        logLine(errorMessage(*scheduler, AppLanguage::en));
        return Outcome::failed(kSchedulingFailedMessage);
    }
    if (error.isCancelled())
        return Outcome::failed(kCancelledMessage);
    return Outcome::failed(kSchedulingFailedMessage);
}

} // namespace

// Runs one whole segment through the lane, at most twice, and turns every lane error into a failed
// outcome, so the caller has no separate error to handle. The parameters are taken by value
// because the coroutine uses them after it has suspended.
QCoro::Task<LongSessionLiveSegments::SegmentOutcome> LongSessionLiveSegments::transcribeWithWatchdog(
    QString segmentPath, int index, CancellationToken cancel)
{
    // This object may be destroyed during any wait, so `self` is tested after each one before a
    // member is used again.
    QPointer self(this);
    const LaneCancel lane(cancel, m_teardown);
    co_await registerLongRuntimeOwner();
    // A cancellation that came during the registration ends here, before anything is queued.
    if (!self || lane.token.isCancelled())
        co_return SegmentOutcome::failed(kCancelledMessage);

    int retryCount = 0;
    for (;;) {
        const int attempt = retryCount + 1;
        // Taken anew for each attempt, so a retry's queue time does not include the first pass.
        const double submitted = m_clock.monotonicSeconds();
        // Runs only once the lane admits it. The eviction therefore does not start while the
        // segment is still queued.
        LocalHeavyTaskScheduler::Operation<SegmentOutcome> operation
            = [self, submitted, index, attempt, segmentPath](
                  CancellationToken token) -> QCoro::Task<Result<SegmentOutcome>> {
            if (self) {
                // The short-dictation model leaves memory before this one runs.
                self->m_warmPool.beginEvictionOfPooledEntry();
                co_await self->m_warmPool.evictIdleAndWait();
            }
            // The eviction wait may outlast this object, so the pointer is tested again before the
            // clock and the engine step are reached.
            if (!self)
                co_return SegmentOutcome::failed(kInternalErrorMessage);
            // Logged after the eviction, so queueMs covers the wait for the lane and the time
            // taken to empty the pool.
            TROVLOG_INFO(Trovlog::session(), "LongSession ASR admitted segment=%ld queueMs=%ld attempt=%ld",
                index, queueMilliseconds(self->m_clock, submitted), attempt);
            // A whole segment is its own diagnostic path and brings no tail override, unlike a
            // half in runScheduledLiveSubsegment.
            co_return co_await self->transcribePreparedAudio(
                segmentPath, segmentPath, index, true, std::nullopt, token);
        };
        // Each attempt is a new request with its own identifier, so a retry queues again instead
        // of holding the lane between passes.
        auto admitted = m_heavyTasks.run<SegmentOutcome>(QUuid::createUuid(),
            LocalHeavyWorkload::longSessionASR, LocalHeavyTaskDeadlines {},
            LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation), lane.token);
        const Result<SegmentOutcome> answer = co_await std::move(admitted);
        if (!self)
            co_return SegmentOutcome::failed(kCancelledMessage);
        if (!answer)
            co_return laneFailure(answer.error(), [index](const QString& error) {
                TROVLOG_ERROR(Trovlog::session(),
                    "LongSession ASR scheduler ended segment=%ld error=%{public}s", index, error);
            });

        const SegmentOutcome& outcome = *answer;
        // A loop on the first pass is split and never retried whole. If the split recovers
        // nothing, or the loop appears on the retry, the segment ends as a discarded empty and not
        // as a failure.
        if (outcome.as<SegmentOutcome::DecoderLoop>()) {
            if (retryCount > 0)
                co_return SegmentOutcome::empty(SegmentEmptyReason::decoderLoopDiscarded());
            std::optional<SegmentOutcome> recovered
                = co_await recoverDecoderLoopByBisecting(segmentPath, index, outcome, lane.token);
            if (!self)
                co_return SegmentOutcome::failed(kCancelledMessage);
            co_return recovered.value_or(SegmentOutcome::empty(SegmentEmptyReason::decoderLoopDiscarded()));
        }
        // The second pass is final, even if it is empty or rejected again.
        if (retryCount > 0)
            co_return outcome;

        // The count covers segments already published, not this one. At 0 a voiced empty is
        // returned as it is; at 1 or more this segment is tried again.
        if (outcome.isVoicedEmpty() && m_consecutiveVoicedEmptySegments >= 1) {
            m_transcript.recognitionRetrying(LongSessionMessage::of<&LongSessionL10n::voicedEmptyRetry>());
            TROVLOG_ERROR(
                Trovlog::session(), "LongSession: voiced engine-empty retry segment=%ld attempt=2", index);
        } else if (const auto* rejected = outcome.as<SegmentOutcome::UnresolvedLanguage>()) {
            m_transcript.recognitionRetrying(LongSessionMessage::of<&LongSessionL10n::languagePolicyRetry>());
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: language-policy retry segment=%ld attempt=2 reason=%{public}s", index,
                rejected->reason.diagnosticCode());
        } else {
            co_return outcome;
        }
        // Reaching this line is the only way round the loop, and with the count at 1 every path of
        // the next pass returns.
        retryCount = 1;
    }
}

// Runs one half of a split segment in a single pass. There is no retry or further split here: an
// empty, rejected or looping half goes back to the caller as it is.
QCoro::Task<LongSessionLiveSegments::SegmentOutcome> LongSessionLiveSegments::runScheduledLiveSubsegment(
    QString audioPath, QString diagnosticSegmentPath, int segmentIndex, QUuid expectedGeneration,
    std::optional<QString> continuityTailOverride, QString label, CancellationToken cancel)
{
    QPointer self(this);
    const LaneCancel lane(cancel, m_teardown);
    co_await registerLongRuntimeOwner();
    // Besides cancellation, the session must still be the one the half was cut for; otherwise it
    // is not queued at all.
    if (!self || m_binding.boundSessionGeneration() != expectedGeneration || lane.token.isCancelled())
        co_return SegmentOutcome::failed(kCancelledMessage);

    const double submitted = m_clock.monotonicSeconds();
    LocalHeavyTaskScheduler::Operation<SegmentOutcome> operation
        = [self, submitted, segmentIndex, label, audioPath, diagnosticSegmentPath, expectedGeneration,
              continuityTailOverride](CancellationToken token) -> QCoro::Task<Result<SegmentOutcome>> {
        if (self) {
            self->m_warmPool.beginEvictionOfPooledEntry();
            co_await self->m_warmPool.evictIdleAndWait();
        }
        if (!self)
            co_return SegmentOutcome::failed(kInternalErrorMessage);
        TROVLOG_INFO(Trovlog::session(), "LongSession ASR admitted segment=%ld sub=%{public}s queueMs=%ld",
            segmentIndex, label, queueMilliseconds(self->m_clock, submitted));
        // A session stopped or replaced while the half waited gets nothing from it.
        if (self->m_binding.boundSessionGeneration() != expectedGeneration || token.isCancelled())
            co_return SegmentOutcome::failed(kCancelledMessage);
        // The half supplies its own audio, while the diagnostic path and segment index are passed
        // separately.
        co_return co_await self->transcribePreparedAudio(
            audioPath, diagnosticSegmentPath, segmentIndex, false, continuityTailOverride, token);
    };
    auto admitted = m_heavyTasks.run<SegmentOutcome>(QUuid::createUuid(), LocalHeavyWorkload::longSessionASR,
        LocalHeavyTaskDeadlines {}, LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation),
        lane.token);
    const Result<SegmentOutcome> answer = co_await std::move(admitted);
    // Only locals are used from here on, so `self` needs no test after this wait.
    if (answer)
        co_return *answer;
    // The label is logged with the index because halves of one segment share that index.
    co_return laneFailure(answer.error(), [segmentIndex, label](const QString& error) {
        TROVLOG_ERROR(Trovlog::session(),
            "LongSession ASR scheduler ended segment=%ld sub=%{public}s error=%{public}s", segmentIndex,
            label, error);
    });
}

} // namespace velmora
