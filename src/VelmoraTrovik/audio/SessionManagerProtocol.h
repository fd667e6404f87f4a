#pragma once

#include "VelmoraTrovik/audio/SessionConfig.h"
#include "VelmoraTrovik/audio/SessionState.h"
#include "VelmoraTrovik/audio/ShortDictationTimedPreview.h"
#include "VelmoraTrovik/audio/TrovikError.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioBufferSink;
class TranscriptAccumulatorProtocol;
class VoiceActivityDetectorProtocol;

struct SessionStopOutcome {
    // A final result or an error arrived for the generation stopped.
    bool receivedTerminalResult = false;
    std::optional<QString> latestRecognitionText;
    std::optional<QString> latestFinalRecognitionText;

    bool operator==(const SessionStopOutcome&) const = default;
};

// What the short-dictation coordinator needs of the live speech session.
// Main thread only, except recognitionRequest(); the signals are emitted on
// the main thread.
class SessionManagerProtocol : public QObject {
    Q_OBJECT
public:
    ~SessionManagerProtocol() override = default;

    std::weak_ptr<TranscriptAccumulatorProtocol> accumulator;
    std::shared_ptr<VoiceActivityDetectorProtocol> vad;
    SessionConfig config = SessionConfig::defaultConfig();

    // Starts a session with `config`.
    virtual std::expected<void, TrovikError> startNewSession() = 0;
    // Replaces the request and task by new ones; nothing while one runs.
    virtual QCoro::Task<> forceRebuild() = 0;
    virtual QCoro::Task<SessionStopOutcome> stopSession() = 0;
    // The audio sink of the current request, or none. Any thread.
    virtual std::shared_ptr<AudioBufferSink> recognitionRequest() const = 0;
    virtual const SessionState& state() const = 0;

Q_SIGNALS:
    void rebuildStarted();
    void rebuildCompleted();
    void errorOccurred(const TrovikError& error);
    void timedPreviewReady(const ShortDictationTimedPreview& preview);
};

} // namespace velmora
