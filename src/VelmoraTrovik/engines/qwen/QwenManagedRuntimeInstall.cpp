/*
 * Builds a private Python environment for the Qwen engine with uv and puts it in place as one
 * directory. An install takes a lock, works in a fresh transaction directory and runs fixed stages
 * there: get uv, install Python, create a venv, install hash-pinned packages, validate, then move
 * the venv to the version directory. The two download stages walk a list of sources, and
 * cancellation is polled between stages. One fingerprint, derived from the pins, is written into
 * the venv and compared whenever the runtime is looked up, so a change of pins leads to a new
 * install. The lock is held until the transaction has been cleaned up.
 */
#include "VelmoraTrovik/engines/qwen/QwenManagedRuntime.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace velmora {

namespace {

using RuntimeError = QwenRuntimeError;
using Runtime = QwenManagedRuntime;

// cleanPath folds doubled slashes and dot segments, so "/a/" and "b" give "/a/b", not "/a//b".
QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

std::unexpected<Error> failure(const RuntimeError& error)
{
    return std::unexpected(Error(error));
}

// Upper bounds are exclusive and must stay in step with the fractions installInTransaction
// reports: 0.02 is downloading, 0.18 preparing, 0.38 configuring, 0.5 installing, 0.9 verifying,
// and 1.0 passes every test and is ready. Moving a reported fraction across a bound changes the
// text shown.
QString stageText(double fraction, AppLanguage language)
{
    if (fraction < 0.1)
        return EngineTexts::qwenRuntimeDownloadingComponents(language);
    if (fraction < 0.3)
        return EngineTexts::qwenRuntimePreparingEnvironment(language);
    if (fraction < 0.45)
        return EngineTexts::qwenRuntimeConfiguring(language);
    if (fraction < 0.8)
        return EngineTexts::qwenRuntimeInstallingComponents(language);
    if (fraction < 1.0)
        return EngineTexts::qwenRuntimeVerifying(language);
    return EngineTexts::qwenRuntimeReady(language);
}

// One place to download from. The extra arguments go onto the uv command line, while bypassProxy
// changes only the environment the command runs in.
struct Source {
    QString label;
    bool bypassProxy = false;
    QStringList extraArguments;
};

using Attempt = std::function<QCoro::Task<Result<void>>(const Source&)>;

// Tries each source in turn: a network or unknown failure moves on, a disk
// or permission failure stops with commitFailed, the last failure ends the
// stage (commandFailed for a failed command, else the error itself).
QCoro::Task<Result<void>> runWithSourceFallbacks(
    QString stage, QList<Source> sources, Attempt attempt, CancellationToken token)
{
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (token.isCancelled())
            co_return failure(RuntimeError::cancelled());
        // The copy lives in this coroutine's frame, so the reference given to the attempt stays
        // valid while its task is suspended.
        const Source source = sources[i];
        QCoro::Task<Result<void>> trying = attempt(source);
        Result<void> result = co_await std::move(trying);
        // Looked at before the result, so a cancel that arrives while the command runs is reported
        // as a cancel whether the command succeeded or failed.
        if (token.isCancelled())
            co_return failure(RuntimeError::cancelled());
        if (result)
            co_return {};
        const Error& error = result.error();
        if (error.isCancelled())
            co_return failure(RuntimeError::cancelled());
        const bool last = i + 1 == sources.size();
        if (const CommandFailure* command = error.as<CommandFailure>()) {
            const QString reason = rawValue(command->reason);
            // Another source would write to the same disk with the same rights, so these two
            // reasons end the stage even when sources remain.
            if (command->reason == CommandFailureReason::diskFull
                || command->reason == CommandFailureReason::permission) {
                TROVLOG_ERROR(Trovlog::general,
                    "Qwen runtime %{public}s: source=%{public}s exit=%d reason=%{public}s",
                    qUtf8Printable(stage), qUtf8Printable(source.label), command->status,
                    qUtf8Printable(reason));
                co_return failure(RuntimeError::commitFailed());
            }
            if (!last) {
                TROVLOG_INFO(Trovlog::general,
                    "Qwen runtime %{public}s: source=%{public}s exit=%d reason=%{public}s; trying fallback",
                    qUtf8Printable(stage), qUtf8Printable(source.label), command->status,
                    qUtf8Printable(reason));
                continue;
            }
            TROVLOG_ERROR(Trovlog::general,
                "Qwen runtime %{public}s: all sources exhausted (last=%{public}s exit=%d)",
                qUtf8Printable(stage), qUtf8Printable(source.label), command->status);
            // Only the exit status travels on; the reason and the source label stay in the log.
            co_return failure(RuntimeError::commandFailed(command->status));
        }
        // Errors that are not a CommandFailure, such as a child that could not be started, also
        // move on to the next source, but without a log line.
        if (last)
            co_return std::unexpected(error);
    }
    // Reached only with an empty source list: for the last source, every branch in the loop
    // returns.
    co_return failure(RuntimeError::commandFailed(-1));
}

// Where one install reads and writes. The cache, the venv and the requirements file are derived
// from the transaction, so removing that directory removes them too; root, version and python are
// set separately and outlast it.
struct InstallPaths {
    QString root;
    QString version;
    QString python;
    QString transaction;
    QString cache() const { return joined(transaction, QStringLiteral("cache")); }
    QString venv() const { return joined(transaction, QStringLiteral("venv")); }
    QString requirements() const { return joined(transaction, QStringLiteral("requirements.txt")); }
};

// Moves the validated venv to the version directory. An existing entry is exchanged with it, so
// the version path does not pass through a state with nothing there; otherwise a plain rename is
// enough. The file work blocks, which is why the caller runs it through runBlocking.
std::expected<void, RuntimeError> commit(const InstallPaths& paths, const QString& fingerprint)
{
    const QFileInfo existing(paths.version);
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well; it would still occupy the name.
    if (existing.exists() || existing.isSymLink()) {
        if (!Runtime::swapDirectories(paths.venv(), paths.version))
            return std::unexpected(RuntimeError::commitFailed());
        // After the exchange the old runtime sits at the venv path. If the new one does not hold
        // up at its final place, a second exchange puts the old one back. The outcome of that
        // exchange is ignored, as the install fails with commitFailed either way.
        if (!Runtime::runtimeIsComplete(paths.version, paths.root, fingerprint)) {
            (void)Runtime::swapDirectories(paths.venv(), paths.version);
            return std::unexpected(RuntimeError::commitFailed());
        }
        return {};
    }
    // Fails instead of overwriting if something has taken the name since the test above.
    if (!AtomicRename::renameNoReplace(paths.venv(), paths.version))
        return std::unexpected(RuntimeError::commitFailed());
    return {};
}

// Runs the stages from uv to commit. The caller must hold the install lock and have created the
// transaction directory, and it also removes that directory, so each early return here can leave
// files behind. Parameters are taken by value because the lambdas below refer to them across
// suspensions.
QCoro::Task<Result<Runtime::Tools>> installInTransaction(Runtime::InstallOptions options,
    Runtime::PlatformPins pins, InstallPaths paths, Runtime::ProgressCallback onProgress,
    CancellationToken token)
{
    const AppLanguage language = options.interfaceLanguage();
    const auto report = [&](double fraction) {
        if (onProgress)
            onProgress(fraction, stageText(fraction, language));
    };
    const QString fingerprint = Runtime::runtimeFingerprint(Runtime::pinnedPackages(pins));

    if (token.isCancelled())
        co_return failure(RuntimeError::cancelled());
    report(0.02);
    // A downloader given in the options wins over the HTTP client. Having neither is a programming
    // error, so it aborts instead of returning a failure.
    if (!options.downloader && !options.http)
        qFatal("QwenManagedRuntime: the install options have no HTTP client");
    QCoro::Task<Result<QString>> bootstrapping
        = Runtime::ensureUV(paths.root, paths.transaction, pins.bootstrapCandidates, pins.uvBinarySHA256,
            options.downloader ? options.downloader : Runtime::defaultDownloader(*options.http),
            *options.clock, token);
    const Result<QString> uv = co_await std::move(bootstrapping);
    if (!uv)
        co_return std::unexpected(uv.error());

    if (token.isCancelled())
        co_return failure(RuntimeError::cancelled());
    report(0.18);
    if (!QDir().mkpath(paths.cache()))
        co_return failure(RuntimeError::validationFailed());
    // Sources that bypass the proxy need their own environment, so it is built for each attempt;
    // the venv and validation steps share the one with the proxy.
    const auto environmentFor = [&](bool includeProxy) {
        return Runtime::processEnvironment(
            paths.python, paths.cache(), options.inherited, options.applyProxy, includeProxy);
    };
    const QMap<QString, QString> mainEnvironment = environmentFor(true);
    // Shared by every uv call that installs something. --no-config keeps uv configuration files on
    // the machine from changing the result, and the cache stays inside the transaction.
    const QStringList common { QStringLiteral("--native-tls"), QStringLiteral("--no-progress"),
        QStringLiteral("--no-config"), QStringLiteral("--cache-dir"), paths.cache() };

    QList<Source> pythonSources;
    // A source without a mirror adds no argument, which leaves uv on its default download
    // location.
    for (const Runtime::PythonInstallSource& source : options.pythonSources)
        pythonSources.append({ source.label, source.bypassProxy,
            source.mirrorURL ? QStringList { QStringLiteral("--mirror"), *source.mirrorURL }
                             : QStringList {} });
    // --reinstall replaces a Python already present in the install directory, so remains of an
    // earlier attempt are not reused. --no-bin keeps uv from placing a python executable in the
    // user's bin directory.
    Attempt installPython = [&](const Source& source) {
        QStringList arguments { QStringLiteral("python"), QStringLiteral("install"), Runtime::kPythonVersion,
            QStringLiteral("--install-dir"), paths.python, QStringLiteral("--managed-python"),
            QStringLiteral("--no-bin"), QStringLiteral("--reinstall") };
        arguments += common;
        arguments += source.extraArguments;
        // runProcess takes the arguments and the environment by value, so the returned task does
        // not depend on this lambda's locals.
        return Runtime::runProcess(*uv, arguments, environmentFor(!source.bypassProxy), *options.clock, token);
    };
    QCoro::Task<Result<void>> pythonStage
        = runWithSourceFallbacks(QStringLiteral("python-install"), pythonSources, installPython, token);
    if (Result<void> done = co_await std::move(pythonStage); !done)
        co_return std::unexpected(done.error());

    if (token.isCancelled())
        co_return failure(RuntimeError::cancelled());
    report(0.38);
    // --relocatable is needed because the venv is built in the transaction and moved at commit;
    // without it, its scripts would hold the transaction's path. --no-python-downloads makes uv
    // use an interpreter that is already installed, which is why the Python stage comes first.
    // Copying instead of linking keeps the venv independent of the cache.
    QStringList venvArguments { QStringLiteral("venv"), QStringLiteral("--python"), Runtime::kPythonVersion,
        QStringLiteral("--managed-python"), QStringLiteral("--no-python-downloads"),
        QStringLiteral("--relocatable"), QStringLiteral("--link-mode"), QStringLiteral("copy"),
        QStringLiteral("--no-project") };
    venvArguments += common;
    venvArguments.append(paths.venv());
    // Nothing is downloaded here, so there are no sources to fall back to and a failure ends the
    // install.
    QCoro::Task<Result<void>> venvStage = Runtime::runProcess(*uv, venvArguments, mainEnvironment, *options.clock, token);
    if (Result<void> done = co_await std::move(venvStage); !done)
        co_return std::unexpected(done.error());

    if (token.isCancelled())
        co_return failure(RuntimeError::cancelled());
    report(0.5);
    // pip reads this file in the next stage, so it has to be complete before the first index is
    // tried.
    if (!AtomicFile::replace(paths.requirements(), Runtime::requirementsText(pins).toUtf8()))
        co_return failure(RuntimeError::validationFailed());
    QList<Source> indexes;
    for (const Runtime::PackageIndexSource& source : options.packageIndexes)
        indexes.append({ source.label, source.bypassProxy,
            source.defaultIndexURL
                ? QStringList { QStringLiteral("--default-index"), *source.defaultIndexURL }
                : QStringList {} });
    // --no-deps limits the install to the pinned list, so that list must name indirect
    // dependencies too. Wheels are the only accepted form, so no package is built from source.
    Attempt installPackages = [&](const Source& source) {
        QStringList arguments { QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--python"),
            joined(paths.venv(), QStringLiteral("bin/python")), QStringLiteral("--no-deps"),
            QStringLiteral("--strict"), QStringLiteral("--only-binary"), QStringLiteral(":all:"),
            QStringLiteral("--compile-bytecode"), QStringLiteral("--link-mode"), QStringLiteral("copy") };
        arguments += common;
        arguments += source.extraArguments;
        // Every requirement must match its hash, so changing the index changes where the files
        // come from but not which files are accepted.
        arguments += { QStringLiteral("--require-hashes"), QStringLiteral("-r"), paths.requirements() };
        return Runtime::runProcess(*uv, arguments, environmentFor(!source.bypassProxy), *options.clock, token);
    };
    QCoro::Task<Result<void>> packageStage
        = runWithSourceFallbacks(QStringLiteral("pip-install"), indexes, installPackages, token);
    if (Result<void> done = co_await std::move(packageStage); !done)
        co_return std::unexpected(done.error());

    if (token.isCancelled())
        co_return failure(RuntimeError::cancelled());
    report(0.9);
    // Validation runs on the venv while it is still in the transaction, so a failure leaves the
    // installed version untouched.
    QCoro::Task<Result<void>> validating = Runtime::validateRuntime(paths.venv(), mainEnvironment, *options.clock, token);
    if (Result<void> done = co_await std::move(validating); !done)
        co_return std::unexpected(done.error());
    // Written only after validation, so a venv that failed it does not carry the fingerprint. If
    // the first write fails, the second is not tried.
    if (!AtomicFile::replace(joined(paths.venv(), QStringLiteral(".velmora-runtime")), fingerprint.toUtf8())
        || !AtomicFile::replace(joined(paths.venv(), QStringLiteral("THIRD_PARTY_NOTICES.txt")),
            Runtime::thirdPartyNotice().toUtf8()))
        co_return failure(RuntimeError::validationFailed());
    // The same test later decides whether the version directory is usable, so a venv that would
    // not pass is stopped before the commit.
    if (!Runtime::runtimeIsComplete(paths.venv(), paths.root, fingerprint))
        co_return failure(RuntimeError::validationFailed());
    // The last point at which a cancel takes effect. Once the commit has started, the install runs
    // to its own result.
    if (token.isCancelled())
        co_return failure(RuntimeError::cancelled());

    // Captured by value, so the blocking work holds its own paths and does not refer to this
    // frame.
    auto committing = [paths, fingerprint] { return commit(paths, fingerprint); };
    const std::expected<void, RuntimeError> committed = co_await runBlocking(std::move(committing));
    if (!committed)
        co_return failure(committed.error());
    // Resolved from the final location, as a later lookup would do. For a plain rename this is the
    // first completeness test made at that place.
    const std::optional<Runtime::Tools> tools
        = Runtime::resolveManagedTools(options.applicationSupport, pins);
    if (!tools)
        co_return failure(RuntimeError::commitFailed());
    report(1.0);
    co_return *tools;
}

// The error an install reports from the transaction on: its own cases,
// a failed command's status, anything else as a failed validation.
Error mapped(const Error& error)
{
    // The order matters: cancels of either error type are merged into one first, then the
    // runtime's own errors pass unchanged. A venv command that exits with 2 becomes
    // commandFailed(2), while a child that could not be started becomes validationFailed.
    if (error.isCancelled())
        return Error(RuntimeError::cancelled());
    if (error.as<RuntimeError>())
        return error;
    if (const CommandFailure* command = error.as<CommandFailure>())
        return Error(RuntimeError::commandFailed(command->status));
    return Error(RuntimeError::validationFailed());
}

} // namespace

// One line per wheel in pin order: a requirement "a==1" gives "a==1 --hash=sha256:" followed by
// its digest. No wheels give an empty text.
QString QwenManagedRuntime::requirementsText(const PlatformPins& pins)
{
    QString text;
    for (const PinnedWheel& wheel : pins.wheels)
        text += wheel.requirement + QStringLiteral(" --hash=sha256:") + wheel.sha256 + QLatin1Char('\n');
    return text;
}

const QList<QwenManagedRuntime::PythonInstallSource>& QwenManagedRuntime::pythonInstallSources()
{
    // List order is the order of attempts, and the entry that bypasses the proxy comes last. The
    // list is static, so the returned reference stays valid.
    static const QList<PythonInstallSource> sources {
        { QStringLiteral("primary"), std::nullopt, false },
        { QStringLiteral("npmmirror-cdn"),
            QStringLiteral("https://cdn.npmmirror.com/binaries/python-build-standalone"), false },
        { QStringLiteral("npmmirror-direct"),
            QStringLiteral("https://registry.npmmirror.com/-/binary/python-build-standalone"), true },
    };
    return sources;
}

const QList<QwenManagedRuntime::PackageIndexSource>& QwenManagedRuntime::packageIndexSources()
{
    // Ordered like the Python sources: uv's default index, a mirror through the proxy, then a
    // mirror reached directly.
    static const QList<PackageIndexSource> sources {
        { QStringLiteral("pypi"), std::nullopt, false },
        { QStringLiteral("tuna-pypi"), QStringLiteral("https://pypi.tuna.tsinghua.edu.cn/simple"), false },
        { QStringLiteral("aliyun-pypi-direct"), QStringLiteral("https://mirrors.aliyun.com/pypi/simple/"),
            true },
    };
    return sources;
}

// Starts from a fixed set instead of the parent's environment, so variables such as PYTHONPATH do
// not leak into uv or Python from here. Of the inherited values this function itself copies only
// TMPDIR.
QMap<QString, QString> QwenManagedRuntime::processEnvironment(const QString& pythonInstallDirectory,
    const QString& cacheDirectory, const QMap<QString, QString>& inherited, const ProxyApplier& applyProxy,
    bool includeProxy)
{
    QMap<QString, QString> environment {
        { QStringLiteral("HOME"), QDir::homePath() },
        { QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin") },
        { QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8") },
        { QStringLiteral("UV_PYTHON_INSTALL_DIR"), pythonInstallDirectory },
        { QStringLiteral("UV_CACHE_DIR"), cacheDirectory },
        { QStringLiteral("UV_NO_CONFIG"), QStringLiteral("1") },
        { QStringLiteral("UV_NATIVE_TLS"), QStringLiteral("1") },
        { QStringLiteral("UV_HTTP_TIMEOUT"), QStringLiteral("25") },
        { QStringLiteral("HF_HUB_DISABLE_TELEMETRY"), QStringLiteral("1") },
    };
    if (const QString tmp = inherited.value(QStringLiteral("TMPDIR")); !tmp.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), tmp);
    // The applier gets includeProxy and has the final word, so the NO_PROXY entries below are set
    // only when there is no applier.
    if (applyProxy)
        return applyProxy(std::move(environment), includeProxy);
    if (!includeProxy) {
        // Nothing to apply the user's proxy with: at least make the direct sources direct.
        environment.insert(QStringLiteral("NO_PROXY"), QStringLiteral("*"));
        // Programs differ in which spelling they read, so both are set.
        environment.insert(QStringLiteral("no_proxy"), QStringLiteral("*"));
    }
    return environment;
}

std::optional<QwenManagedRuntime::Tools> QwenManagedRuntime::resolveManagedTools(
    const std::optional<QString>& applicationSupport)
{
    const std::optional<PlatformPins> pins = pinsFor(currentCpuArchitecture());
    if (!pins)
        return std::nullopt;
    return resolveManagedTools(applicationSupport, *pins);
}

// Checks the files on disk at every call and keeps no result. An absent, incomplete or differently
// pinned runtime gives nullopt, which installManagedRuntime takes as the signal to install.
std::optional<QwenManagedRuntime::Tools> QwenManagedRuntime::resolveManagedTools(
    const std::optional<QString>& applicationSupport, const PlatformPins& pins)
{
    const QString root = managedRuntimeRoot(applicationSupport);
    const QString version = managedVersionDirectory(applicationSupport);
    if (!runtimeIsComplete(version, root, runtimeFingerprint(pinnedPackages(pins))))
        return std::nullopt;
    return Tools { joined(version, QStringLiteral("bin/python")), joined(version, QStringLiteral("bin/hf")) };
}

// Returns the existing tools or installs them. The lookup runs once without the lock, for the
// common case, and again after the lock is taken.
QCoro::Task<Result<QwenManagedRuntime::Tools>> QwenManagedRuntime::installManagedRuntime(
    InstallOptions options, ProgressCallback onProgress, CancellationToken token)
{
    if (!options.clock)
        qFatal("QwenManagedRuntime: the install options have no clock");
    if (!options.files)
        qFatal("QwenManagedRuntime: the install options have no file system");
    // Pins in the options replace those for the current processor. An incomplete set counts as an
    // unsupported platform, so no install starts with a hash missing.
    const std::optional<PlatformPins> pins = options.pins ? options.pins : pinsFor(currentCpuArchitecture());
    if (!pins || !pins->isComplete()) {
        if (pins)
            TROVLOG_INFO(Trovlog::general, "Qwen runtime: %d pins missing for %{public}s",
                int(pins->missingPins().size()), qUtf8Printable(pins->architecture));
        co_return failure(RuntimeError::unsupportedPlatform());
    }
    if (std::optional<Tools> tools = resolveManagedTools(options.applicationSupport, *pins))
        co_return *tools;

    InstallPaths paths;
    paths.root = managedRuntimeRoot(options.applicationSupport);
    paths.version = managedVersionDirectory(options.applicationSupport);
    paths.python = pythonInstallDirectory(paths.root);
    // The root must exist before the lock is requested, as the lock is taken for that directory.
    if (!QDir().mkpath(paths.root))
        co_return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, paths.root)));

    QCoro::Task<Result<InstallLock>> locking = acquireInstallLock(paths.root, *options.clock, token);
    Result<InstallLock> lock = co_await std::move(locking);
    if (!lock)
        co_return std::unexpected(lock.error());
    // Another install may have finished while this one waited for the lock; without this second
    // lookup the work would be done twice.
    if (std::optional<Tools> tools = resolveManagedTools(options.applicationSupport, *pins)) {
        lock->release();
        co_return *tools;
    }
    // A new UUID per install keeps the name from colliding with a directory left by an interrupted
    // one.
    paths.transaction
        = joined(paths.root, QStringLiteral(".install-") + UuidText::format(QUuid::createUuid()));
    if (!QDir().mkpath(paths.transaction)) {
        lock->release();
        co_return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, paths.transaction)));
    }

    // The options are copied, not moved, because the cleanup below still needs the file system
    // from them.
    QCoro::Task<Result<Tools>> work
        = installInTransaction(options, *pins, paths, std::move(onProgress), token);
    // Kept instead of returned at once, so that failures and cancels also pass through the
    // cleanup.
    Result<Tools> result = co_await std::move(work);
    // The transaction goes as a whole on every outcome, the previous runtime
    // of an exchange with it.
    auto cleaning = [transaction = paths.transaction, root = paths.root, files = options.files] {
        cleanup(transaction, root, *files);
    };
    // Cleanup ends before the lock is released, so the next holder does not start while this
    // transaction is still being removed.
    co_await runBlocking(std::move(cleaning));
    lock->release();
    // Only errors from the transaction are mapped; a failed lock or directory creation has already
    // been returned as it was.
    if (!result)
        co_return std::unexpected(mapped(result.error()));
    co_return result;
}

} // namespace velmora
