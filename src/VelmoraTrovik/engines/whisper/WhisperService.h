#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"
#include "VelmoraTrovik/engines/whisper/WhisperSelectedBackendCandidateResult.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class GateFileManager;
class WhisperBackendPolicy;
class WhisperPersistentSession;
class WhisperProcessControl;
struct WhisperCandidateAttemptOutcome;

// Turns one audio file into one recognised text with whisper.cpp: asks the
// backend policy where to compute, runs one attempt (through the caller's
// persistent whisper-server session when there is a server beside the tool,
// else whisper-cli once as a child), and on a GPU failure of a GPU selection
// runs the attempt again on the CPU. Never fails: every failure is an outcome
// with a failure kind.
//
// A plain value: copies share the providers and the policy. Any thread with
// an event loop may await it; the blocking work runs on worker threads.
class WhisperService {
public:
    using BinaryPathProvider = std::function<std::optional<QString>()>;
    // Stands in for the built-in runner: gets the tool and its arguments;
    // the text it returns is ignored.
    using ProcessRunner = std::function<Result<QString>(const QString& binary, const QStringList& arguments)>;
    using AudioDurationProvider = std::function<std::optional<double>(const QString& audioPath)>;

    // whisper-cli's idle limit: the longest wait for its next progress line,
    // the first one after its model load and first window. Its overall
    // limit follows the audio's length (WhisperDecodeLimits).
    static constexpr Clock::Duration kCommandLineIdleTimeout = std::chrono::seconds(300);
    static constexpr int kMaximumPromptLength = 400; // user-perceived characters

    using CandidateTranscribeOutcome = WhisperCandidateTranscribeOutcome;
    using SelectedBackendCandidateResult = WhisperSelectedBackendCandidateResult;

    static inline const QString kRuntimeUnavailableReason = QStringLiteral("runtime-unavailable");

    struct Request {
        QString audioPath;
        QString modelPath;
        QString language; // a whisper code or "auto"
        std::optional<QString> initialPrompt; // biasing text: vocabulary, previous text
        QString invocationContractID; // the caller's kind of call, for the policy
        bool disableFlashAttention = false;
        bool enforceAudioTimelineBounds = false;
        // Decode with segment times, which the text never shows: whisper.cpp
        // then follows the speech across its 30-second windows instead of
        // moving on by whole windows and dropping what lay at their edges.
        // Audio longer than one window asks for it; the timeline bounds
        // imply it.
        bool segmentTimestamps = false;
        // The caller's warm server; must outlive the call. Cancelling the call shuts it down.
        WhisperPersistentSession* persistentSession = nullptr;
        // Idle time-out of a server inference; no effect on whisper-cli.
        std::optional<Clock::Duration> persistentInferenceTimeout;
    };

    // Appended to the caller's contract identifier when the attempt may use the server.
    static inline const QString kPersistentServerContractSuffix = QStringLiteral("-persistent-server-v1");

    // The policy, the clock and the file system must outlive the service and
    // its copies; the runs' timers and the time they take are read from the
    // clock, and the runs' output files are removed through the deletion gate
    // over `files`.
    WhisperService(WhisperBackendPolicy& backendPolicy, Clock& clock, GateFileManager& files);

    BinaryPathProvider binaryPathProvider; // default: resolveWhisperBinary()
    ProcessRunner processRunner; // empty: WhisperProcessRunner
    AudioDurationProvider audioDurationMillisecondsProvider; // default: audioDurationMilliseconds()
    WhisperBackendPolicy* backendPolicy;
    Clock* clock;
    GateFileManager* files;

    // Cancelling the token stops the child now running; the result is then a
    // failure of kind cancelled.
    QCoro::Task<SelectedBackendCandidateResult> transcribeCandidateUsingSelectedBackend(
        Request request, CancellationToken cancellation = {}) const;

    // whisper-cli of the managed runtime, else one installed by the user.
    static std::optional<QString> resolveWhisperBinary();
    // Length of an audio file read through libsndfile; none when unreadable or empty.
    static std::optional<double> audioDurationMilliseconds(const QString& audioPath);
    // A failed run counts as a GPU failure only when it ran on the GPU and said so.
    static WhisperExecutionFailureKind executionFailureKind(
        const Error& error, std::optional<WhisperExecutionBackend> attemptedBackend);
    // Waits until no worker thread still does the blocking part of a call (the
    // backend selection, whisper-cli and the removal of its output files) of
    // any service in the process, at most `limit`. That work uses the policy
    // and the file system after its caller has gone, so whoever owns them
    // stops the children (WhisperProcessRunner::stopRunningProcesses) and
    // waits for this before destroying them. False when work is still running.
    static bool waitForBlockingWorkToEnd(std::chrono::milliseconds limit);

private:
    // `server`: the whisper-server beside the tool, when the request brings a session.
    QCoro::Task<WhisperCandidateAttemptOutcome> transcribeCandidateAttempt(Request request, QString binary,
        std::optional<QString> server, std::optional<WhisperExecutionBackend> executionBackend,
        std::shared_ptr<WhisperProcessControl> control) const;
    // Blocks until the tool has exited; always removes its two output files.
    WhisperCandidateAttemptOutcome commandLineRun(const Request& request,
        const std::optional<QString>& binary, std::optional<WhisperExecutionBackend> executionBackend,
        WhisperProcessControl& control) const;
    QStringList commandLineArguments(const Request& request, const QString& outputBase,
        std::optional<WhisperExecutionBackend> executionBackend) const;
};

} // namespace velmora
