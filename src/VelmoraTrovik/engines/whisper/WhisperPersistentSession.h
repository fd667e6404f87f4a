#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/engines/whisper/WhisperCandidateAttemptOutcome.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecoderSetting.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecoderTuning.h"
#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSessionConfiguration.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace velmora {

class HttpClient;
class WhisperServerRecords;

class ProcessSupervisor;
class WhisperPersistentLogBuffer;

// Keeps one whisper-server warm on the loopback interface with one model
// loaded, so consecutive recognitions skip the model load. One configuration
// at a time: asking for another retires the current server. Concurrent
// prepare() calls for one configuration share a single launch.
//
// Every member may be called from any thread; state sits behind one mutex that
// is never held across a wait. The coroutines (prepare, sendInference,
// stopAndWaitForExit) need an event loop on the awaiting thread; a launch runs
// on the thread of the caller that started it. Destroying the session shuts it
// down (stops its servers without waiting); a launch still in flight then ends
// as superseded.
//
// The server's decoder setting (its thread count and waits) is chosen when it
// launches; followMachine() looks at the machine again before a dictation and
// relaunches the server when another setting fits it better.
class WhisperPersistentSession {
public:
    static constexpr Clock::Duration kHealthDeadline = std::chrono::seconds(180);
    static constexpr Clock::Duration kHealthInterval = std::chrono::milliseconds(80);
    // How long a drain waits for retired servers before it kills them.
    static constexpr Clock::Duration kDrainTimeout = std::chrono::seconds(2);
    // SIGTERM first; SIGKILL this long after when the server still runs.
    static constexpr Clock::Duration kStopGrace = std::chrono::milliseconds(1500);
    static constexpr Clock::Duration kDefaultInferenceTimeout = std::chrono::seconds(600);
    static constexpr Clock::Duration kMinimumInferenceTimeout = std::chrono::milliseconds(100);
    // Ports a launch tries when another program answers on the one it drew.
    static constexpr int kPortAttempts = 3;
    // The memory the system must have to give, in model sizes, for a second
    // lane: its own copy of the model and twice that left for the rest.
    static constexpr quint64 kSecondLaneMemoryShare = 3;

    using Process = std::shared_ptr<ProcessSupervisor>;

    // Identifies one server; requests share a server only when equal.
    using Configuration = WhisperPersistentSessionConfiguration;

    struct ReadyServer {
        QUrl endpoint; // the inference route
        quint64 generation = 0;
        std::shared_ptr<WhisperPersistentLogBuffer> log;
        WhisperDecoderSetting decoder; // what the server was launched with

        bool operator==(const ReadyServer&) const = default;
    };

    // Reason codes of PreparationResult::Unavailable.
    static inline const QString kManagedHelperUnavailable = QStringLiteral("managed-helper-unavailable");
    static inline const QString kHelperLaunchFailed = QStringLiteral("helper-launch-failed");
    static inline const QString kHelperSuperseded = QStringLiteral("helper-superseded");
    static inline const QString kHelperReleased = QStringLiteral("helper-released");

    struct PreparationResult {
        struct Unavailable {
            QString reason;
            bool operator==(const Unavailable&) const = default;
        };
        std::variant<WhisperExecutionFailureKind, ReadyServer, Unavailable> value;

        static PreparationResult ready(ReadyServer server) { return {std::move(server)}; }
        static PreparationResult unavailable(QString reason) { return {Unavailable{std::move(reason)}}; }
        static PreparationResult failed(WhisperExecutionFailureKind kind) { return {kind}; }

        const ReadyServer* readyServer() const { return std::get_if<ReadyServer>(&value); }
        bool operator==(const PreparationResult&) const = default;
    };

    // Where an attempt on the server failed.
    struct FailureStage {
        // The loading system's "timed out": the server made no progress in time.
        static constexpr int kTimedOutCode = -1001;
        static inline const QString kTransportDomain = QStringLiteral("QNetworkReply");

        struct PreparationUnavailable {
            QString reason;
            bool operator==(const PreparationUnavailable&) const = default;
        };
        struct HttpStatus {
            int status = 0;
            bool operator==(const HttpStatus&) const = default;
        };
        struct ResponseParse {
            int status = 0;
            bool operator==(const ResponseParse&) const = default;
        };
        struct Transport {
            QString domain;
            int code = 0;
            bool operator==(const Transport&) const = default;
        };
        struct InputUnavailable {
            bool operator==(const InputUnavailable&) const = default;
        };
        struct PreparationFailed {
            bool operator==(const PreparationFailed&) const = default;
        };
        struct TimelineMetadataUnavailable {
            bool operator==(const TimelineMetadataUnavailable&) const = default;
        };
        std::variant<PreparationUnavailable, HttpStatus, ResponseParse, Transport, InputUnavailable,
                     PreparationFailed, TimelineMetadataUnavailable>
            value;

        static FailureStage preparationUnavailable(QString reason) { return {PreparationUnavailable{std::move(reason)}}; }
        static FailureStage httpStatus(int status) { return {HttpStatus{status}}; }
        static FailureStage responseParse(int status) { return {ResponseParse{status}}; }
        static FailureStage transport(QString domain, int code) { return {Transport{std::move(domain), code}}; }
        static FailureStage timedOut() { return transport(kTransportDomain, kTimedOutCode); }
        static FailureStage inputUnavailable() { return {InputUnavailable{}}; }
        static FailureStage preparationFailed() { return {PreparationFailed{}}; }
        static FailureStage timelineMetadataUnavailable() { return {TimelineMetadataUnavailable{}}; }

        // "http-status:500", "transport:QNetworkReply:-1001", "prepare-failed", ...
        QString diagnosticCode() const;
        // A transport failure with the timed-out code.
        bool isNoProgressTimeout() const;
        // The server refused the request itself (a 4xx answer): asking again,
        // elsewhere or with the command line would only load the model again
        // for the same refusal. A 404 is not one: our server always has the
        // route, so that answer came from some other program on the port.
        bool isClientError() const;

        bool operator==(const FailureStage&) const = default;
    };

    struct AttemptResult {
        WhisperCandidateAttemptOutcome outcome = WhisperCandidateAttemptOutcome::empty();
        std::optional<bool> metalUsed;          // none when unknown
        bool reusedPreparedProcess = false;
        qint64 prepareMilliseconds = 0;
        std::optional<FailureStage> failureStage; // none on success and on cancellation
        std::optional<quint64> serverGeneration;   // none when no server was reached

        bool operator==(const AttemptResult&) const = default;
    };

    // One recognition request to a ready server.
    struct InferenceRequest {
        QString audioPath;    // 16 kHz mono 16-bit WAV
        QString language;     // a whisper code or "auto"
        std::optional<QString> initialPrompt;
        ReadyServer ready;
        Configuration configuration;
        // Only read, for its cancelled flag; must outlive the request.
        const WhisperProcessControl* processControl = nullptr;
        bool reusedPreparedProcess = false;
        qint64 prepareMilliseconds = 0;
        // Idle time-out: the request fails when nothing moves for this long,
        // neither a byte of the exchange nor a progress line of the server
        // (what it prints as it decodes; other output is no progress). None
        // means kDefaultInferenceTimeout; never below kMinimumInferenceTimeout.
        // Besides, every request ends with a time-out by the overall bound
        // of its audio's length (WhisperDecodeLimits), on the session's clock.
        std::optional<Clock::Duration> inferenceTimeout;
        bool enforceAudioTimelineBounds = false;
        // Segment times without the token times of the bounds (see
        // WhisperService::Request).
        bool segmentTimestamps = false;
        std::optional<double> audioDurationMilliseconds;
        // The caller's own cancellation, besides processControl.
        CancellationToken cancellation;
    };

    // Where each launched server listens; WhisperServerWire::randomAddress when
    // empty. Asked again when another program answers on the port it gave.
    using AddressSource = std::function<WhisperServerWire::Address()>;

    // What the machine offers the decoder now; blocks for its sample (a
    // fraction of a second) on a worker thread.
    using MachineProbe = std::function<WhisperMachineState()>;
    // How long the application's probe looks at the machine.
    static constexpr std::chrono::milliseconds kMachineSampleWindow { 200 };

    // The clock times the health wait and the servers' timers; the health
    // probes go through `http`, which outlives the session and its launches;
    // `drainTimeout` bounds how long a new launch waits for the servers it
    // retired. Each server runs noted in `serverRecords` when given, so that a
    // start after a crash of ours can end it. Without `machineProbe` every
    // server gets WhisperProcessRunner::decoderThreads() and the short spin.
    WhisperPersistentSession(Clock& clock, HttpClient& http, Clock::Duration drainTimeout = kDrainTimeout,
        AddressSource addressSource = {}, std::shared_ptr<WhisperServerRecords> serverRecords = {},
        MachineProbe machineProbe = {});
    ~WhisperPersistentSession();
    WhisperPersistentSession(const WhisperPersistentSession&) = delete;
    WhisperPersistentSession& operator=(const WhisperPersistentSession&) = delete;

    // A ready server for the configuration, launching one when needed. Callers
    // asking for the same configuration meanwhile get the same result.
    QCoro::Task<PreparationResult> prepare(Configuration configuration);

    // prepare(), after a look at the machine: when the decoder setting that
    // fits it now (WhisperDecoderTuning, over the probe and the speed of the
    // decodes before) is not the running server's, the server is relaunched
    // with it, unless a request is on its way there (the next look tries
    // again) or a launch is already under way. For the start of a dictation,
    // so the relaunch happens while the person speaks; a request meanwhile
    // joins the launch.
    QCoro::Task<PreparationResult> followMachine(Configuration configuration);
    // The setting the next launch gets.
    WhisperDecoderSetting decoderSetting() const;

    // A live server (ready or not) or a launch for an equal configuration.
    bool hasMatchingProcessOrPreparation(const Configuration& configuration) const;
    bool hasReadyServer() const;
    // The current server again, if it is still the one of `generation`, ready and running.
    std::optional<ReadyServer> readyServer(const Configuration& configuration, quint64 generation) const;

    // One health probe of a server, through the session's HTTP client.
    QCoro::Task<bool> healthIsReady(QUrl url) const;

    // Never fails; every failure is an AttemptResult. A time-out or a
    // cancellation during the upload shuts the whole session down.
    QCoro::Task<AttemptResult> sendInference(InferenceRequest request);

    // Retires the current server and any launch in flight; returns every
    // process that still has to be stopped (also ones retired earlier).
    std::vector<Process> detachProcesses();
    void forgetDrained(const std::vector<Process>& processes);
    // SIGTERM (never a second one to a server already asked to stop), then
    // SIGKILL for whatever still runs after `timeout`; resumes once all have
    // exited. The wait blocks a worker thread, never the caller's.
    static QCoro::Task<> stopAndWaitForExit(std::vector<Process> processes, Clock::Duration timeout);
    // Retires everything and stops it without waiting (SIGTERM once, SIGKILL
    // after kStopGrace).
    void shutdown();

    int launchCount() const;
    // Requests the second lane answered first.
    //
    // A server launched for a machine with a processor to spare (the most
    // threads and WhisperProcessRunner::kRoomySpinCount) gets a second lane:
    // a one-thread server of the same configuration in a session of its own,
    // sent every request the first one gets. Whichever answers first is
    // taken and the other request is dropped, which ends that decode
    // (whisper-server stops a decode whose connection closes). Load that
    // arrives during a decode takes the first server's threads ten times as
    // long or more, when they meet after each step of the decoder's graph
    // and one of them waits for its turn, and one thread no more than its
    // own share. At rest the first server still answers first. Only where
    // the system can give kSecondLaneMemoryShare times the model's size.
    int secondLaneWinCount() const;
    // A second lane is ready beside the current server.
    bool hasSecondLane() const;
    int completedRequestCount() const;
    int preparedRequestCount() const;
    quint64 generation() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace velmora
