/*
 * Starts whisper-cli as a child process, waits for it under two time limits, and turns its exit
 * status and standard error into either decoded output or a classified error. runProcess builds
 * the launch, registers the child with the caller's control and in a process-wide list, waits
 * until it ends, and takes it off both before reading the result. The control stops the run of one
 * call, while stopRunningProcesses stops the listed ones; both ask the supervisor to terminate,
 * and the waiting loop still collects the child. Where both locks are needed, the list's mutex is
 * taken first and the control's second.
 */
#include "VelmoraTrovik/engines/whisper/WhisperProcessRunner.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/process/ProcessSupervisor.h"
#include "VelmoraTrovik/engines/whisper/WhisperDecodeLimits.h"
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"
#include "VelmoraTrovik/engines/whisper/WhisperServerWire.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace velmora {

namespace {

// The runs whose child is alive, so that the last moment can stop them.
struct RunningProcesses {
    struct Entry {
        // Weak, so the list does not keep a supervisor alive once its run has let go of it.
        std::weak_ptr<ProcessSupervisor> process;
        WhisperProcessControl* control; // may be null; valid while listed
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    // Counts the stops, so a run that started its process while a stop went
    // by, before it was listed, still sees that stop.
    quint64 stops = 0;
};

RunningProcesses& runningProcesses()
{
    // Never deleted, so the mutex and the list stay usable while static objects are destroyed and
    // a run on another thread still has to take itself off.
    static auto* running = new RunningProcesses;
    return *running;
}

} // namespace

QString toString(WhisperExecutionFailureKind kind)
{
    switch (kind) {
    case WhisperExecutionFailureKind::cancelled:
        return QStringLiteral("cancelled");
    case WhisperExecutionFailureKind::metalInitializationOrCompute:
        return QStringLiteral("metalInitializationOrCompute");
    case WhisperExecutionFailureKind::other:
        return QStringLiteral("other");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks its text.
    return QStringLiteral("other");
}

QString errorDomain(const WhisperProcessExecutionError&)
{
    return QStringLiteral("WhisperService");
}

int errorCode(const WhisperProcessExecutionError& error)
{
    return error.terminationStatus;
}

QString errorMessage(const WhisperProcessExecutionError& error, AppLanguage)
{
    // The tail is inserted last because each arg call replaces the lowest marker left in the whole
    // string: a "%1" inside the tail would be filled in by a later call.
    return QStringLiteral("whisper-cli exit %1: %2").arg(error.terminationStatus).arg(error.stderrTail);
}

// The flag is set and the child looked up under one lock, which registerProcess takes too. If the
// child was registered first, it is found here; if the cancellation came first, registerProcess
// returns true and the runner stops the child. Neither order lets it slip through.
void WhisperProcessControl::cancel()
{
    std::shared_ptr<ProcessSupervisor> process;
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        process = m_process.lock();
    }
    // Called after the lock is released, so other threads can still read the control while the
    // child is being stopped.
    if (process)
        process->terminate(kKillGrace);
}

bool WhisperProcessControl::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

std::optional<bool> WhisperProcessControl::observedMetal() const
{
    std::lock_guard lock(m_mutex);
    return m_observedMetal;
}

void WhisperProcessControl::setObservedMetal(std::optional<bool> value)
{
    std::lock_guard lock(m_mutex);
    m_observedMetal = value;
}

QString WhisperProcessControl::standardErrorTail() const
{
    std::lock_guard lock(m_mutex);
    return m_standardErrorTail;
}

void WhisperProcessControl::setStandardErrorTail(QString tail)
{
    std::lock_guard lock(m_mutex);
    m_standardErrorTail = std::move(tail);
}

// Forgets what the previous attempt observed, so a run that fails early does not show its
// predecessor's backend or diagnostics. The cancelled flag stays, which makes a cancellation hold
// for later attempts with the same control.
bool WhisperProcessControl::registerProcess(const std::shared_ptr<ProcessSupervisor>& process)
{
    std::lock_guard lock(m_mutex);
    m_process = process;
    m_observedMetal.reset();
    m_standardErrorTail.clear();
    return m_cancelled;
}

void WhisperProcessControl::clearProcess(const ProcessSupervisor* process)
{
    std::lock_guard lock(m_mutex);
    // Clears the slot only while it still holds this child, so a late call cannot drop one
    // registered since.
    if (m_process.lock().get() == process)
        m_process.reset();
}

void WhisperProcessRunner::configureManagedRuntime(ProcessLaunch& launch, const QString& binary)
{
    const std::optional<ManagedRuntimeLayout> layout = WhisperRuntimeManager::managedRuntimeLayout(binary);
    if (!layout)
        return;
    // The runtime's own libraries and backends, never ones a stray variable points at.
    launch.environment.insert(QStringLiteral("LD_LIBRARY_PATH"), layout->libraryDirectory);
    launch.environment.remove(QStringLiteral("GGML_BACKEND_PATH"));
    launch.workingDirectory = layout->backendDirectory;
}

int WhisperProcessRunner::decoderThreads()
{
    return std::min(ParallelIndices::processorCount(), WhisperServerWire::kMostThreads);
}

void WhisperProcessRunner::configureDecoderWaits(ProcessLaunch& launch, std::optional<int> spinCount)
{
    static const QString kSpinCount = QStringLiteral("GOMP_SPINCOUNT");
    static const QString kWaitPolicy = QStringLiteral("OMP_WAIT_POLICY");
    // One of the two variables is enough to leave both alone: libgomp prefers GOMP_SPINCOUNT over
    // the wait policy, so adding it would override a policy the user set. The inherited
    // environment must therefore be in the launch before this call.
    if (!spinCount || launch.environment.contains(kSpinCount) || launch.environment.contains(kWaitPolicy))
        return;
    launch.environment.insert(kSpinCount, QString::number(*spinCount));
}

QString WhisperProcessRunner::diagnosticTail(const QString& standardError)
{
    QString text = standardError;
    // The newline in the pattern ties it to the start of a line, so a "usage: " within a complaint
    // is kept. For example, "error: unknown language\nusage: whisper-cli ..." is cut to "error:
    // unknown language". Without a match, the whole text goes on.
    const qsizetype usage = text.lastIndexOf(QLatin1String("\nusage: "));
    if (usage >= 0)
        text.truncate(usage);
    // Trimmed before the cut, so that trailing blank lines do not use up the 400 characters.
    return text.trimmed().right(kStderrTailLength);
}

bool WhisperProcessRunner::stderrIndicatesExplicitMetalFailure(
    const QString& stderrText, std::optional<WhisperExecutionBackend> attemptedBackend)
{
    // An empty optional compares unequal to the value, so a run with no stated backend is never
    // classified as a Metal failure.
    if (attemptedBackend != WhisperExecutionBackend::metal)
        return false;
    // Both word lists must be in lower case, because the text is lowered before the search.
    static const QStringList markers { QStringLiteral("ggml_backend_metal"), QStringLiteral("ggml_metal"),
        QStringLiteral("ggml-metal"), QStringLiteral("metal backend"), QStringLiteral("metal device"),
        QStringLiteral("metal command buffer"), QStringLiteral("mtlcommandbuffer"),
        QStringLiteral("mtlcommandencoder"), QStringLiteral("mtlcompute"), QStringLiteral("mtldevice"),
        QStringLiteral("mtllibrary"), QStringLiteral("mtlfunction") };
    static const QStringList failures { QStringLiteral("failed"), QStringLiteral("failure"),
        QStringLiteral("error"), QStringLiteral("unavailable"), QStringLiteral("not found"),
        QStringLiteral("aborted") };
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    const auto containsAny = [](const QString& line, const QStringList& words) {
        for (const QString& word : words) {
            if (line.contains(word))
                return true;
        }
        return false;
    };
    for (const QString& line : stderrText.toLower().split(lineBreaks, Qt::SkipEmptyParts)) {
        // Both words must share a line. "ggml_metal_init: error" counts, while "ggml_metal: ready"
        // followed by "error: bad file" on the next line does not, since that error may have
        // nothing to do with the GPU.
        if (containsAny(line, markers) && containsAny(line, failures))
            return true;
    }
    return false;
}

Result<QString> WhisperProcessRunner::runProcess(const QString& binary, const QStringList& arguments,
    WhisperProcessControl* control, std::optional<WhisperExecutionBackend> attemptedBackend,
    Limits limits, Clock& clock)
{
    if (control && control->isCancelled())
        return std::unexpected(Error::cancelled());

    ProcessLaunch launch;
    launch.program = binary;
    launch.arguments = arguments;
    // The environment is copied first, because the two configure calls below replace, remove or
    // look for variables in it.
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    for (const QString& key : ours.keys())
        launch.environment.insert(key, ours.value(key));
    configureManagedRuntime(launch, binary);
    configureDecoderWaits(launch);
    // The supervisor enforces the overall limit; the idle limit is kept by the waiting loop below.
    if (limits.overall > Clock::Duration::zero())
        launch.timeout = limits.overall;
    launch.terminateGrace = WhisperProcessControl::kKillGrace;
    // The progress lines are counted on the reader's thread as they come;
    // this thread, which waits for the child, keeps the time of the last one.
    const auto progressLines = std::make_shared<std::atomic<qint64>>(0);
    ProcessCallbacks callbacks;
    // The callback owns a share of the counter, so the counter lives as long as the callback does.
    // Relaxed order is enough, because only the number itself is used and no other data is handed
    // over with it.
    callbacks.onStandardErrorLine = [progressLines](const QByteArray& line) {
        if (WhisperDecodeLimits::isProgressLine(line))
            progressLines->fetch_add(1, std::memory_order_relaxed);
    };

    RunningProcesses& running = runningProcesses();
    quint64 stopsBefore;
    {
        // Read before the start, to be compared once the child is listed. If the count is 2 here
        // and a stop raises it to 3 during the start, the difference shows that this child was
        // missed.
        std::lock_guard lock(running.mutex);
        stopsBefore = running.stops;
    }
    auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), clock);
    if (!started)
        return std::unexpected(Error(started.error()));
    std::shared_ptr<ProcessSupervisor> process(std::move(*started));
    // A cancellation between the check at the top and this registration found no child to stop, so
    // the run has to do it.
    if (control && control->registerProcess(process))
        process->terminate(WhisperProcessControl::kKillGrace);

    {
        std::lock_guard lock(running.mutex);
        running.entries.push_back({ process, control });
        // A stop between the start and the listing above missed this one.
        if (running.stops != stopsBefore) {
            // Cancelling the control, not just the child, makes the check after the wait report a
            // cancellation. Without a control, the stopped child is judged by its exit status like
            // any other.
            if (control)
                control->cancel();
            else
                process->terminate(WhisperProcessControl::kKillGrace);
        }
    }

    std::optional<ProcessResult> result;
    qint64 linesSeen = 0;
    Clock::TimePoint lastProgress = clock.monotonicNow();
    bool stalled = false;
    while (!result) {
        // Without an idle limit there is nothing to check between waits, so each may be long; an
        // empty result just starts the next one.
        result = process->waitForFinished(limits.idle > Clock::Duration::zero() ? kLimitPollInterval
                                                                                : std::chrono::hours(1));
        // Once stalled, the loop only waits for the child to end, so it is not terminated again at
        // every poll.
        if (result || stalled || limits.idle <= Clock::Duration::zero())
            continue;
        const qint64 lines = progressLines->load(std::memory_order_relaxed);
        // The time of a change is when this thread notices it, not when the line came. With an
        // idle limit of 60 s and the last change noticed at 10 s, the first poll at or after 70 s
        // stops the child.
        if (lines != linesSeen) {
            linesSeen = lines;
            lastProgress = clock.monotonicNow();
        } else if (clock.monotonicNow() - lastProgress >= limits.idle) {
            stalled = true;
            process->terminate(WhisperProcessControl::kKillGrace);
        }
    }
    {
        // The entry must go before this function returns, because it holds the caller's control as
        // a plain pointer. Expired entries are dropped along the way.
        std::lock_guard lock(running.mutex);
        std::erase_if(running.entries, [&](const RunningProcesses::Entry& entry) {
            return entry.process.expired() || entry.process.lock() == process;
        });
    }
    if (control)
        control->clearProcess(process.get());

    // Checked before the exit status, since a child stopped by a cancellation would otherwise look
    // like a failed run. A child that finished normally just as the cancellation came is reported
    // as cancelled too.
    if (control && control->isCancelled())
        return std::unexpected(Error::cancelled());

    const QString stderrText = QString::fromUtf8(result->standardError);
    // An exit code is used as it is; a child ended by a signal gets the shell's convention, so
    // signal 9 becomes 137; with neither, the status is -1.
    const int status = result->exitCode.value_or(result->signal ? 128 + *result->signal : -1);
    const auto tail = [](const QString& text) { return text.right(kStderrTailLength); };
    // Stored before the outcomes part ways, so the caller can read it after a time-out, a failure
    // or an exit with status 0.
    if (control)
        control->setStandardErrorTail(diagnosticTail(stderrText));
    if (result->timedOut || stalled) {
        const QString text = !stderrText.isEmpty() ? stderrText
            : stalled ? QStringLiteral("whisper-cli made no progress within its idle limit")
                      : QStringLiteral("whisper-cli exceeded its overall limit");
        TROVLOG_ERROR(Trovlog::general,
            "WhisperService: CLI %{public}s (%fs); terminating pid=%ld",
            stalled ? "made no progress within its idle limit" : "exceeded its overall limit",
            std::chrono::duration<double>(stalled ? limits.idle : limits.overall).count(), long(result->pid));
        const bool metal = stderrIndicatesExplicitMetalFailure(text, attemptedBackend);
        // A child that handles the termination may still exit with 0, and a time-out must not
        // carry the status of a success.
        return std::unexpected(Error(WhisperProcessExecutionError { status == 0 ? -1 : status, tail(text),
            metal ? WhisperExecutionFailureKind::metalInitializationOrCompute
                  : WhisperExecutionFailureKind::other,
            true }));
    }
    // A timed-out run has already returned, so its value stays unknown, as registerProcess left
    // it.
    if (control) {
        control->setObservedMetal(stderrText.contains(QLatin1String("using MTL0 backend"))
            || stderrText.contains(QLatin1String("using Metal backend")));
    }
    TROVLOG_INFO(Trovlog::general,
        "WhisperService: exit=%d cpuBackend=%{bool}d blasBackend=%{bool}d metalBackend=%{bool}d", status,
        stderrText.contains(QLatin1String("loaded CPU backend")),
        stderrText.contains(QLatin1String("loaded BLAS backend")),
        stderrText.contains(QLatin1String("loaded Metal backend")));
    if (status != 0) {
        const bool metal = stderrIndicatesExplicitMetalFailure(stderrText, attemptedBackend);
        return std::unexpected(Error(WhisperProcessExecutionError { status, tail(stderrText),
            metal ? WhisperExecutionFailureKind::metalInitializationOrCompute
                  : WhisperExecutionFailureKind::other,
            false }));
    }
    // Malformed UTF-8 in the output gives an empty string, still as a success, where the standard
    // error above merely gets replacement characters.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString output = decoder(result->standardOutput);
    return decoder.hasError() ? QString() : output;
}

// Asks the children to stop and does not wait for them. The lock is held throughout, which keeps
// the control pointers valid, since a run needs the same lock to take itself off the list. The
// count rises even when the list is empty, for the sake of a run that is just starting. A run that
// reads the count afterwards is not affected.
void WhisperProcessRunner::stopRunningProcesses()
{
    RunningProcesses& running = runningProcesses();
    std::lock_guard lock(running.mutex);
    ++running.stops;
    if (!running.entries.empty())
        TROVLOG_INFO(Trovlog::general, "WhisperService: stopping %ld running whisper-cli",
            long(running.entries.size()));
    for (const RunningProcesses::Entry& entry : running.entries) {
        if (entry.control) {
            entry.control->cancel();
        } else if (const std::shared_ptr<ProcessSupervisor> process = entry.process.lock()) {
            process->terminate(WhisperProcessControl::kKillGrace);
        }
    }
}

} // namespace velmora
