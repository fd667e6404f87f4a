#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraTrovik/engines/whisper/WhisperExecutionBackend.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class ProcessSupervisor;
struct ProcessLaunch;

// Why a Whisper attempt failed; decides the CPU fall-back and the retries.
enum class WhisperExecutionFailureKind { cancelled, metalInitializationOrCompute, other };

QString toString(WhisperExecutionFailureKind kind);

// A whisper-cli run that timed out (either limit of its run) or exited with a non-zero status.
struct WhisperProcessExecutionError {
    int terminationStatus = -1;
    QString stderrTail; // the last 400 characters of its standard error
    WhisperExecutionFailureKind classifiedFailure = WhisperExecutionFailureKind::other;
    bool timedOut = false;

    bool operator==(const WhisperProcessExecutionError&) const = default;
};

QString errorDomain(const WhisperProcessExecutionError& error);
int errorCode(const WhisperProcessExecutionError& error);
QString errorMessage(const WhisperProcessExecutionError& error, AppLanguage language);

// The cancellation handle of one transcription call, shared by its attempts.
// Cancelling stops the child now running, or the next one right after it starts.
// Thread-safe; cancelled at most once, never reset.
class WhisperProcessControl {
public:
    static constexpr Clock::Duration kKillGrace = std::chrono::milliseconds(1500);

    void cancel();
    bool isCancelled() const;
    // Whether the last run reported computing on the GPU; none when unknown.
    std::optional<bool> observedMetal() const;
    void setObservedMetal(std::optional<bool> value);

    // The end of the last run's standard error: whisper.cpp exits with status 0
    // on an argument or a language it does not know, and only says so there.
    QString standardErrorTail() const;
    void setStandardErrorTail(QString tail);

    // For the runner: the child of the current run. Returns whether the call
    // was cancelled already, in which case the caller stops the child.
    bool registerProcess(const std::shared_ptr<ProcessSupervisor>& process);
    void clearProcess(const ProcessSupervisor* process);

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;
    std::weak_ptr<ProcessSupervisor> m_process;
    std::optional<bool> m_observedMetal;
    QString m_standardErrorTail;
};

// Runs whisper-cli once and hands back its standard output.
class WhisperProcessRunner {
public:
    static constexpr int kStderrTailLength = 400;
    // How often a run looks at its limits.
    static constexpr Clock::Duration kLimitPollInterval = std::chrono::milliseconds(50);

    // How long a run may take, on the run's clock. It is stopped with a
    // time-out once `idle` passes without a progress line on its standard
    // error (what whisper-cli prints with "-pp" as it decodes; its start
    // counts as one, so the model load and the first window fall within the
    // first wait), and once `overall` passes since its start, whatever it
    // prints. Zero or less: no such limit.
    struct Limits {
        Clock::Duration idle {};
        Clock::Duration overall {};
    };

    // Blocks until the child has exited and both pipes are read. Fails with a
    // cancellation, the start error, or WhisperProcessExecutionError for a
    // time-out or a non-zero exit.
    static Result<QString> runProcess(const QString& binary, const QStringList& arguments,
        WhisperProcessControl* control, std::optional<WhisperExecutionBackend> attemptedBackend,
        Limits limits, Clock& clock);

    // Stops every whisper-cli still running, as a cancellation of its run.
    // For the application's last moment: a run blocks its thread until the
    // child ends, and the process cannot exit before that thread returns.
    static void stopRunningProcesses();

    // Library path and working folder of a child from the managed runtime; a
    // tool installed elsewhere keeps our environment and folder.
    static void configureManagedRuntime(ProcessLaunch& launch, const QString& binary);

    // The decoder's threads for a whisper-cli run, and for a whisper-server
    // until its session has seen the machine (WhisperDecoderTuning):
    // whisper.cpp's own bound (WhisperServerWire::kMostThreads) over the
    // processors this process may use (its affinity share, as Qt counts it).
    static int decoderThreads();

    // whisper.cpp (built with OpenMP) makes its threads meet after every step
    // of the decoder's graph, and by default a thread that arrives first spins
    // for a long while before it sleeps. On a machine with no free processor
    // the spinning threads hold the processors the late one needs: beside a
    // busy loop per processor, four threads took over fifty times as long as
    // at rest, where one thread took about twice as long. The child's threads
    // spin `spinCount` turns, then sleep; none leaves whisper.cpp's own waits.
    // A variable the user set for the child is left as it is.
    static void configureDecoderWaits(ProcessLaunch& launch, std::optional<int> spinCount = kDecoderSpinCount);
    // How many turns a thread of the decoder spins at a meeting before it
    // sleeps when it must give way (GOMP_SPINCOUNT; whisper.cpp's OpenMP spins
    // 300,000 by default).
    static constexpr int kDecoderSpinCount = 100;
    // The spin for a machine with processors to spare: as fast there as
    // whisper.cpp's own waits (base, at rest: 0.47 s against 0.47 s, where
    // 100 takes 0.64 s), without their fall when load arrives during a
    // decode (beside fifteen loops starting then, 1.9-2.5 s in six of six,
    // where the own waits took 9.5 and 28.6 s in two of six).
    static constexpr int kRoomySpinCount = 1000;

    // What explains a whisper.cpp run that ended without its output: the end
    // of its standard error, without the usage text that follows a complaint
    // about an argument or a language (it would push the complaint out).
    static QString diagnosticTail(const QString& standardError);

    // A GPU run whose diagnostics name a Metal part and a failure on one line.
    static bool stderrIndicatesExplicitMetalFailure(
        const QString& stderrText, std::optional<WhisperExecutionBackend> attemptedBackend);
};

} // namespace velmora
