#pragma once

// What the units of the persistent session share: the state it guards, its
// launches, and the ways a server is stopped. Nothing else includes it.

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/engines/whisper/WhisperPersistentSession.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::whisper_session_detail {

using Process = WhisperPersistentSession::Process;

void appendUnique(std::vector<Process>& list, const Process& process);
WhisperExecutionFailureKind metalFailureKind(const QString& text, WhisperExecutionBackend backend);
// Sends a server its SIGTERM, once: whisper-server takes a second one as an
// emergency exit (status 1) instead of its graceful shutdown. Several ways
// may stop the same server (a cancelled request, the session's shutdown, a
// drain); the first one signals and arms the kill after `grace`, the others
// only wait (and kill what still runs after their own time-out).
void terminateOnce(const Process& process, Clock::Duration grace);
// SIGTERM now, SIGKILL after the grace. A worker keeps the last reference
// until the child is gone, so whoever drops the process never blocks on it.
void stop(const Process& process);

} // namespace velmora::whisper_session_detail

namespace velmora {

// Everything the session guards, shared with its launch coroutines, which hold
// it only weakly across their waits.
struct WhisperPersistentSession::State : std::enable_shared_from_this<State> {
    struct ActiveServer {
        Configuration configuration;
        Process process;
        QUrl endpoint;
        quint64 generation = 0;
        std::shared_ptr<WhisperPersistentLogBuffer> log;
        bool isReady = false;
        WhisperDecoderSetting decoder;
    };
    struct PreparingServer {
        Configuration configuration;
        OneShot<PreparationResult> result;
        CancellationToken token;
        quint64 generation = 0;
    };
    // A one-thread server beside a roomy active one, in a session of its own
    // (see WhisperPersistentSession::secondLaneWinCount).
    struct SecondLane {
        Process process;
        QUrl endpoint;
        quint64 generation = 0; // the active server's it runs beside
        std::shared_ptr<WhisperPersistentLogBuffer> log;
        bool isReady = false;
    };
    enum class Lane { active, second };
    struct Ticket {
        std::optional<PreparationResult> immediate;
        std::optional<OneShot<PreparationResult>> task;
        std::optional<quint64> generation;
    };

    State(Clock& c, HttpClient& h, Clock::Duration drain, AddressSource source,
        std::shared_ptr<WhisperServerRecords> records, MachineProbe probe)
        : clock(c)
        , http(h)
        , drainTimeout(drain)
        , addressSource(source ? std::move(source) : AddressSource(&WhisperServerWire::randomAddress))
        , serverRecords(std::move(records))
        , machineProbe(std::move(probe))
    {
    }

    Clock& clock;
    HttpClient& http;
    const Clock::Duration drainTimeout;
    const AddressSource addressSource;
    const std::shared_ptr<WhisperServerRecords> serverRecords;
    const MachineProbe machineProbe;

    mutable std::mutex mutex;
    std::optional<ActiveServer> active;
    std::optional<PreparingServer> preparing;
    std::optional<SecondLane> second;
    // The active server beside which a second lane was last launched: one
    // launch for each, whether it gets ready or not.
    std::optional<quint64> secondLaunchedBeside;
    // What the last look found the system could give.
    std::optional<quint64> availableMemory;
    int secondLaneWins = 0;
    std::vector<Process> drainingProcesses;
    quint64 generation = 0;
    int launchCount = 0;
    int completedRequestCount = 0;
    int preparedRequestCount = 0;
    WhisperDecoderTuning tuning { WhisperProcessRunner::decoderThreads() };
    // Requests between their start and their answer, on any server.
    int requestsInFlight = 0;

    quint64 currentGeneration() const;

    // Whether a server launched with `decoder` gets a second lane: only on
    // the processors, with the roomy spin (a processor to spare beyond the
    // server's threads), and where the system can give another copy of the
    // model and more. Under the mutex.
    bool wantsSecondLane(const Configuration& configuration, const WhisperDecoderSetting& decoder) const;

    // Under the mutex: the second lane goes with its server.
    void retireSecondLane();

    // Whether a second lane is to be launched beside the ready server of
    // `beside` now; if so, it is counted as launched.
    bool claimSecondLane(quint64 beside);

    // Launches the second lane beside the ready server of `beside` when it
    // wants one. Not under the mutex: the launch runs on this thread until
    // its first wait.
    void launchSecondLaneIfWanted(const Configuration& configuration, quint64 beside);

    // The second lane of `serverGeneration`, ready and running, if there is one.
    std::optional<SecondLane> secondLaneOf(quint64 serverGeneration) const;

    // A second lane that failed a request, or never got ready, goes.
    void dropSecondLane(const Process& process);

    // `followDecoder`: a ready server with another decoder setting than the
    // one wanted now is relaunched, when no request is on its way to it.
    Ticket makeTicket(const Configuration& configuration, bool followDecoder);

    void finishPreparation(quint64 ticketGeneration);

    std::vector<Process> detach();

    void forget(const std::vector<Process>& processes);

    void shutdown();

    // Resumes once the server of `serverGeneration`, while it is the active one,
    // has had its output read into its log up to now.
    QCoro::Task<> outputReadOf(quint64 serverGeneration) const;

    void clearIfCurrent(quint64 launchGeneration, const Process& process);

    static quint64 generationOf(const std::weak_ptr<State>& weak);

    static QCoro::Task<> launchTask(std::weak_ptr<State> weak, Configuration configuration,
        WhisperDecoderSetting decoder, std::vector<Process> draining, quint64 launchGeneration, CancellationToken token,
        OneShot<PreparationResult> result, Clock::Duration drainTimeout, AddressSource addressSource,
        Clock& clock, HttpClient& http);

    // The second lane's launch, beside the server of `beside`: one thread,
    // in a session of its own. It ends with that server.
    static QCoro::Task<> secondLaneTask(std::weak_ptr<State> weak, Configuration configuration, quint64 beside,
        AddressSource addressSource, Clock& clock, HttpClient& http);

    // Launches a server and waits until it answers its health probe. The
    // active one becomes `active`; a second lane runs beside the active
    // server of `launchGeneration` and goes with it.
    static QCoro::Task<PreparationResult> launchAndWait(std::weak_ptr<State> weak,
        Configuration configuration, WhisperDecoderSetting decoder, quint64 launchGeneration, CancellationToken token,
        AddressSource addressSource, Clock& clock, HttpClient& http, Lane lane);

    // whisper-server exits with status 0 on an argument or a language it does
    // not know (an older build, say) and explains only on standard error.
    static void logNotReady(const ProcessSupervisor& process, const WhisperPersistentLogBuffer& errors, bool foreign);
};

} // namespace velmora
