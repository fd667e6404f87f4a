#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/engines/whisper/WhisperCandidateAttemptOutcome.h"
#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class WhisperProcessControl;

// One Whisper attempt through the persistent whisper-server: prepare a server,
// send the inference, and on failure retry once in the same server process,
// once after a restart of the server, and finally run whisper-cli once. A
// request the server refuses (a 4xx answer) ends the attempt at once.
// Holds no state beyond the attempt; runs on the awaiting thread.
class WhisperServerAttempt {
public:
    using Session = WhisperPersistentSession;

    // What the attempt uses of a session, so a test can script each answer.
    struct Operations {
        std::function<bool(const Session::Configuration&)> hasMatchingProcessOrPreparation;
        std::function<QCoro::Task<Session::PreparationResult>(Session::Configuration)> prepare;
        std::function<QCoro::Task<Session::AttemptResult>(Session::InferenceRequest)> sendInference;
        std::function<std::optional<Session::ReadyServer>(const Session::Configuration&, quint64)>
            readyServer;
        std::function<QCoro::Task<bool>(QUrl)> healthIsReady;
        // Detach the session's processes, stop them within the drain time-out, forget them.
        std::function<QCoro::Task<>()> drain;

        // The operations of a real session, which must outlive every use.
        static Operations of(Session& session);
    };

    struct Input {
        QString audioPath;
        QString language;
        std::optional<QString> initialPrompt;
        QString cliBinary;
        QString serverBinary;
        QString modelPath;
        std::optional<WhisperExecutionBackend> executionBackend; // none: cpu
        bool disableFlashAttention = false;
        bool enforceAudioTimelineBounds = false;
        bool segmentTimestamps = false;
        std::optional<Clock::Duration> inferenceTimeout;
        std::shared_ptr<WhisperProcessControl> control; // may be null
    };

    using AudioDurationProvider = std::function<std::optional<double>(const QString& audioPath)>;
    // The whisper-cli run that ends the ladder.
    using CommandLineRun = std::function<QCoro::Task<WhisperCandidateAttemptOutcome>()>;

    static constexpr Clock::Duration kDrainTimeout = std::chrono::seconds(2);

    static QCoro::Task<WhisperCandidateAttemptOutcome> run(Operations operations, Input input,
        AudioDurationProvider audioDuration, CommandLineRun commandLineRun, Clock& clock);

    // A retry after a restart can help: HTTP status (not a refusal), unparsable
    // answer, a transport failure other than the no-progress time-out, failed
    // preparation.
    static bool isRestartable(const Session::FailureStage& stage);
    // The health route of the server whose inference route this is.
    static QUrl healthUrl(const QUrl& inferenceEndpoint);
};

} // namespace velmora
