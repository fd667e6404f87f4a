#pragma once

#include "VelmoraBase/concurrency/TaskKeeper.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/speech/SpeechRecognition.h"
#include "VelmoraTrovik/audio/SessionManagerProtocol.h"
#include "VelmoraTrovik/audio/SpeechRequestAudioTimelineAnchor.h"
#include "VelmoraTrovik/audio/SessionConfig.h"
#include "VelmoraTrovik/audio/SessionState.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora {

class AudioBufferSink;
class SpeechAudioBufferRequest;
class SpeechRecognitionTask;
class SpeechRecognizer;
class SpeechRecognizerBackend;
class TranscriptAccumulatorProtocol;
class VoiceActivityDetectorProtocol;
struct ShortDictationTimedPreview;
enum class DeliveryEngine;

// The streaming platform recogniser of a short dictation: turns each
// recogniser callback into a timed preview and accumulator text, rebuilds
// the request after long silence, and at stop waits a short grace for a
// final result.
//
// Main thread only, except recognitionRequest() and the anchor, which the
// capture thread uses. Recogniser callbacks are posted to the main thread
// and dropped once the manager is gone. The manager must outlive a rebuild it
// runs (the coordinator owns it for the life of the process).
class SessionManager final : public SessionManagerProtocol {
public:
    using AuthorizationStatusProvider = std::function<SpeechAuthorizationStatus()>;
    using RecognizerFactory = std::function<std::shared_ptr<SpeechRecognizer>(const QString& localeIdentifier)>;
    using RecognitionRequestFactory = std::function<std::shared_ptr<SpeechAudioBufferRequest>()>;

    // Without an authorization provider speech counts as not authorized;
    // without a recogniser factory no recogniser can be made; without a
    // request factory each request is a plain audio buffer request.
    SessionManager(Clock& clock, AuthorizationStatusProvider authorizationStatusProvider,
        RecognizerFactory recognizerFactory, RecognitionRequestFactory recognitionRequestFactory = {});
    // Asks `backend` (which must outlive this) for authorization and recognisers.
    SessionManager(Clock& clock, SpeechRecognizerBackend& backend);
    ~SessionManager() override;

    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // Starts a session with `config`; the owner stops a running one first.
    std::expected<void, TrovikError> startNewSession() override;
    // Replaces the request and task by new ones.
    QCoro::Task<> forceRebuild() override;
    // Ends the session after the final-result grace; at once when no
    // recognition task runs, as no final result can come.
    QCoro::Task<SessionStopOutcome> stopSession() override;

    // The audio sink of the current request, or none. Any thread.
    std::shared_ptr<AudioBufferSink> recognitionRequest() const override;
    SpeechRequestAudioTimelineAnchor& audioTimelineAnchor() { return m_anchor; }

    const SessionState& state() const override { return m_state; }
    bool isRebuilding() const { return m_isRebuilding; }
    qint64 currentSessionGeneration() const { return m_generation; }

    // Once per process: a throwaway task on an empty request so the first
    // dictation does not pay the recogniser's start-up. Only for the "apple"
    // engine and only once access is granted.
    static void warmupAppleSpeechIfNeeded(DeliveryEngine engine, const QString& localeIdentifier,
        SpeechRecognizerBackend& backend);
    // For tests: arms the warm-up again.
    static void resetWarmupForTesting();

private:
    class RequestSink;
    struct Poster;

    std::expected<void, TrovikError> createSession();
    void setupRecognitionRequest();
    void handleRecognitionResult(const std::optional<SpeechRecognitionResult>& result,
        const std::optional<SpeechRecognitionError>& error, qint64 sessionGeneration);
    QCoro::Task<> performTeardown();
    QCoro::Task<> performStopTeardown(qint64 sessionGeneration);
    void releaseCurrent();
    std::shared_ptr<RequestSink> currentSink() const;

    Clock& m_clock;
    AuthorizationStatusProvider m_authorizationStatusProvider;
    RecognizerFactory m_recognizerFactory;
    RecognitionRequestFactory m_recognitionRequestFactory;

    std::shared_ptr<SpeechRecognizer> m_recognizer;
    std::shared_ptr<SpeechRecognitionTask> m_task;
    mutable std::mutex m_requestLock; // guards m_request for the capture thread
    std::shared_ptr<RequestSink> m_request;
    SpeechRequestAudioTimelineAnchor m_anchor;

    qint64 m_generation = 0;
    qint64 m_receivedTerminalResultForGeneration = -1;
    std::optional<QString> m_latestRecognitionText;
    std::optional<QString> m_latestFinalRecognitionText;
    SessionState m_state;
    bool m_isRebuilding = false;

    QObject m_context; // posted callbacks die with it
    CancellationToken m_lifetime; // cancelled when the manager goes
    std::shared_ptr<Poster> m_poster;
    TaskKeeper m_tasks;
};

} // namespace velmora
