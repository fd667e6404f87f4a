// The live client's requests: a transcription written to the helper as one
// line, its watchdog, its cancel and retirement, and the routing of the
// helper's output lines to the request they answer.

#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClient.h"

#include "VelmoraTrovik/engines/qwen/QwenLiveAsrClientInternal.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QFileInfo>

#include <algorithm>

namespace velmora {

using namespace qwen_live_detail;

namespace {

// Floor for re-arming the watchdog. With 0.0002 s left, the next look comes after 0.01 s, so
// rounding near the end of a window cannot turn into a burst of immediate timers.
constexpr double kMinimumWatchdogSleep = 0.01;
// Partials and finals are both judged with this pair of limits, so a text that passes as a partial
// is not held to a different standard as the final answer.
constexpr int kLoopMinCoreCount = 16;
constexpr double kLoopDominantRatio = 0.94;

} // namespace

// ---- Requests ----

QCoro::Task<QwenLiveAsr::TranscribeResult> QwenLiveAsrClient::transcribe(
    TranscribeRequest request, PartialHandler onPartial, CancellationToken cancel)
{
    // Keeps the client alive across every suspension below; `endEarly` and the cancel callbacks
    // capture a bare `this` and rely on it.
    auto self = shared_from_this();
    {
        std::lock_guard lock(m_lock);
        // Until this request ends, `lastTiming()` reports nothing rather than the figures of the
        // previous one.
        m_lastTiming.reset();
    }
    const double start = now();
    // Endings before anything is installed record their own timing.
    const auto endEarly = [this, start](double readyTime, LiveResult result) {
        std::lock_guard lock(m_lock);
        m_lastTiming = Timing { milliseconds(start, readyTime).value_or(0), std::nullopt, std::nullopt,
            m_helperLoadMs, std::nullopt, milliseconds(start, now()).value_or(0), outcomeName(result) };
        return result;
    };

    auto readying = ensureReady(request.deadlineUptime, cancel);
    std::optional<QUuid> readyProcess = co_await std::move(readying);
    if (!readyProcess)
        co_return endEarly(now(), LiveResult::of(Kind::transportFailure));
    // A touch occupies the same helper, so it has to finish first. It matters only if the helper
    // just found ready is still the current one.
    std::optional<TaskHandle> touch;
    {
        std::lock_guard lock(m_lock);
        if (m_process && m_process->id == *readyProcess)
            touch = m_activeResidentTouchTask;
    }
    if (touch) {
        auto waiting = awaitResidentTouchBeforeTranscribe(*touch, request.deadlineUptime, cancel);
        const bool mayGoOn = co_await std::move(waiting);
        if (!mayGoOn)
            co_return endEarly(now(),
                cancel.isCancelled() ? LiveResult::makeCancelled() : LiveResult::of(Kind::transportFailure));
        // The lock was free during the wait, so the helper may have exited or been replaced. If
        // so, readiness is sought again under the same absolute deadline, which keeps the total
        // wait bounded.
        bool sameHelper = false;
        {
            std::lock_guard lock(m_lock);
            sameHelper = m_process && m_process->id == *readyProcess && m_isReady && processRunningLocked();
        }
        if (!sameHelper) {
            auto again = ensureReady(request.deadlineUptime, cancel);
            readyProcess = co_await std::move(again);
            if (!readyProcess)
                co_return endEarly(now(), LiveResult::of(Kind::transportFailure));
        }
    }
    // Taken after the touch and any second launch, so the ready share of the timing includes those
    // waits.
    const double readyTime = now();
    if (cancel.isCancelled())
        co_return endEarly(readyTime, LiveResult::makeCancelled());

    // The longest silence allowed, not the total run time. A timeout of 30 with the deadline 12 s
    // away gives 12; a timeout of 5 gives 5. With neither set it stays empty and no watchdog runs.
    std::optional<double> window;
    const double windowStart = now();
    if (request.timeout && request.deadlineUptime) {
        double untilDeadline = *request.deadlineUptime - windowStart;
        // Written as a negated comparison so that NaN becomes 0 as well as a deadline already
        // past. The check on `window` below uses the same form.
        if (!(untilDeadline >= 0))
            untilDeadline = 0;
        window = std::min(*request.timeout, untilDeadline);
    } else if (request.deadlineUptime) {
        window = std::max(0.0, *request.deadlineUptime - windowStart);
    } else if (request.timeout) {
        window = *request.timeout;
    }
    if (window && !(*window > 0))
        co_return endEarly(readyTime, LiveResult::of(Kind::transportFailure));
    // Checked here so that a missing recording costs only this request: nothing is written and the
    // loaded helper stays in use.
    if (!QFileInfo::exists(request.audioPath))
        co_return endEarly(readyTime, LiveResult::of(Kind::inferenceFailure));
    const QString requestID = upperUuid();
    const std::optional<QByteArray> body = requestData(request.audioPath, request.language,
        request.streamPartials, request.context, request.maxTokens, requestID);
    if (!body)
        co_return endEarly(readyTime, LiveResult::of(Kind::transportFailure));

    // Registered before the request is installed, so a cancel may fire while there is nothing to
    // end. The two `isCancelled()` checks under the lock below catch that case.
    CancellationRegistration onCancel = cancel.onCancel([this] { cancelInFlightRequest(); });
    OneShot<LiveResult> done;
    // Shared by all copies of the completion, which is copied into `m_pending`, snapshots and
    // retirements. An answer, a timeout and a cancel can race; the first to set the flag under the
    // lock decides the result and later ones return without effect.
    auto resumed = std::make_shared<bool>(false);
    auto requestGeneration = std::make_shared<quint64>(0);
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    const QUuid dispatchedTo = *readyProcess;
    auto completion = [weak, done, resumed, requestGeneration, dispatchedTo](LiveResult result) {
        // If the client is gone the bookkeeping is skipped, but the result is still delivered so
        // that the waiting side does not hang.
        if (auto client = weak.lock()) {
            std::lock_guard lock(client->m_lock);
            if (*resumed)
                return;
            *resumed = true;
            const double at = client->now();
            // Only a real answer from the same, still ready helper counts as model activity;
            // failures and cancels leave the idle time running.
            if (client->m_process && client->m_process->id == dispatchedTo && client->m_isReady
                && isTextOrEmpty(result))
                client->m_lastModelActivityUptime = at;
            // Another request may have been installed since a clean-up
            // ended this one; its state is not ours to read or clear.
            if (!client->m_activeRequestGeneration
                || *client->m_activeRequestGeneration == *requestGeneration) {
                // Must precede `clearRequestLocked()`, which wipes the times read here. An empty
                // active generation is accepted too, because a cancel before the write clears the
                // generation but leaves these times for this step.
                client->m_lastTiming = Timing { milliseconds(client->m_activeRequestStartedUptime,
                                                    client->m_activeReadyCompletedUptime)
                                                    .value_or(0),
                    client->m_activeSendMs, milliseconds(client->m_activeRequestSentUptime, at),
                    client->m_helperLoadMs, client->m_activeHelperGenerateMs,
                    milliseconds(client->m_activeRequestStartedUptime, at).value_or(0), outcomeName(result) };
                client->clearRequestLocked();
            }
        }
        // Fulfilled outside the lock's scope, since the resumed coroutine may call back into the
        // client, and `m_lock` is not recursive.
        done.fulfil(result);
    };
    quint64 generation = 0;
    {
        std::unique_lock lock(m_lock);
        // Everything established before may have changed while the lock was free. A non-empty
        // `m_pending` also refuses the request: the client serves one at a time and does not
        // queue.
        if (cancel.isCancelled() || !m_process || m_process->id != dispatchedTo || !m_isReady || m_pending
            || !processRunningLocked()) {
            // Spelled out instead of calling `endEarly`, which would lock `m_lock` a second time
            // on this thread and deadlock.
            m_lastTiming = Timing { milliseconds(start, readyTime).value_or(0), std::nullopt, std::nullopt,
                m_helperLoadMs, std::nullopt, milliseconds(start, now()).value_or(0),
                outcomeName(LiveResult::of(Kind::transportFailure)) };
            co_return LiveResult::of(Kind::transportFailure);
        }
        // Numbers start at 1, so the initial 0 in `requestGeneration` matches no installed
        // request. It is set under the lock together with `m_pending`, before anyone can run the
        // completion.
        generation = ++m_generation;
        *requestGeneration = generation;
        m_pending = Pending { completion, onPartial };
        m_activeRequestGeneration = generation;
        m_activeRequestID = requestID;
        m_activePipeDispatchState = PipeDispatchState::notStarted;
        m_activeRequestStartedUptime = start;
        m_activeReadyCompletedUptime = readyTime;
        m_activeRequestSentUptime.reset();
        m_activeLastProgressUptime.reset();
        m_activeSendMs.reset();
        m_activeHelperGenerateMs.reset();
    }
    bool proceed = false;
    {
        std::lock_guard lock(m_lock);
        // From the switch to `writing` on, a cancel must assume the helper has seen the request
        // and retires it. Until then a cancel leaves the helper loaded, so the last cancel check
        // and the switch share one lock.
        proceed = m_activeRequestGeneration == generation && !cancel.isCancelled();
        if (proceed)
            m_activePipeDispatchState = PipeDispatchState::writing;
    }
    if (!proceed) {
        cancelInFlightRequest();
    } else {
        // The newline ends the request for the helper. The watchdog starts only after a successful
        // write, because a failed one has already completed the request.
        if (writeRequestLine(*body + '\n', generation) && window)
            monitorRequestTimeout(generation, *window);
    }
    auto finishing = done.wait();
    const LiveResult result = co_await std::move(finishing);
    // Dropped once the result is in, so a late cancel of this token cannot end a request that was
    // installed afterwards.
    onCancel.reset();
    co_return result;
}

bool QwenLiveAsrClient::writeRequestLine(const QByteArray& line, quint64 generation)
{
    const double sendStart = now();
    {
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation)
            return false; // ended meanwhile
        // The supervisor writes the whole line, over short writes and EINTR,
        // on its own thread; it refuses once the helper's standard input is
        // closed. The send is recorded under the same lock: the answer is
        // read on that thread too and may come before this call returns, and
        // its completion must find the request sent.
        if (m_process && m_process->process && m_process->process->writeStandardInput(line)) {
            // Sending counts as the first progress, so the inactivity window starts here and not
            // at the start of the request.
            const double sent = now();
            m_activePipeDispatchState = PipeDispatchState::written;
            m_activeRequestSentUptime = sent;
            m_activeLastProgressUptime = sent;
            m_activeSendMs = milliseconds(sendStart, sent);
            return true;
        }
    }
    TROVLOG_ERROR(
        Trovlog::session(), "QwenLiveAsr: write failed %s", QStringLiteral("standard input closed"));
    // Part of the line may have reached the helper: it cannot serve another
    // request reliably, so it is retired like a cancelled written request.
    Retirement retirement;
    {
        // The lock was released after the failed write, so a cancel or exit may have ended the
        // request already. Whoever still finds it pending does the retiring, and the helper is
        // retired once.
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation || !m_pending)
            return false;
        retirement = retireForRequestLocked();
    }
    finishRetirement(std::move(retirement), LiveResult::of(Kind::transportFailure));
    return false;
}

// Call with `m_lock` held. Resetting `m_pending` while a completion runs is fine because callers
// here invoke a copy of it, not the stored one.
void QwenLiveAsrClient::clearRequestLocked()
{
    m_pending.reset();
    m_activeRequestGeneration.reset();
    m_activeRequestID.reset();
    m_activePipeDispatchState = PipeDispatchState::notStarted;
    m_activeRequestStartedUptime.reset();
    m_activeReadyCompletedUptime.reset();
    m_activeRequestSentUptime.reset();
    m_activeLastProgressUptime.reset();
    m_activeSendMs.reset();
    m_activeHelperGenerateMs.reset();
}

QwenLiveAsrClient::Retirement QwenLiveAsrClient::retireForRequestLocked()
{
    // Call with `m_lock` held, then pass the result to `finishRetirement` after unlocking. The
    // completion and the running helper are copied out first, because the two calls below give up
    // the state they come from.
    Retirement retirement;
    retirement.resume = m_pending ? m_pending->resume : nullptr;
    if (m_process && m_process->process->isRunning())
        retirement.retired = *m_process;
    retireActiveProcessLocked();
    retirement.waiters = cleanupLocked();
    return retirement;
}

void QwenLiveAsrClient::finishRetirement(Retirement retirement, const LiveResult& result)
{
    // Must run without `m_lock`: the completion takes it. Waiters get no identity, then the
    // request gets its result, and only then is the helper told to stop, so nobody waits on its
    // exit.
    releaseWaiters(std::move(retirement.waiters), std::nullopt);
    if (retirement.resume)
        retirement.resume(result);
    if (retirement.retired)
        retirement.retired->process->terminate(kTerminateBackstop);
}

void QwenLiveAsrClient::monitorRequestTimeout(quint64 generation, double inactivityTimeout)
{
    double remaining = 0;
    {
        std::lock_guard lock(m_lock);
        // A timer is not withdrawn when its request ends; it finds another generation, or none,
        // and stops here.
        if (m_activeRequestGeneration != generation)
            return;
        const double at = now();
        const double lastProgress
            = m_activeLastProgressUptime.value_or(m_activeRequestSentUptime.value_or(at));
        // Each partial moves the end of the window. With 8 s allowed, sent at 100 and a partial at
        // 105, the timer firing at 108 finds 8 - 3 = 5 s left and looks again at 113.
        remaining = std::max(inactivityTimeout, 0.0) - (at - lastProgress);
    }
    if (!(remaining > 0)) {
        timeoutRequest(generation);
        return;
    }
    std::weak_ptr<QwenLiveAsrClient> weak = weak_from_this();
    // Holds the client weakly, so a pending watchdog does not prolong its life.
    m_clock.callAfter(toDuration(std::max(remaining, kMinimumWatchdogSleep)), m_timerContext,
        [weak, generation, inactivityTimeout] {
            if (auto client = weak.lock())
                client->monitorRequestTimeout(generation, inactivityTimeout);
        });
}

void QwenLiveAsrClient::timeoutRequest(quint64 generation)
{
    Retirement retirement;
    {
        std::lock_guard lock(m_lock);
        // Checked again because the lock was released after the time was computed; an answer that
        // completed the request in between has cleared `m_pending` and wins.
        if (m_generation != generation || !m_pending)
            return;
        retirement = retireForRequestLocked();
    }
    TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: request timed out; restarting helper");
    finishRetirement(std::move(retirement), LiveResult::of(Kind::transportFailure));
}

void QwenLiveAsrClient::abortAbnormalOutput(quint64 generation, int characterCount)
{
    // The helper is retired rather than just ignored, since the protocol offers no way to stop a
    // generation that is stuck repeating itself.
    Retirement retirement;
    {
        std::lock_guard lock(m_lock);
        if (m_activeRequestGeneration != generation || !m_pending)
            return;
        retirement = retireForRequestLocked();
    }
    TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: abnormal repeated output chars=%ld; restarting helper",
        static_cast<long>(characterCount));
    finishRetirement(std::move(retirement), LiveResult::of(Kind::abnormalOutput));
}

void QwenLiveAsrClient::cancelInFlightRequest()
{
    Retirement retirement;
    bool retiring = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_pending)
            return;
        // `writing` counts like `written`: part of the line may already be in the pipe.
        retiring = m_activePipeDispatchState != PipeDispatchState::notStarted;
        if (retiring) {
            retirement = retireForRequestLocked();
        } else {
            retirement.resume = m_pending->resume;
            // Nothing was sent, so the helper stays. Raising the number makes remaining checks
            // against the old one fail. The request times are left in place for the completion,
            // which records and then clears them.
            ++m_generation;
            m_pending.reset();
            m_activeRequestGeneration.reset();
            m_activeRequestID.reset();
            m_activePipeDispatchState = PipeDispatchState::notStarted;
        }
    }
    TROVLOG_INFO(
        Trovlog::session(), "QwenLiveAsr: in-flight request cancelled by user (retiringHelper=%d)", retiring);
    // When the helper is kept, the retirement holds only the completion, so this merely delivers
    // the cancelled result.
    finishRetirement(std::move(retirement), LiveResult::makeCancelled());
}

QCoro::Task<bool> QwenLiveAsrClient::awaitResidentTouchBeforeTranscribe(
    TaskHandle touch, std::optional<double> deadlineUptime, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return false;
    if (!deadlineUptime) {
        CancellationRegistration onCancel = cancel.onCancel([this] { cancelInFlightRequest(); });
        co_await touch.finished();
        co_return !cancel.isCancelled();
    }
    const double remaining = *deadlineUptime - now();
    // Returning before the cancel registration leaves the touch alone; once the wait has begun,
    // running out of time ends the request in flight instead.
    if (!(remaining > 0))
        co_return false; // the touch goes on undisturbed
    CancellationRegistration onCancel = cancel.onCancel([this] { cancelInFlightRequest(); });
    OneShot<bool> finished;
    // Turns the end of the touch into a `OneShot`, whose wait can be bounded by the clock.
    spawnTask([touch, finished](CancellationToken) -> QCoro::Task<> {
        co_await touch.finished();
        finished.fulfil(true);
    });
    auto racing = finished.waitFor(m_clock, toDuration(remaining));
    const std::optional<bool> touchDone = co_await std::move(racing);
    if (!touchDone) {
        cancelInFlightRequest();
        co_return false;
    }
    co_return !cancel.isCancelled();
}

// ---- Output routing ----

void QwenLiveAsrClient::ingest(const QByteArray& chunk, const QUuid& processID)
{
    // Complete lines are gathered under the lock and handled after it, because `handleLine` locks
    // again and runs callbacks.
    std::vector<QString> lines;
    {
        std::lock_guard lock(m_lock);
        // Late output of a replaced helper is dropped before it can mix with the current helper's
        // unfinished line.
        if (!m_process || m_process->id != processID)
            return;
        m_stdoutBuffer += chunk;
        qsizetype newline = -1;
        // Chunks may end anywhere. After `abc` and then `de\nfg`, one line `abcde` comes out and
        // `fg` waits for its newline. Decoding whole lines also keeps a multi-byte character split
        // between chunks intact.
        while ((newline = m_stdoutBuffer.indexOf('\n')) >= 0) {
            const QByteArray raw = m_stdoutBuffer.left(newline);
            m_stdoutBuffer.remove(0, newline + 1);
            const std::expected<QString, Utf8DecodeError> decoded = Utf8Decoder::decode(raw);
            // An undecodable line is skipped alone; the lines after it are still read.
            if (!decoded)
                continue;
            QString line = TextTrimming::trimmedWhitespacesAndNewlines(*decoded);
            if (!line.isEmpty())
                lines.push_back(std::move(line));
        }
    }
    for (const QString& line : lines)
        handleLine(line, processID);
}

std::optional<std::pair<QwenLiveAsrClient::Pending, quint64>> QwenLiveAsrClient::activePendingSnapshotLocked(
    const QUuid& processID, const std::optional<QString>& lineRequestID) const
{
    if (!m_process || m_process->id != processID || !m_pending || !m_activeRequestGeneration)
        return std::nullopt;
    // Both ids must be present to reject a line; one without an id is taken as meant for the
    // active request.
    if (lineRequestID && m_activeRequestID && *lineRequestID != *m_activeRequestID)
        return std::nullopt; // a late answer to a request that has ended
    // A copy, so callbacks can run unlocked. The generation goes with it so that later steps can
    // tell whether the request is still the active one.
    return std::pair { *m_pending, *m_activeRequestGeneration };
}

void QwenLiveAsrClient::storeGenerateMs(const QString& line, quint64 generation)
{
    const std::optional<qint64> generateMs = timingMilliseconds(QStringLiteral("generate_ms"), line);
    if (!generateMs)
        return;
    std::lock_guard lock(m_lock);
    // The request may have ended since the snapshot; its figure must not land in the timing of the
    // next one.
    if (m_activeRequestGeneration == generation)
        m_activeHelperGenerateMs = generateMs;
}

void QwenLiveAsrClient::handleLine(const QString& line, const QUuid& processID)
{
    const std::optional<Event> event = parseEvent(line);
    if (!event) {
        // Helper lines may carry recognised text: only their shape is logged.
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: unparsed helper line: %{public}s",
            logTextSummary(line.left(200)));
        // The request stays pending; a later line, the watchdog or a cancel ends it.
        return;
    }
    if (event->kind == Event::Kind::ready) {
        std::vector<ReadyWaiter> waiters;
        {
            std::lock_guard lock(m_lock);
            if (!m_process || m_process->id != processID)
                return;
            // Set in the same locked step that takes the waiters, so nobody can register between
            // the two and miss the signal.
            m_isReady = true;
            m_lastModelActivityUptime = now();
            m_helperLoadMs = timingMilliseconds(QStringLiteral("load_ms"), line);
            waiters = takeReadyWaitersLocked(processID);
        }
        TROVLOG_INFO(Trovlog::session(), "QwenLiveAsr: model ready");
        releaseWaiters(std::move(waiters), processID);
        return;
    }
    const std::optional<QString> lineRequestID = eventRequestID(line);
    std::optional<std::pair<Pending, quint64>> snapshot;
    {
        std::lock_guard lock(m_lock);
        snapshot = activePendingSnapshotLocked(processID, lineRequestID);
    }
    if (!snapshot)
        return;
    const auto& [pending, generation] = *snapshot;
    switch (event->kind) {
    case Event::Kind::failure:
        // Stored before `resume`, whose completion copies the figure into the timing and then
        // clears it. The helper itself stays loaded after a failed inference.
        storeGenerateMs(line, generation);
        TROVLOG_ERROR(Trovlog::session(), "QwenLiveAsr: inference failed %s", event->error);
        pending.resume(LiveResult::of(Kind::inferenceFailure));
        return;
    case Event::Kind::finalText: {
        const QString& text = event->candidate.text;
        // Tested before anything is delivered, so repeated output ends as `abnormalOutput` and
        // never as text.
        if (isSingleCharacterDecoderLoop(text, kLoopMinCoreCount, kLoopDominantRatio)) {
            abortAbnormalOutput(generation, int(text.size()));
            return;
        }
        storeGenerateMs(line, generation);
        if (const std::optional<QString> summary = diagnosticSummary(line))
            TROVLOG_INFO(Trovlog::session(), "QwenLiveAsr: final %{public}s", *summary);
        pending.resume(text.isEmpty() ? LiveResult::of(Kind::empty)
                                      : LiveResult::makeText(event->candidate, event->hitTokenLimit));
        return;
    }
    case Event::Kind::partial: {
        {
            std::lock_guard lock(m_lock);
            // A partial of an ended request must not extend the window of its successor.
            if (m_activeRequestGeneration == generation)
                m_activeLastProgressUptime = now();
        }
        const QString& text = event->candidate.text;
        // Testing partials as well stops a loop while it is still running, without waiting for a
        // final line that may be far off.
        if (isSingleCharacterDecoderLoop(text, kLoopMinCoreCount, kLoopDominantRatio)) {
            abortAbnormalOutput(generation, int(text.size()));
            return;
        }
        if (pending.onPartial)
            pending.onPartial(event->candidate);
        return;
    }
    // Handled before the switch; listed to keep the cases complete.
    case Event::Kind::ready:
        return;
    }
}

} // namespace velmora
