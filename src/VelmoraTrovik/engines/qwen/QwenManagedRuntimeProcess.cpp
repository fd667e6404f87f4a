/*
 * Runs the installer's child processes and turns the way they end into results. runChild starts a
 * child, waits for it and returns its status with the end of its standard error; runProcess builds
 * on that, taking zero as success and classifying the error text otherwise. validateRuntime uses
 * runProcess to try out a finished environment. The error text is filled by a callback while the
 * coroutine waits, so it sits in a shared object behind a mutex.
 */
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include "VelmoraBase/process/ProcessSupervisor.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <mutex>
#include <utility>

namespace velmora {

namespace {

// The last bytes of standard error, filled on the supervisor's I/O thread.
struct StandardErrorTail {
    std::mutex mutex;
    QByteArray data;

    // Drops bytes from the front once the limit is passed: with a limit of 100, 90 bytes held and
    // a chunk of 30, the first 20 go. The end is kept because the final error usually stands
    // there.
    void append(const QByteArray& chunk)
    {
        const std::lock_guard lock(mutex);
        data.append(chunk);
        if (data.size() > QwenManagedRuntime::kStandardErrorTailLimit)
            data.remove(0, data.size() - QwenManagedRuntime::kStandardErrorTailLimit);
    }

    QByteArray bytes()
    {
        const std::lock_guard lock(mutex);
        return data;
    }
};

// QFileInfo follows links, so a link to an executable passes and a dangling one does not.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// These strings go into the log and are matched by commandFailureReasonFromRawValue. A value
// outside the enumeration gives an empty string.
QString rawValue(CommandFailureReason reason)
{
    switch (reason) {
    case CommandFailureReason::networkOrSource:
        return QStringLiteral("networkOrSource");
    case CommandFailureReason::diskFull:
        return QStringLiteral("diskFull");
    case CommandFailureReason::permission:
        return QStringLiteral("permission");
    case CommandFailureReason::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// Inverts rawValue by trying each reason, so a new enumerator has to be added to this list too.
// Matching is exact, and other text gives nullopt, which is distinct from the reason unknown.
std::optional<CommandFailureReason> commandFailureReasonFromRawValue(const QString& text)
{
    for (CommandFailureReason reason :
        { CommandFailureReason::networkOrSource, CommandFailureReason::diskFull,
            CommandFailureReason::permission, CommandFailureReason::unknown }) {
        if (rawValue(reason) == text)
            return reason;
    }
    return std::nullopt;
}

// The first matching group wins, so the order is part of the result: "Failed to download: No space
// left on device" is diskFull, although it also contains a network phrase. Needles must be lower
// case, as the text is lowered first.
CommandFailureReason CommandFailure::classify(const QString& standardErrorTail)
{
    const QString text = standardErrorTail.toLower();
    const auto containsAny = [&text](std::initializer_list<const char*> needles) {
        for (const char* needle : needles) {
            if (text.contains(QLatin1String(needle)))
                return true;
        }
        return false;
    };
    if (containsAny({ "no space left on device", "disk quota exceeded" }))
        return CommandFailureReason::diskFull;
    if (containsAny({ "permission denied", "read-only file system" }))
        return CommandFailureReason::permission;
    // runWithSourceFallbacks treats this reason and unknown alike, so the difference shows only in
    // the log.
    if (containsAny({ "failed to fetch", "failed to download", "connection reset", "connection refused",
            "connection aborted", "timed out", "timeout", "dns error", "nodename nor servname",
            "network is unreachable", "tls", "ssl", "certificate", "http status", "403", "404", "429", "500",
            "502", "503", "504", "no solution found", "not found in the package registry" }))
        return CommandFailureReason::networkOrSource;
    return CommandFailureReason::unknown;
}

QString errorDomain(const CommandFailure&)
{
    return QStringLiteral("Velmora.QwenManagedRuntime.CommandFailure");
}

int errorCode(const CommandFailure& failure)
{
    return failure.status;
}

// The message is built from the status alone; the reason does not reach the user.
QString errorMessage(const CommandFailure& failure, AppLanguage language)
{
    return QwenRuntimeError::commandFailed(failure.status).localizedMessage(language);
}

// A nonzero exit is not an error at this level. Errors are kept for a cancel and for a child that
// could not be started.
QCoro::Task<Result<QwenManagedRuntime::ChildExit>> QwenManagedRuntime::runChild(
    QString executable, QStringList arguments, QMap<QString, QString> environment, Clock& clock,
    CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // Shared with the callback, so the buffer lives as long as either side holds it.
    auto tail = std::make_shared<StandardErrorTail>();
    ProcessLaunch launch;
    launch.program = executable;
    launch.arguments = std::move(arguments);
    launch.environment = std::move(environment);
    launch.terminateGrace = kTerminateGrace;
    // Standard output is never kept; standard error only through the tail.
    launch.outputLimit = 0;
    ProcessCallbacks callbacks;
    callbacks.onStandardError = [tail](const QByteArray& chunk) { tail->append(chunk); };
    auto started = ProcessSupervisor::start(std::move(launch), std::move(callbacks), clock);
    if (!started)
        co_return std::unexpected(Error(started.error()));
    // Declared before the cancel registration and so destroyed after it; the registration holds a
    // raw pointer to this object.
    const std::unique_ptr<ProcessSupervisor> child = std::move(*started);

    // The child runs in its own process group: a cancel ends it and its
    // descendants, killed after the grace time if they ignore SIGTERM.
    CancellationRegistration stop
        = token.onCancel([process = child.get()] { process->terminate(kTerminateGrace); });
    const ProcessResult result = co_await child->finished();
    stop.reset();
    // A child ended by a cancel also yields a status, so the token is asked first and the cancel
    // is not reported as a failed command.
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    // The exit code comes first, then the signal number, then -1: a normal exit with 2 gives 2, a
    // child ended by SIGKILL gives 9.
    co_return ChildExit { result.exitCode.value_or(result.signal.value_or(-1)), tail->bytes() };
}

QCoro::Task<Result<void>> QwenManagedRuntime::runProcess(QString executable, QStringList arguments,
    QMap<QString, QString> environment, Clock& clock, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(Error::cancelled());
    QCoro::Task<Result<ChildExit>> running
        = runChild(std::move(executable), std::move(arguments), std::move(environment), clock, token);
    const Result<ChildExit> exit = co_await std::move(running);
    if (!exit) {
        // The general cancel from runChild becomes the runtime's own cancelled error; start
        // failures pass unchanged.
        if (exit.error().isCancelled())
            co_return std::unexpected(Error(QwenRuntimeError::cancelled()));
        co_return std::unexpected(exit.error());
    }
    if (exit->status == 0)
        co_return {};
    // The tail may begin in the middle of a UTF-8 character; fromUtf8 replaces such bytes, so the
    // text can still be searched.
    co_return std::unexpected(Error(CommandFailure {
        exit->status, CommandFailure::classify(QString::fromUtf8(exit->standardErrorTail)) }));
}

// One statement per line for python -c. A failed import or a version that differs from the pinned
// constant raises an exception, so Python exits with a nonzero status and runProcess reports a
// failure.
QString QwenManagedRuntime::validationScript()
{
    return QStringList {
        QStringLiteral("import importlib.metadata as metadata"),
        QStringLiteral("import mlx"),
        QStringLiteral("import mlx_audio"),
        QStringLiteral("import huggingface_hub"),
        QStringLiteral("from mlx_audio.stt.utils import load_model"),
        QStringLiteral("assert metadata.version(\"mlx\") == \"%1\"").arg(kMlxVersion),
        QStringLiteral("assert metadata.version(\"mlx-audio\") == \"%1\"").arg(kMlxAudioVersion),
        QStringLiteral("assert metadata.version(\"huggingface-hub\") == \"%1\"").arg(kHuggingFaceHubVersion),
    }
        .join(QLatin1Char('\n'));
}

QCoro::Task<Result<void>> QwenManagedRuntime::validateRuntime(
    QString runtimeDirectory, QMap<QString, QString> environment, Clock& clock, CancellationToken token)
{
    const QString python = QDir::cleanPath(runtimeDirectory + QStringLiteral("/bin/python"));
    const QString hf = QDir::cleanPath(runtimeDirectory + QStringLiteral("/bin/hf"));
    // Tested before anything is started, so a missing tool gives validationFailed instead of a
    // start error.
    if (!isExecutableFile(python) || !isExecutableFile(hf))
        co_return std::unexpected(Error(QwenRuntimeError::validationFailed()));
    QCoro::Task<Result<void>> checking
        = runProcess(python, { QStringLiteral("-c"), validationScript() }, environment, clock, token);
    Result<void> checked = co_await std::move(checking);
    if (!checked)
        co_return checked;
    // Asking for help makes the hf script start its interpreter and load its code without needing
    // a command that downloads.
    QCoro::Task<Result<void>> helping = runProcess(hf, { QStringLiteral("--help") }, environment, clock, token);
    co_return co_await std::move(helping);
}

} // namespace velmora
