/*
 * Runs one speech recognition session at a time and replaces its request and task when a long
 * silence or a caller asks for it. createSession() builds a recogniser, a request and a task, and
 * recogniser callbacks travel through the Poster to handleRecognitionResult() on the main thread.
 * A generation number ties each callback to the task it was made for, and raising it retires
 * whatever is still on its way. forceRebuild() and stopSession() are coroutines that share
 * m_isRebuilding and the session status, so a stop can end a rebuild that is waiting. The current
 * request sits behind m_requestLock because the capture thread fetches it too.
 */
#include "VelmoraTrovik/audio/SessionManager.h"

#include "VelmoraTrovik/audio/StartFailureCategory.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/speech/SpeechAudioBufferRequest.h"
#include "VelmoraBase/speech/SpeechRecognizerBackend.h"
#include "VelmoraTrovik/audio/AudioBufferSink.h"
#include "VelmoraTrovik/audio/ShortDictationTimedPreview.h"
#include "VelmoraTrovik/audio/TranscriptAccumulator.h"
#include "VelmoraTrovik/audio/VoiceActivityDetector.h"
#include "VelmoraTrovik/values/DeliveryEngine.h"

#include <QMetaObject>

#include <atomic>
#include <cmath>

namespace velmora {

namespace {

// Code of the recogniser's "request was cancelled" error: terminal, not a failure.
constexpr qint64 kCancelledErrorCode = 216;

// Shared by the whole process, not by one manager: once it is set, warm-up calls return early
// until resetWarmupForTesting() clears it.
std::atomic<bool> g_hasWarmedUpAppleSpeech { false };

// Turns a setting in fractional seconds into the clock's own unit; duration_cast drops what is
// finer than that unit.
Clock::Duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

} // namespace

// The pipeline's view of the current request; its address is the request's
// identity for the timeline anchor.
class SessionManager::RequestSink final : public AudioBufferSink {
public:
    // Takes shared ownership, so a capture thread that still holds the sink keeps the request
    // alive after releaseCurrent() has let go of it.
    explicit RequestSink(std::shared_ptr<SpeechAudioBufferRequest> request)
        : request(std::move(request))
    {
    }
    void append(const AudioPcmBuffer& buffer) override { request->append(buffer); }

    const std::shared_ptr<SpeechAudioBufferRequest> request;
};

// Hands recogniser callbacks from the platform's thread to the main thread
// while the manager lives.
struct SessionManager::Poster {
    // Held across both the check and the post, so the destructor cannot clear the context between
    // the two.
    std::mutex lock;
    // Null before the constructor sets it and again once the destructor has run its locked block;
    // post() then drops the callback.
    QObject* context = nullptr;

    void post(std::function<void()> fn)
    {
        std::lock_guard guard(lock);
        if (context)
            QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    }
};

// Empty factories are replaced here, so the other methods call them without a null check.
SessionManager::SessionManager(Clock& clock, AuthorizationStatusProvider authorizationStatusProvider,
    RecognizerFactory recognizerFactory, RecognitionRequestFactory recognitionRequestFactory)
    : m_clock(clock)
    , m_authorizationStatusProvider(std::move(authorizationStatusProvider))
    , m_recognizerFactory(std::move(recognizerFactory))
    , m_recognitionRequestFactory(std::move(recognitionRequestFactory))
    , m_poster(std::make_shared<Poster>())
{
    // This answer differs from authorized, so createSession() stops at its first check.
    if (!m_authorizationStatusProvider)
        m_authorizationStatusProvider = [] { return SpeechAuthorizationStatus::notDetermined; };
    if (!m_recognizerFactory)
        m_recognizerFactory = [](const QString&) { return std::shared_ptr<SpeechRecognizer>(); };
    if (!m_recognitionRequestFactory)
        m_recognitionRequestFactory = [] { return std::make_shared<SpeechAudioBufferRequest>(); };
    m_poster->context = &m_context;
}

// Passes no request factory, so the plain request default applies. The lambdas keep a reference to
// the backend, not a copy.
SessionManager::SessionManager(Clock& clock, SpeechRecognizerBackend& backend)
    : SessionManager(
        clock, [&backend] { return backend.authorizationStatus(); },
        [&backend](const QString& locale) { return backend.makeRecognizer(locale); })
{
}

SessionManager::~SessionManager()
{
    // A stop still in its grace wait ends instead of waking into a manager
    // that is gone.
    m_lifetime.cancel();
    {
        // Taking the lock waits for a post in progress. Callbacks already queued on m_context are
        // discarded by Qt when that object is destroyed.
        std::lock_guard guard(m_poster->lock);
        m_poster->context = nullptr;
    }
    TROVLOG_INFO(Trovlog::session, "SessionManager deinitialized");
}

std::shared_ptr<AudioBufferSink> SessionManager::recognitionRequest() const
{
    return currentSink();
}

// Copies the pointer under the lock; the caller then works on its own reference while the main
// thread may swap the member.
std::shared_ptr<SessionManager::RequestSink> SessionManager::currentSink() const
{
    std::lock_guard guard(m_requestLock);
    return m_request;
}

std::expected<void, TrovikError> SessionManager::startNewSession()
{
    // A rebuild ends in createSession() itself, so a start let through here would have its session
    // replaced when the cooldown ends. forceRebuild() calls createSession() directly and so is not
    // stopped by its own flag.
    if (m_isRebuilding) {
        TROVLOG_ERROR(Trovlog::session, "startNewSession called while rebuilding; failing loudly (F-05)");
        return std::unexpected(
            TrovikError::audioSessionFailed(StartFailureCategories::categoryOf(OwnStartFailure::sessionRebuilding),
                StartFailureCategories::detailOf(OwnStartFailure::sessionRebuilding)));
    }
    return createSession();
}

// Makes its checks before it changes a member, so a failed start leaves the request, task and
// generation as they were. Both startNewSession() and the end of forceRebuild() come through here.
std::expected<void, TrovikError> SessionManager::createSession()
{
    if (m_authorizationStatusProvider() != SpeechAuthorizationStatus::authorized)
        return std::unexpected(TrovikError::of(TrovikError::Kind::speechRecognizerNotAuthorized));

    const QString locale = config.recognitionLanguage;
    std::shared_ptr<SpeechRecognizer> recognizer = m_recognizerFactory(locale);
    if (!recognizer) {
        TROVLOG_ERROR(Trovlog::session, "Speech recognizer creation failed for locale=%{public}s", locale);
        return std::unexpected(TrovikError::of(TrovikError::Kind::recognizerCreationFailed));
    }
    if (!recognizer->isAvailable()) {
        TROVLOG_INFO(Trovlog::session,
            "Speech recognizer unavailable for locale=%{public}s onDeviceSupported=%{bool}d", locale,
            recognizer->supportsOnDeviceRecognition());
        return std::unexpected(TrovikError::of(TrovikError::Kind::recognizerCreationFailed));
    }

    m_recognizer = recognizer;
    setupRecognitionRequest();
    // Raised before the handler captures it. With generation 5 running, a rebuild retires it by
    // moving to 6, and the new session here gets 7, so late callbacks marked 5 no longer match.
    const qint64 generation = ++m_generation;

    // The handler may outlive the manager inside the recogniser, so it holds the poster weakly and
    // touches the manager only in the posted function.
    std::weak_ptr<Poster> poster = m_poster;
    // The result and error are captured by value because the posted function runs after this
    // callback has returned.
    SpeechResultHandler handler = [this, poster, generation](const std::optional<SpeechRecognitionResult>& result,
                                      const std::optional<SpeechRecognitionError>& error) {
        if (const auto p = poster.lock())
            p->post([this, result, error, generation] { handleRecognitionResult(result, error, generation); });
    };
    // Callbacks are queued, not run in place, so even one that arrives during this call is handled
    // after the resets below. Handling it directly would let them wipe its text.
    m_task = recognizer->recognitionTask(currentSink()->request, std::move(handler));

    m_state.status = SessionStatus::active;
    m_state.sessionStartTime = m_clock.monotonicNow();
    m_state.currentError.reset();
    // Generations start at 1, so -1 matches no session.
    m_receivedTerminalResultForGeneration = -1;
    m_latestRecognitionText.reset();
    m_latestFinalRecognitionText.reset();

    TROVLOG_INFO(Trovlog::session, "New session started locale=%{public}s onDeviceSupported=%{bool}d partials=%{bool}d contextHints=%ld",
        locale, recognizer->supportsOnDeviceRecognition(), config.shouldReportPartialResults,
        qint64(config.contextualStrings.size()));
    return {};
}

void SessionManager::setupRecognitionRequest()
{
    auto request = m_recognitionRequestFactory();
    request->options.taskHintDictation = true;
    request->options.addsPunctuation = true;
    request->options.shouldReportPartialResults = config.shouldReportPartialResults;
    request->options.requiresOnDeviceRecognition = false;
    // Without hints the option keeps the request's own default.
    if (!config.contextualStrings.isEmpty())
        request->options.contextualStrings = config.contextualStrings;
    // Each request gets a new sink, since the anchor tells requests apart by the sink's address.
    auto sink = std::make_shared<RequestSink>(std::move(request));
    // The anchor names the request before the capture thread can see it.
    m_anchor.reset(sink.get());
    {
        std::lock_guard guard(m_requestLock);
        m_request = std::move(sink);
    }
    TROVLOG_INFO(Trovlog::session, "Recognition request requiresOnDevice=false partials=%{bool}d hints=%ld",
        config.shouldReportPartialResults, qint64(config.contextualStrings.size()));
}

// Runs on the main thread for each posted callback: it records the latest text, sends the preview,
// feeds the accumulator and last looks at the silence. That order lets the current text reach the
// accumulator before a rebuild commits the segment.
void SessionManager::handleRecognitionResult(const std::optional<SpeechRecognitionResult>& result,
    const std::optional<SpeechRecognitionError>& error, qint64 sessionGeneration)
{
    if (sessionGeneration != m_generation) {
        TROVLOG_DEBUG(Trovlog::session, "Ignoring stale recognition callback for generation %ld", sessionGeneration);
        return;
    }
    if (error) {
        TROVLOG_ERROR(Trovlog::session, "Recognition error: %s", error->localizedDescription);
        // Set before the code is looked at, so a cancellation also ends the grace wait in
        // performStopTeardown(), although it raises no error signal.
        m_receivedTerminalResultForGeneration = sessionGeneration;
        if (error->code != kCancelledErrorCode) {
            const TrovikError failure = TrovikError::audioSessionFailed(error->localizedDescription);
            m_state.currentError = failure;
            Q_EMIT errorOccurred(failure);
        }
        // A result that comes together with an error is not used.
        return;
    }
    if (!result)
        return;
    if (result->isFinal)
        m_receivedTerminalResultForGeneration = sessionGeneration;

    const QString text = result->formattedString;
    // Partial and final results both replace this text; the final one is also kept apart, so the
    // stop outcome can tell the two.
    m_latestRecognitionText = text;
    if (result->isFinal)
        m_latestFinalRecognitionText = text;

    {
        ShortDictationTimedPreview preview;
        preview.text = text;
        // A token carries start and end, not start and length: a segment at 1.2 s lasting 0.3 s
        // becomes 1.2 to 1.5.
        for (const SpeechTranscriptionSegment& s : result->segments)
            preview.tokens.push_back({ s.utf16Location, s.utf16Length, s.timestamp, s.timestamp + s.duration });
        preview.generation = int(sessionGeneration);
        // The local reference keeps the sink alive while its address is used to look up the
        // origin.
        const auto sink = currentSink();
        preview.audioStartSeconds = m_anchor.originFor(sink.get());
        Q_EMIT timedPreviewReady(preview);
    }

    if (const auto acc = accumulator.lock()) {
        std::vector<TranscriptAccumulator::Segment> segments;
        for (const SpeechTranscriptionSegment& s : result->segments)
            segments.push_back({ s.timestamp, s.duration });
        acc->appendText(text, result->isFinal, TranscriptAccumulator::speechRange(segments));
    }

    // The silence is checked only when a result arrives, not by a timer. With a threshold of 8, a
    // silence of 7.9 s changes nothing and one of 8.0 s starts the rebuild.
    if (vad && vad->currentState() == VADState::silence && vad->silenceDuration() >= config.forcedSilenceThreshold) {
        TROVLOG_INFO(Trovlog::session, "Long silence detected (%lds), triggering force rebuild",
            qint64(vad->silenceDuration()));
        // The rebuild suspends several times, so m_tasks runs it while this callback returns.
        m_tasks.start([this]() -> QCoro::Task<> { co_await forceRebuild(); });
    }
}

// Retires the generation, tears the old request down, waits out the cooldown and creates a new
// session. Both waits let other main-thread code run, a stop included, so the state is checked
// again before the restart.
QCoro::Task<> SessionManager::forceRebuild()
{
    if (m_isRebuilding) {
        TROVLOG_ERROR(Trovlog::session, "forceRebuild already in progress, skipping");
        co_return;
    }
    m_isRebuilding = true;
    m_state.status = SessionStatus::rebuilding;
    Q_EMIT rebuildStarted();
    TROVLOG_INFO(Trovlog::session, "Force rebuild started (rebuildCount=%ld)", m_state.rebuildCount);

    // Raised before the teardown, because finishing the old task can still bring callbacks, which
    // would otherwise be taken for current text.
    const qint64 retired = m_generation++;
    TROVLOG_DEBUG(Trovlog::session, "Retired recognition generation=%ld before rebuild teardown", retired);
    // Closes the old request's part of the transcript before text of the new request can arrive.
    if (const auto acc = accumulator.lock())
        acc->commitSegment();

    co_await performTeardown();
    if (config.cooldownSeconds > 0)
        (void)co_await sleepFor(m_clock, seconds(config.cooldownSeconds));

    // stopSession() clears the flag at its start and sets the status at its end, so either sign
    // means that no new session may be created.
    if (!m_isRebuilding || m_state.status != SessionStatus::rebuilding) {
        m_isRebuilding = false;
        TROVLOG_INFO(Trovlog::session, "Rebuild aborted: session was stopped during cooldown (F-02)");
        co_return;
    }

    const auto started = createSession();
    // Cleared on success and failure alike; left set, it would make startNewSession() refuse from
    // then on.
    m_isRebuilding = false;
    if (started) {
        m_state.lastRebuildTime = m_clock.monotonicNow();
        m_state.rebuildCount += 1;
        m_state.status = SessionStatus::active;
        Q_EMIT rebuildCompleted();
        co_return;
    }
    // The old request is already released here, so recognitionRequest() answers none until another
    // session starts.
    m_state.status = SessionStatus::error;
    m_state.currentError = started.error();
    TROVLOG_ERROR(Trovlog::session, "Failed to restart session after rebuild: %s", started.error().description(AppLanguage::en));
    Q_EMIT errorOccurred(started.error());
}

// Only drops references. Callers finish the task first or, as performTeardown() does, keep their
// own copies to finish afterwards.
void SessionManager::releaseCurrent()
{
    m_task.reset();
    {
        std::lock_guard guard(m_requestLock);
        m_request.reset();
    }
    m_anchor.clear();
    m_recognizer.reset();
}

QCoro::Task<> SessionManager::performTeardown()
{
    // Copies are taken first so that the members can be cleared at once: the capture thread then
    // finds no request while the old one is being ended.
    auto task = m_task;
    auto sink = currentSink();
    releaseCurrent();

    // Finish the task, end the audio, and let go of both one main-loop turn
    // later so late callbacks of the old task find a retired generation.
    if (task)
        task->finish();
    TROVLOG_DEBUG(Trovlog::session, "Teardown Step 1: task finished");
    if (sink)
        sink->request->endAudio();
    TROVLOG_DEBUG(Trovlog::session, "Teardown Step 2: request ended");
    // Fulfilled by the queued function, so the rebuild goes on only after that function has
    // dropped its references.
    OneShot<bool> released;
    QMetaObject::invokeMethod(
        &m_context,
        [released, task, sink]() mutable {
            TROVLOG_INFO(Trovlog::session, "Teardown Step 3: references released (next event loop turn)");
            task.reset();
            sink.reset();
            released.fulfil(true);
        },
        Qt::QueuedConnection);
    // Drops the coroutine's own copies, which would otherwise live on until it ends and defeat the
    // delayed release.
    task.reset();
    sink.reset();
    (void)co_await released.wait();
}

QCoro::Task<SessionStopOutcome> SessionManager::stopSession()
{
    // Tells a rebuild waiting in its cooldown to give up when it wakes.
    m_isRebuilding = false;
    LifetimeGuard guard(this);
    const qint64 g = m_generation;
    co_await performStopTeardown(g);
    // The manager is gone, so no member may be read; the caller gets an empty outcome.
    if (!guard)
        co_return SessionStopOutcome {};
    // Raised only after the grace wait, so that a final result arriving meanwhile still counts as
    // current.
    ++m_generation;
    m_state.status = SessionStatus::stopped;
    TROVLOG_INFO(Trovlog::session, "Session stopped");
    // Compares with the generation read at the start, since m_generation has moved on. A stop
    // during a rebuild reports no terminal result, as the raised generation has had no task.
    co_return SessionStopOutcome { m_receivedTerminalResultForGeneration == g, m_latestRecognitionText,
        m_latestFinalRecognitionText };
}

QCoro::Task<> SessionManager::performStopTeardown(qint64 sessionGeneration)
{
    // Ending the audio asks for the final result; the task must stay alive until the wait is over
    // to deliver it.
    if (const auto sink = currentSink())
        sink->request->endAudio();
    TROVLOG_DEBUG(Trovlog::session, "Stop teardown: endAudio generation=%ld", sessionGeneration);

    // Without a running task no final result can arrive: the platform
    // recogniser was unavailable, the start failed or a rebuild is between
    // requests. Waiting out the grace then only delays the delivery.
    const double grace = m_task ? std::max(0.0, config.finalResultGraceSeconds) : 0.0;
    if (grace > 0) {
        LifetimeGuard guard(this);
        const Clock::TimePoint deadline = m_clock.monotonicNow() + seconds(grace);
        // Looks every 10 ms, so a grace of 0.5 s takes up to about 50 rounds. Sleeping returns to
        // the main loop, which is what lets the posted final result be handled and end the wait
        // early.
        while (
            m_clock.monotonicNow() < deadline && m_receivedTerminalResultForGeneration != sessionGeneration) {
            (void)co_await sleepFor(m_clock, std::chrono::milliseconds(10), m_lifetime);
            if (!guard)
                co_return;
        }
    }
    if (m_task)
        m_task->finish();
    releaseCurrent();
    TROVLOG_INFO(Trovlog::session, "Stop teardown: references released");
}

void SessionManager::warmupAppleSpeechIfNeeded(
    DeliveryEngine engine, const QString& localeIdentifier, SpeechRecognizerBackend& backend)
{
    if (engine != DeliveryEngine::apple || g_hasWarmedUpAppleSpeech.load())
        return;
    // Leaves the flag unset, so a later call can still warm up once access has been granted.
    if (backend.authorizationStatus() != SpeechAuthorizationStatus::authorized)
        return;
    // Set before the recogniser is made, so a failed creation is not tried again by later calls.
    g_hasWarmedUpAppleSpeech = true;
    const auto recognizer = backend.makeRecognizer(localeIdentifier);
    if (!recognizer) {
        TROVLOG_ERROR(Trovlog::session, "SessionManager: speech warmup recognizer creation failed locale=%{public}s",
            localeIdentifier);
        return;
    }
    // The empty handler takes no manager, so a late callback has nothing to reach.
    const auto task = recognizer->recognitionTask(std::make_shared<SpeechAudioBufferRequest>(),
        [](const std::optional<SpeechRecognitionResult>&, const std::optional<SpeechRecognitionError>&) { });
    if (task)
        task->cancel();
    TROVLOG_INFO(Trovlog::session, "SessionManager: speech warmup done locale=%{public}s", localeIdentifier);
}

void SessionManager::resetWarmupForTesting()
{
    g_hasWarmedUpAppleSpeech = false;
}

} // namespace velmora
