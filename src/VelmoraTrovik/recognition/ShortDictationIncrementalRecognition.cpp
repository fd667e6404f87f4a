/*
 * Turns clause cuts into commits on the main thread. The capture's handler posts a clause to
 * recognize(), which allows one recognition task at a time; a usable answer is appended as a
 * commit and acknowledged to the capture. The commits must cover the audio without a gap from
 * frame 0, so a clause that cannot be taken or gives no text sets m_failed and ends the
 * incremental path. After stopCapture(), completeIncrementalIfPossible() settles the outstanding
 * clause, checks the commits against the stop snapshot and the recording, recognises the tail and
 * joins the texts.
 */
#include "VelmoraTrovik/recognition/ShortDictationIncrementalRecognition.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/audio/WavFile.h"
#include "VelmoraTrovik/resources/LocalHeavyTaskScheduler.h"
#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidenceAnalyzer.h"
#include "VelmoraTrovik/recognition/ShortDictationClauseJoiner.h"
#include "VelmoraTrovik/recognition/ShortDictationWarmRecognizerPool.h"

#include <QCoreApplication>
#include <QUuid>

#include <cmath>

namespace velmora {

namespace {

using Clause = ShortDictationClauseCapture::Clause;
using StopSnapshot = ShortDictationClauseCapture::StopSnapshot;

// The session's readiness is sampled, not announced, so a change in it may take about this long to
// reach the capture.
constexpr auto kReadinessPollInterval = std::chrono::milliseconds(100);

// Marks the handle finished on every way out of a spawned task.
struct Ending {
    // Copies of a handle share one state: marking this one finished wakes whoever awaits
    // finished() on the copy kept in m_recognitionTask. Without it, an early co_return would leave
    // clean-up and completion waiting.
    TaskHandle handle;
    ~Ending() { handle.markFinished(); }
};

// Runs `fn` later on the main thread's event loop.
template <class F> void postToMain(F fn)
{
    // Queued even when the caller is already on the main thread, so `fn` does not run inside the
    // caller's own stack.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Makes a silence length fit for the joiner: NaN and negative values become 0, 0.7 stays 0.7. NaN
// needs its own test because `NaN < 0` is false.
double sanitizedSilence(double seconds)
{
    return std::isnan(seconds) || seconds < 0 ? 0 : seconds;
}

// The trimmed text of a usable answer; empty for anything else.
QString usableText(const ShortDictationPreparedRecognitionResult& result)
{
    // A fallback request, a timeout and a text of nothing but whitespace all end up as an empty
    // string, so callers need a single isEmpty() test.
    if (result.kind != ShortDictationPreparedRecognitionResult::Kind::terminal
        || result.outcome.kind != RecognitionOutcome::Kind::text)
        return {};
    return TextTrimming::trimmedWhitespacesAndNewlines(result.outcome.text);
}

Clock::Duration durationOf(double seconds)
{
    // The cap of 100 years keeps the cast in range: 3.15e9 seconds become about 3.15e18 counts,
    // below the qint64 limit of about 9.22e18. An ordinary 1.5 seconds gives 1500000000.
    const double capped = std::min(std::max(seconds, 0.0), 100.0 * 365 * 24 * 3600);
    return Clock::Duration(static_cast<qint64>(capped * 1e9));
}

// The final recording must be the very audio the clauses were cut from.
bool recordingMatches(const QString& path, const StopSnapshot& snapshot)
{
    // A file whose header yields no info counts as a mismatch. The sign of the channel count is
    // tested before the cast, as -1 would otherwise turn into a huge unsigned number.
    const auto info = readWavInfo(path);
    return info && info->frames == snapshot.totalFrames && double(info->sampleRate) == snapshot.sampleRate
        && info->channels >= 0 && quint32(info->channels) == snapshot.channelCount;
}

} // namespace

// Lets a caller wait until a recognition that began on the session through the
// heavy lane has really ended, even after the lane has already answered.
class ShortDictationIncrementalRecognition::InferenceCompletion {
public:
    // Stays false when the lane drops the job before running it. No finish() will come in that
    // case, so waitIfStarted() must return at once instead of waiting.
    bool started = false;
    bool finished = false;

    QCoro::Task<> waitIfStarted()
    {
        if (!started || finished)
            co_return;
        co_await m_done.wait();
    }
    void finish()
    {
        // Set before the waiters are woken, so that anyone who asks later returns without touching
        // m_done.
        finished = true;
        m_done.fulfil(std::monostate {});
    }

private:
    OneShot<std::monostate> m_done;
};

ShortDictationIncrementalRecognition::ShortDictationIncrementalRecognition(PreparedSessionPtr prepared,
    bool requiresSerializedHeavyLane, std::optional<double> recognitionTimeLimit,
    bool smartParagraphsAndBoundaryRepair, bool livePreviewCovered, std::optional<QString> temporaryRoot,
    LocalHeavyTaskScheduler& scheduler, Revise revise, OnPartial onPartial, OnCommit onCommit,
    ShortDictationWarmRecognizerPool& pool, Clock& clock, GateFileManager& files)
    : m_prepared(std::move(prepared))
    , m_requiresSerializedHeavyLane(requiresSerializedHeavyLane)
    , m_recognitionTimeLimit(recognitionTimeLimit)
    , m_smartParagraphsAndBoundaryRepair(smartParagraphsAndBoundaryRepair)
    , m_scheduler(scheduler)
    , m_revise(std::move(revise))
    , m_onPartial(std::move(onPartial))
    , m_onCommit(std::move(onCommit))
    , m_pool(pool)
    , m_clock(clock)
    , m_capture(std::make_shared<ShortDictationClauseCapture>(std::move(temporaryRoot), livePreviewCovered, files))
    , m_livePreviewCovered(livePreviewCovered)
{
    // Runs on the capture's queue, which stop() waits for from the main
    // thread: it must only post, never wait for the main thread.
    m_capture->setHandler([self = QPointer(this)](const Clause& clause) {
        // The pointer is tested inside the posted call, on the main thread, because the object may
        // be destroyed between the cut and its delivery.
        postToMain([self, clause] {
            if (self)
                self->recognize(clause);
        });
    });
    // Comes after setHandler(), so that a cut permitted by this report finds its handler in place.
    refreshReadiness();
    startReadinessPoll();
}

ShortDictationIncrementalRecognition::~ShortDictationIncrementalRecognition()
{
    if (m_readinessTask)
        m_readinessTask->cancel();
    // An earlier cancel() has already arranged the removal of the clause folder; this branch
    // covers destruction without one.
    if (!m_cleanupArranged) {
        m_cleanupArranged = true;
        if (m_recognitionTask)
            m_recognitionTask->cancel();
        cleanupAfter(m_recognitionTask);
    }
}

void ShortDictationIncrementalRecognition::writeReady(bool ready)
{
    m_capture->setReady(ready);
}

void ShortDictationIncrementalRecognition::refreshReadiness()
{
    // An outstanding recognition makes the capture wait: a second clause cut meanwhile would be
    // refused by recognize() and fail the whole run.
    writeReady(
        !m_cancelled && !m_failed && !m_stopped && !m_recognitionTask && m_prepared->isReadyForRecognition());
}

void ShortDictationIncrementalRecognition::startReadinessPoll()
{
    TaskHandle handle;
    m_readinessTask = handle;
    (void)runReadinessPoll(QPointer(this), &m_clock, handle);
}

// Static, with a guarded pointer and a separate clock pointer, because the coroutine can still be
// asleep when the object is destroyed. `self` has to be tested again after each sleep before it is
// used.
QCoro::Task<> ShortDictationIncrementalRecognition::runReadinessPoll(
    QPointer<ShortDictationIncrementalRecognition> self, Clock* clock, TaskHandle handle)
{
    Ending ending { handle };
    while (!handle.isCancelled()) {
        // An interrupted sleep is not an error; the checks below end the poll.
        auto sleeping = sleepFor(*clock, kReadinessPollInterval, handle.token());
        (void)co_await std::move(sleeping);
        // Leaves without writing readiness, so a poll that wakes after the stop or a cancel does
        // not touch the capture again.
        if (handle.isCancelled() || !self || self->m_stopped || self->m_cancelled)
            co_return;
        self->writeReady(
            !self->m_failed && !self->m_recognitionTask && self->m_prepared->isReadyForRecognition());
    }
}

void ShortDictationIncrementalRecognition::recognize(const Clause& clause)
{
    // The completion has taken this clause over itself. The posted call merely arrives late and
    // must not count as a refusal, which would set m_failed.
    if (m_pendingClauseConsumedAtStop)
        return;
    // Clauses have to join up frame for frame. With a last commit ending at frame 48000, the next
    // clause must start at 48000; the first one must start at 0.
    const qint64 expectedStart = m_commits.empty() ? 0 : m_commits.back().committedFrameOffset;
    const bool taken = !m_cancelled && !m_failed && !m_finishing && !m_stopped && !m_recognitionTask
        && clause.startFrame == expectedStart && m_prepared->isReadyForRecognition();
    if (!taken) {
        // After the stop the completion may still take the clause over.
        if (m_stopped)
            return;
        // A refused clause leaves a gap that later commits cannot close, so the failure is final
        // and the capture is told to stop cutting.
        m_failed = true;
        writeReady(false);
        return;
    }
    PartialCallback onPartial;
    // Decided once per clause. If the preview becomes covered later, handleStreamedPartial() drops
    // the texts that still arrive.
    if (!m_livePreviewCovered) {
        onPartial = [self = QPointer(this)](const QString& text) {
            postToMain([self, text] {
                if (self)
                    self->handleStreamedPartial(text);
            });
        };
    }
    const QUuid id = QUuid::createUuid();
    TaskHandle handle;
    // Recorded before the work is posted, so that a clause or readiness check arriving in between
    // already sees the recognition as outstanding.
    m_recognitionTask = handle;
    // The coroutine is started even if the object has gone by then: its Ending still marks the
    // handle finished, which the clean-up of the clause folder waits for.
    postToMain([self = QPointer(this), clause, id, onPartial, handle] {
        ShortDictationRecognitionRequest request;
        request.audioFilePath = clause.url;
        request.requestID = QStringLiteral("incremental-") + UuidText::format(id);
        // The time limit counts from the start of the task, not from the cut.
        if (self && self->m_recognitionTimeLimit)
            request.deadlineUptime = self->now() + *self->m_recognitionTimeLimit;
        (void)runClauseRecognition(self, clause, std::move(request), onPartial, handle);
    });
}

QCoro::Task<> ShortDictationIncrementalRecognition::runClauseRecognition(
    QPointer<ShortDictationIncrementalRecognition> self, Clause clause,
    ShortDictationRecognitionRequest request, PartialCallback onPartial, TaskHandle handle)
{
    // Must precede the first return, since the clean-up, the drain and the completion may all be
    // waiting on this handle.
    Ending ending { handle };
    if (!self)
        co_return;
    auto recognizing = self->scheduledRecognize(std::move(request), std::move(onPartial), handle.token());
    const PResult result = co_await std::move(recognizing);
    if (!self)
        co_return;
    ShortDictationIncrementalRecognition* s = self.data();
    // Clears the member only while it still refers to this very task;
    // drainOutstandingRecognition() may have reset it in the meantime.
    const auto clearTask = [s, &handle] {
        if (s->m_recognitionTask && s->m_recognitionTask->token() == handle.token())
            s->m_recognitionTask.reset();
    };
    // A cancelled recognition counts as a failure even if it brought text: the clause gets no
    // commit, so the sequence is broken.
    if (handle.isCancelled() || s->m_cancelled) {
        s->m_activePartialText.clear();
        s->m_failed = true;
        clearTask();
        co_return;
    }
    s->m_activePartialText.clear();
    const QString text = usableText(result);
    if (text.isEmpty()) {
        // Never acknowledged: the capture cuts nothing more.
        s->m_failed = true;
        clearTask();
        s->writeReady(false);
        co_return;
    }
    const QString revised = s->m_revise ? s->m_revise(text) : text;
    const Commit commit { text, revised, clause.endFrame, clause.sampleRate, clause.leadingSilenceSeconds,
        clause.trailingSilenceSeconds };
    // The order matters. The commit goes in before the acknowledgement because the next clause's
    // start is checked against it, and the task is cleared before readiness is refreshed, which
    // would otherwise still come out false.
    s->m_commits.push_back(commit);
    s->m_capture->acknowledgeClause();
    clearTask();
    // A clause committed after the stop is kept without announcement.
    if (!s->m_stopped) {
        s->refreshReadiness();
        // Called last, so that the receiver finds this clause already included in commits() and
        // committedPublishedText().
        if (s->m_onCommit)
            s->m_onCommit(commit);
    }
}

// Runs one request on the session, either directly or as a job of the heavy lane. Cancellation, a
// passed deadline and a lane error come back as results without text, which the callers treat
// alike through usableText().
QCoro::Task<ShortDictationPreparedRecognitionResult> ShortDictationIncrementalRecognition::scheduledRecognize(
    ShortDictationRecognitionRequest request, PartialCallback onPartial, CancellationToken token)
{
    QPointer<ShortDictationIncrementalRecognition> self(this);
    if (token.isCancelled() || m_cancelled)
        co_return PResult::fallbackRequired();
    if (request.deadlineUptime && *request.deadlineUptime <= now())
        co_return PResult::terminal(RecognitionOutcome::timeout());
    // A copy of its own keeps the session alive through the waits below, even if this object is
    // destroyed meanwhile.
    PreparedSessionPtr prepared = m_prepared;

    if (!m_requiresSerializedHeavyLane) {
        // Tells the completion that the session is really at work, so a stop at this point waits
        // for the answer instead of giving up.
        m_activeInferenceStarted = true;
        auto recognizing = prepared->recognize(std::move(request), std::move(onPartial));
        PResult result = co_await std::move(recognizing);
        if (self)
            self->m_activeInferenceStarted = false;
        co_return result;
    }

    // Shared between this call and the job, because the lane can answer here while the job is
    // still running.
    auto completion = std::make_shared<InferenceCompletion>();
    LocalHeavyTaskDeadlines deadlines;
    // Turns the absolute deadline into time left for the lane. Clamped at 0 because the clock may
    // pass the deadline after the check above.
    if (request.deadlineUptime)
        deadlines.totalSeconds = std::max(0.0, *request.deadlineUptime - now());
    LocalHeavyTaskScheduler::Operation<PResult> operation = [self, prepared, pool = &m_pool, clock = &m_clock,
                                                                request, onPartial, completion](
                                                                CancellationToken operationToken) {
        return laneOperation(self, prepared, pool, clock, request, onPartial, completion, operationToken);
    };
    // A fresh identity per submission: a request ID may come back (the
    // pending clause and the tail share the final request's).
    auto running = m_scheduler.run<PResult>(QUuid::createUuid(), LocalHeavyWorkload::deliveryASR, deadlines,
        LocalHeavyTaskInterruptionPolicy::finishCurrent, {}, std::move(operation), token);
    Result<PResult> answer = co_await std::move(running);
    if (answer)
        co_return *answer;
    // The lane may answer while the session is still recognising: nobody goes
    // on before that recognition has ended.
    auto waiting = completion->waitIfStarted();
    co_await std::move(waiting);
    co_return PResult::fallbackRequired();
}

QCoro::Task<Result<ShortDictationPreparedRecognitionResult>>
ShortDictationIncrementalRecognition::laneOperation(QPointer<ShortDictationIncrementalRecognition> self,
    PreparedSessionPtr prepared, ShortDictationWarmRecognizerPool* pool, Clock* clock,
    ShortDictationRecognitionRequest request, PartialCallback onPartial,
    std::shared_ptr<InferenceCompletion> completion, CancellationToken token)
{
    // Returns before `started` is set, so a caller in waitIfStarted() is not held up by a job that
    // did nothing. From the next line on, every way out must call finish().
    if (token.isCancelled())
        co_return PResult::fallbackRequired();
    completion->started = true;
    const auto setActive = [&self](bool active) {
        if (self)
            self->m_activeInferenceStarted = active;
    };
    // Set before the long sessions are asked to yield, so the completion counts that wait as part
    // of the running recognition.
    setActive(true);
    // Checked again because queueing for the lane uses up time: with 5 seconds allowed and 6 spent
    // in the queue, the session is not started at all.
    if (request.deadlineUptime && *request.deadlineUptime <= clock->monotonicSeconds()) {
        setActive(false);
        completion->finish();
        co_return PResult::terminal(RecognitionOutcome::timeout());
    }
    // A long session's own runtime gives way before the model is used.
    auto yielding = pool->yieldLongSessionRuntimes();
    co_await std::move(yielding);
    // Cancellation may have come during the yield; this is the last chance to leave before the
    // session starts.
    if (token.isCancelled()) {
        setActive(false);
        completion->finish();
        co_return PResult::fallbackRequired();
    }
    auto recognizing = prepared->recognize(std::move(request), std::move(onPartial));
    PResult result = co_await std::move(recognizing);
    setActive(false);
    completion->finish();
    co_return result;
}

void ShortDictationIncrementalRecognition::handleStreamedPartial(const QString& text)
{
    // Partials are posted, so they can arrive after the stop, a failure or the end of the
    // recognition. Showing one then would bring back text that has already been cleared.
    if (m_cancelled || m_failed || m_stopped || m_livePreviewCovered || !m_recognitionTask)
        return;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return;
    const QString revised = m_revise ? m_revise(trimmed) : trimmed;
    // Compared after revision, so two raw partials that revise to the same text are published
    // once.
    if (revised == m_activePartialText)
        return;
    m_activePartialText = revised;
    if (m_onPartial)
        m_onPartial(revised);
}

QString ShortDictationIncrementalRecognition::committedPublishedText() const
{
    // Uses the revised texts for display, whereas the completion joins the original ones. The
    // active partial is not included.
    std::vector<ShortDictationClauseJoiner::Segment> segments;
    for (const Commit& commit : m_commits) {
        segments.push_back({ commit.publishedText, sanitizedSilence(commit.leadingSilenceSeconds),
            sanitizedSilence(commit.trailingSilenceSeconds) });
    }
    return ShortDictationClauseJoiner::join(segments, m_smartParagraphsAndBoundaryRepair);
}

void ShortDictationIncrementalRecognition::stopCapture()
{
    if (m_stopped)
        return;
    m_activePartialText.clear();
    // The poll is ended before the capture is stopped, so it cannot report readiness to a stopped
    // capture.
    if (m_readinessTask) {
        m_readinessTask->cancel();
        m_readinessTask.reset();
    }
    // Waits on the capture's queue until every admitted buffer is written;
    // the clause handler only posts, so this never waits for this thread.
    m_stopped = m_capture->stop();
}

void ShortDictationIncrementalRecognition::setLivePreviewCovered(bool covered)
{
    // Kept in both places: here it holds back partials, and the capture is told separately.
    m_livePreviewCovered = covered;
    m_capture->setLivePreviewCovered(covered);
    if (covered)
        m_activePartialText.clear();
}

void ShortDictationIncrementalRecognition::cancel()
{
    // Set first, so that any continuation resuming from here on sees the cancellation and commits
    // nothing.
    m_cancelled = true;
    m_activePartialText.clear();
    if (m_readinessTask) {
        m_readinessTask->cancel();
        m_readinessTask.reset();
    }
    (void)m_capture->stop();
    if (m_cleanupArranged)
        return;
    // Marks the removal as arranged, so a second cancel() or the destructor does not start another
    // one.
    m_cleanupArranged = true;
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    cleanupAfter(m_recognitionTask);
}

void ShortDictationIncrementalRecognition::cleanupAfter(std::optional<TaskHandle> outstanding)
{
    // The local share keeps the capture, and with it the clause folder's clean-up, alive after
    // this object is gone.
    std::shared_ptr<ShortDictationClauseCapture> capture = m_capture;
    if (!outstanding) {
        capture->cleanup();
        return;
    }
    // The clause file may still be read by the session: delete only after
    // that recognition has ended.
    const auto waitThenClean
        = [](TaskHandle task, std::shared_ptr<ShortDictationClauseCapture> capture) -> QCoro::Task<> {
        co_await task.finished();
        capture->cleanup();
    };
    (void)waitThenClean(*outstanding, std::move(capture));
}

QCoro::Task<> ShortDictationIncrementalRecognition::drainOutstandingRecognition()
{
    QPointer<ShortDictationIncrementalRecognition> self(this);
    if (m_recognitionTask) {
        // A copy, because the ending task resets the member while this coroutine is waiting on it.
        // Cancelling also makes that task set m_failed, so no incremental result can follow a
        // drain that found one outstanding.
        TaskHandle task = *m_recognitionTask;
        task.cancel();
        co_await task.finished();
        if (!self)
            co_return;
    }
    m_recognitionTask.reset();
}

QCoro::Task<std::optional<RecognitionOutcome>>
ShortDictationIncrementalRecognition::completeIncrementalIfPossible(
    ShortDictationRecognitionRequest request, CancellationToken token)
{
    using Outcome = std::optional<RecognitionOutcome>;
    QPointer<ShortDictationIncrementalRecognition> self(this);
    // The order of the tests matters: `m_cancelled` is a member and may be read only once `self`
    // is known to be alive.
    const auto givenUp = [&] { return token.isCancelled() || !self || m_cancelled; };

    // Needs a successful stopCapture() first, since everything below relies on its snapshot.
    if (token.isCancelled() || m_cancelled || m_failed || !m_stopped || m_stopped->failed
        || (request.deadlineUptime && *request.deadlineUptime <= now()))
        co_return Outcome();
    const StopSnapshot snapshot = *m_stopped;

    if (m_recognitionTask) {
        // Still waiting for the lane (or not yet at the session): the whole
        // recording is recognised instead.
        if (!m_activeInferenceStarted)
            co_return Outcome();
        TaskHandle task = *m_recognitionTask;
        // Serves as the deadline's alarm. It cancels the recognition when the time is up, and is
        // itself cancelled once the recognition ends, so a late wake-up does nothing.
        TaskHandle timer;
        if (request.deadlineUptime) {
            const auto cancelAtDeadline
                = [](Clock* clock, double remaining, TaskHandle timer, TaskHandle task) -> QCoro::Task<> {
                Ending ending { timer };
                if (remaining > 0) {
                    auto sleeping = sleepFor(*clock, durationOf(remaining), timer.token());
                    (void)co_await std::move(sleeping);
                }
                if (!timer.isCancelled())
                    task.cancel();
            };
            (void)cancelAtDeadline(&m_clock, *request.deadlineUptime - now(), timer, task);
        }
        {
            // Passes the caller's cancellation on to the clause task for as long as the wait
            // lasts; the block ends the registration right after it.
            auto forward = token.onCancel([task] { task.cancel(); });
            co_await task.finished();
        }
        timer.cancel();
        if (!self)
            co_return Outcome();
    } else if (!m_commits.empty() && snapshot.unacknowledgedClause
        && snapshot.unacknowledgedClause->startFrame == m_commits.back().committedFrameOffset
        && snapshot.unacknowledgedClause->endFrame == snapshot.tailStartFrame) {
        // A clause cut just before the stop that never reached recognition.
        const Clause clause = *snapshot.unacknowledgedClause;
        // Set before the first wait, during which the handler's posted call for the same clause
        // may still be delivered.
        m_pendingClauseConsumedAtStop = true;
        ShortDictationRecognitionRequest pending;
        pending.audioFilePath = clause.url;
        pending.requestID = request.requestID + QStringLiteral("-pending-clause");
        pending.deadlineUptime = request.deadlineUptime;
        // Without a partial callback, as nothing is streamed to the display after the stop.
        auto recognizing = scheduledRecognize(std::move(pending), {}, token);
        const PResult result = co_await std::move(recognizing);
        if (!self)
            co_return Outcome();
        const QString text = usableText(result);
        if (text.isEmpty())
            co_return Outcome();
        const QString revised = m_revise ? m_revise(text) : text;
        m_commits.push_back({ text, revised, clause.endFrame, clause.sampleRate, clause.leadingSilenceSeconds,
            clause.trailingSilenceSeconds });
        m_capture->acknowledgeClause();
    }

    // Every clause cut must be committed and the last must end where the tail begins. With 3
    // clauses issued and 2 commits, or a tail that starts past the last commit, joining would lose
    // speech. A clause that failed during the wait above shows up here through m_failed.
    if (givenUp() || m_failed || m_commits.empty() || m_recognitionTask
        || qint64(m_commits.size()) != snapshot.issuedClauseCount
        || snapshot.tailStartFrame != m_commits.back().committedFrameOffset)
        co_return Outcome();

    auto checkRecording
        = [path = request.audioFilePath, snapshot] { return recordingMatches(path, snapshot); };
    // Reads the file away from the main thread; the check works on its own copies, so it does not
    // depend on this object.
    const bool matches = co_await runBlocking(std::move(checkRecording));
    if (!matches || givenUp())
        co_return Outcome();

    // The final text is built from the clause texts as recognised; the
    // revised ones only serve the live display.
    std::vector<ShortDictationClauseJoiner::Segment> segments;
    for (const Commit& commit : m_commits) {
        segments.push_back({ commit.originalText, sanitizedSilence(commit.leadingSilenceSeconds),
            sanitizedSilence(commit.trailingSilenceSeconds) });
    }

    // No tail is recognised when the last clause reaches the end of the recording.
    if (snapshot.tailURL && snapshot.tailStartFrame < snapshot.totalFrames) {
        auto analyzing = ShortCaptureSpeechEvidenceAnalyzer::analyze(*snapshot.tailURL);
        const ShortCaptureSpeechEvidence evidence = co_await std::move(analyzing);
        if (givenUp())
            co_return Outcome();
        // Only confirmed silence lets the tail be skipped. Under any other verdict it is
        // recognised, and if that gives no text the whole incremental result is given up rather
        // than delivered without its ending.
        if (evidence.verdict != ShortCaptureSilenceVerdict::confirmedSilence) {
            ShortDictationRecognitionRequest tail;
            tail.audioFilePath = *snapshot.tailURL;
            tail.requestID = request.requestID + QStringLiteral("-tail");
            tail.deadlineUptime = request.deadlineUptime;
            auto recognizing = scheduledRecognize(std::move(tail), {}, token);
            const PResult result = co_await std::move(recognizing);
            if (!self)
                co_return Outcome();
            const QString text = usableText(result);
            if (text.isEmpty())
                co_return Outcome();
            // Nothing follows the tail, so its trailing silence is given as 0.
            segments.push_back({ text, sanitizedSilence(snapshot.tailLeadingSilenceSeconds), 0 });
        }
    }

    if (givenUp())
        co_return Outcome();
    co_return RecognitionOutcome::makeText(
        ShortDictationClauseJoiner::join(segments, m_smartParagraphsAndBoundaryRepair));
}

} // namespace velmora
