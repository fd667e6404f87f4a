/*
 * Installs the whisper runtime at most once at a time and reports its state to the interface.
 * installIfNeeded() joins an install already under way, else asks the resolver for an existing
 * program, else starts the installer in a detached driveInstall() and waits for its shared result.
 * The default installer ends in installManagedRuntime(), which downloads, checks, unpacks,
 * assembles and commits three packages inside a private transaction folder. Two marks tell whether
 * a result or progress report still counts: the id of the current install and a generation that
 * cancelInstall() raises. State changes here go through publish().
 */
#include "VelmoraTrovik/engines/whisper/WhisperRuntimeManager.h"

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/EngineTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace velmora {

// Shared by the caller that started the install and those that joined it. Each holds its own
// shared_ptr across its wait, so finish() can drop the manager's reference while others still read
// the result.
struct WhisperRuntimeManager::RunningInstall {
    TaskHandle handle;
    OneShot<Result<QString>> result;
};

namespace {

// Cleaning drops doubled separators: "/a/" and "bin/whisper-cli" give "/a/bin/whisper-cli".
QString joined(const QString& root, const QString& relative)
{
    return QDir::cleanPath(root + QLatin1Char('/') + relative);
}

const QString kCliRelativePath = QStringLiteral("bin/whisper-cli");

std::unexpected<Error> cancelledError()
{
    return std::unexpected(Error(WhisperRuntimeError::cancelled()));
}

QString incompleteRuntimeText(AppLanguage language)
{
    return EngineTexts::whisperRuntimeIncompleteFiles(language);
}

// Everything one install works with, passed by value into the coroutine so that it survives
// suspensions. The three pointers are not owned and must outlive the install. Archives lie
// directly in `folder`, with the unpacked files and the assembled runtime in two subfolders.
struct Transaction {
    RuntimeVariant variant;
    RuntimePackageRegistry registry;
    QString destination;
    QString folder;
    GateFileManager* files = nullptr;
    Clock* clock = nullptr;
    HttpClient* http = nullptr;
    QString extracted() const { return joined(folder, QStringLiteral("extracted")); }
    QString payload() const { return joined(folder, QStringLiteral("payload")); }
};

// Runs the steps in order and returns the path of the command line program inside the destination.
// It leaves its folder behind on every exit; installManagedRuntime() decides what happens to it.
QCoro::Task<Result<QString>> installInTransaction(Transaction transaction,
                                                  WhisperRuntimeManager::ProgressCallback onProgress,
                                                  AppLanguage language, CancellationToken token)
{
    using Manager = WhisperRuntimeManager;
    const std::array<BottleAsset, 3> packages{transaction.variant.whisper, transaction.variant.ggml,
                                              transaction.variant.libomp};
    // An empty callback would throw when called, so a no-op takes its place and the steps below
    // need no check.
    if (!onProgress)
        onProgress = [](double, const QString&) {};
    if (token.isCancelled())
        co_return cancelledError();
    onProgress(0.0, Manager::statusLabel(Manager::Downloading{0}, language));

    for (size_t i = 0; i < packages.size(); ++i) {
        const BottleAsset package = packages[i];
        const QString archive = joined(transaction.folder, package.repository + QStringLiteral(".tar.gz"));
        QCoro::Task<std::expected<void, WhisperRuntimeError>> fetching = Manager::download(
            *transaction.http, package, archive, transaction.registry, *transaction.files, language, token);
        std::expected<void, WhisperRuntimeError> fetched = co_await std::move(fetching);
        if (!fetched)
            co_return std::unexpected(Error(fetched.error()));

        // Nothing from the archive is unpacked, let alone run, before its digest matches.
        auto hashing = [archive] { return Manager::sha256(archive); };
        const std::optional<QString> digest = co_await runBlocking(std::move(hashing));
        // A digest that could not be computed counts as a mismatch.
        if (!digest || *digest != package.sha256) {
            TROVLOG_ERROR(Trovlog::general, "WhisperRuntimeManager: digest mismatch for package %{public}s",
                          qUtf8Printable(package.repository));
            co_return std::unexpected(Error(WhisperRuntimeError::checksumMismatch(package.repository)));
        }
        // All packages unpack into the same folder, from which assembleRuntime() then picks. The
        // token goes along so that a cancel can reach the unpacking too.
        auto unpacking = [archive, into = transaction.extracted(), clock = transaction.clock, token] {
            return Manager::extract(archive, into, *clock, token);
        };
        std::expected<void, Error> unpacked = co_await runBlocking(std::move(unpacking));
        if (!unpacked)
            co_return std::unexpected(unpacked.error());

        if (token.isCancelled())
            co_return cancelledError();
        // Finished packages give a quarter each: 0.25 (25 %) after the first, 0.5 (50 %) after the
        // second. The last one moves to 0.8 and the installing label, which leaves the rest for
        // assembling and committing.
        if (i + 1 < packages.size()) {
            const double fraction = double(i + 1) * 0.25;
            onProgress(fraction, Manager::statusLabel(Manager::Downloading{int(std::lround(fraction * 100))}, language));
        } else {
            onProgress(0.8, Manager::statusLabel(Manager::Installing{}, language));
        }
    }

    if (token.isCancelled())
        co_return cancelledError();
    auto assembling = [extracted = transaction.extracted(), payload = transaction.payload(),
                       variant = transaction.variant] { return Manager::assembleRuntime(extracted, payload, variant); };
    std::expected<void, Error> assembled = co_await runBlocking(std::move(assembling));
    if (!assembled)
        co_return std::unexpected(assembled.error());
    // Checked before the commit, so an incomplete payload never gets as far as the destination.
    if (!Manager::persistentRuntimeIsComplete(transaction.payload()))
        co_return std::unexpected(Error(WhisperRuntimeError::installFailed(incompleteRuntimeText(language))));

    // The last point where a cancel stops the install: the commit gets no token and runs to its
    // end once begun.
    if (token.isCancelled())
        co_return cancelledError();
    auto committing = [payload = transaction.payload(), destination = transaction.destination,
                          files = transaction.files] {
        return Manager::commitManagedRuntime(payload, destination, *files);
    };
    std::expected<void, WhisperRuntimeError> committed = co_await runBlocking(std::move(committing));
    if (!committed)
        co_return std::unexpected(Error(committed.error()));

    onProgress(1.0, Manager::statusLabel(Manager::Ready{}, language));
    co_return joined(transaction.destination, kCliRelativePath);
}

// Takes its arguments by value because it runs detached: the installer, with whatever its closure
// holds, stays alive in this coroutine even if the manager is destroyed meanwhile. The copies of
// handle and result refer to the same state the waiters look at.
QCoro::Task<> driveInstall(WhisperRuntimeManager::Installer installer, WhisperRuntimeManager::ProgressCallback progress,
                           TaskHandle handle, OneShot<Result<QString>> result)
{
    QCoro::Task<Result<QString>> work = installer(progress, handle.token());
    Result<QString> value = co_await std::move(work);
    result.fulfil(std::move(value));
    handle.markFinished();
}

} // namespace

QCoro::Task<Result<QString>> WhisperRuntimeManager::installManagedRuntime(InstallOptions options,
                                                                          ProgressCallback onProgress,
                                                                          CancellationToken token)
{
    if (!options.files)
        qFatal("WhisperRuntimeManager: the install options have no file system");
    if (!options.clock)
        qFatal("WhisperRuntimeManager: the install options have no clock");
    if (!options.http)
        qFatal("WhisperRuntimeManager: the install options have no HTTP client");
    // A variant given in the options wins over the one found for this machine's processor.
    const std::optional<RuntimeVariant> variant =
        options.variant ? options.variant : installableVariant(currentCpuArchitecture());
    if (!variant)
        co_return std::unexpected(Error(RuntimeError::unsupportedPlatform()));
    const QString root = managedRuntimeRoot(options.applicationSupport);
    // Version and platform tag are both part of the folder name, so a runtime of another version
    // is not taken for this one.
    const QString destination = joined(root, kRuntimeVersion + QLatin1Char('-') + variant->platformTag);
    // A complete runtime ends the call here, with no download and no progress report.
    if (persistentRuntimeIsComplete(destination))
        co_return joined(destination, kCliRelativePath);

    if (!QDir().mkpath(root))
        co_return std::unexpected(Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, root)));
    // The fresh UUID gives each install a folder of its own, so two running at once never write
    // into each other's files.
    Transaction transaction { *variant, options.registry, destination,
        joined(root, QStringLiteral(".install-") + UuidText::format(QUuid::createUuid())), options.files,
        options.clock, options.http };
    // Creates the transaction folder as well, being its parent; the archives need it there.
    if (!QDir().mkpath(transaction.extracted()))
        co_return std::unexpected(
            Error(FileError::make(FileErrorCode::NSFileWriteUnknownError, transaction.extracted())));

    // The transaction is copied, not moved, since the cleaning below still needs its paths. The
    // language is read once, so all labels of this install use the same one.
    QCoro::Task<Result<QString>> work = installInTransaction(transaction, std::move(onProgress), options.interfaceLanguage(), token);
    Result<QString> result = co_await std::move(work);

    // Keep the transaction only when a failed swap-back left the previous
    // runtime in it and that is the one usable runtime left.
    auto cleaning = [transaction, root] {
        // Reached after success, failure and cancellation alike, because the result is held back
        // until the cleaning is done.
        if (!payloadHoldsTheOnlyRuntime(transaction.payload(), transaction.destination))
            cleanup(transaction.folder, root, *transaction.files);
    };
    co_await runBlocking(std::move(cleaning));
    co_return result;
}

// A newly assembled payload that passed the completeness check never counts here and is cleaned
// away; one that passes only runtimeIsComplete() counts while the destination has no complete
// runtime.
bool WhisperRuntimeManager::payloadHoldsTheOnlyRuntime(const QString& payload, const QString& destination)
{
    const bool payloadIsCliOnly = runtimeIsComplete(payload) && !persistentRuntimeIsComplete(payload);
    return payloadIsCliOnly && !persistentRuntimeIsComplete(destination);
}

WhisperRuntimeManager::ResolveBinary WhisperRuntimeManager::defaultResolveBinary()
{
    return []() -> std::optional<QString> {
        if (std::optional<QString> managed = resolvePersistentManagedBinary(std::nullopt, currentCpuArchitecture()))
            return managed;
        // Programs the user installed count once both of them are there.
        std::optional<QString> cli = findInstalledProgram(QStringLiteral("whisper-cli"));
        if (cli && resolveServer(*cli))
            return cli;
        return std::nullopt;
    };
}

// Files, clock and HTTP client are captured by reference and must outlive the returned installer
// and every install it starts. The language provider is copied for each call, so the installer can
// be used repeatedly.
WhisperRuntimeManager::Installer WhisperRuntimeManager::defaultInstaller(
    LanguageProvider interfaceLanguage, GateFileManager& files, Clock& clock, HttpClient& http)
{
    return [interfaceLanguage = std::move(interfaceLanguage), &files, &clock, &http](
               ProgressCallback onProgress, CancellationToken token) {
        InstallOptions options { .interfaceLanguage = interfaceLanguage };
        options.files = &files;
        options.clock = &clock;
        options.http = &http;
        return installManagedRuntime(std::move(options), std::move(onProgress), std::move(token));
    };
}

WhisperRuntimeManager::WhisperRuntimeManager(
    LanguageProvider interfaceLanguage, ResolveBinary resolveBinary, Installer installer, QObject* parent)
    : QObject(parent)
    , m_interfaceLanguage(std::move(interfaceLanguage))
    , m_resolveManagedBinary(std::move(resolveBinary))
    , m_installer(std::move(installer))
{
}

// Only asks the install to stop and does not wait. The detached driver still fulfils the result,
// and the waiters then find their QPointer null and return cancelled.
WhisperRuntimeManager::~WhisperRuntimeManager()
{
    if (m_installTask)
        m_installTask->handle.cancel();
}

// Sets all four fields before the signal, so a slot never sees half of a change. Callers pass a
// field's current value to keep it.
void WhisperRuntimeManager::publish(bool isInstalling, std::optional<double> progress, QString status,
                                    std::optional<QString> lastError)
{
    m_isInstalling = isInstalling;
    m_installProgress = progress;
    m_statusText = std::move(status);
    m_lastError = std::move(lastError);
    Q_EMIT stateChanged();
}

void WhisperRuntimeManager::applyProgress(const QUuid& id, quint64 generation, double fraction, const QString& status)
{
    // A report can arrive late, after its install was cancelled, ended or replaced. Dropping it
    // keeps an old fraction from overwriting newer state.
    if (m_installID != id || m_installGeneration != generation || !m_installTask || m_installTask->handle.isCancelled())
        return;
    publish(m_isInstalling, fraction, status, m_lastError);
}

// Does nothing when another install has taken over. Progress, status and error stay as last
// published; only the installing flag falls.
void WhisperRuntimeManager::finish(const QUuid& id)
{
    if (m_installID != id)
        return;
    m_installTask.reset();
    m_installID.reset();
    publish(false, m_installProgress, m_statusText, m_lastError);
}

QCoro::Task<Result<QString>> WhisperRuntimeManager::installIfNeeded(CancellationToken caller)
{
    // The manager may be destroyed during any wait below, so members are touched after a wait only
    // once this pointer has been checked.
    const QPointer<WhisperRuntimeManager> self(this);
    const quint64 generation = m_installGeneration;
    if (caller.isCancelled())
        co_return cancelledError();

    // Loops because after waiting out a cancelled install, another caller may already have started
    // a new one, which is then joined.
    for (;;) {
        if (m_installTask) {
            // An install started earlier is running or has just ended.
            const std::shared_ptr<RunningInstall> running = m_installTask;
            const std::optional<QUuid> seen = m_installID;
            if (running->handle.isCancelled()) {
                (void)co_await running->result.wait();
                if (!self || caller.isCancelled() || m_installGeneration != generation)
                    co_return cancelledError();
                // The starter's finish() may have run first and a new install may hold these
                // fields by now; they are cleared only if they still belong to the install waited
                // for.
                if (m_installID == seen) {
                    m_installTask.reset();
                    m_installID.reset();
                }
                continue;
            }
            Result<QString> joined = co_await running->result.wait();
            // Joiners get the failure unchanged and publish nothing; the caller that started the
            // install does that.
            if (!joined)
                co_return joined;
            // A joiner's own cancel is noticed only here and does not stop the install the others
            // wait for.
            if (!self || caller.isCancelled() || running->handle.isCancelled() || m_installGeneration != generation)
                co_return cancelledError();
            co_return joined;
        }
        if (std::optional<QString> path = m_resolveManagedBinary())
            co_return *path;
        break;
    }

    const QUuid id = QUuid::createUuid();
    const AppLanguage language = m_interfaceLanguage();
    m_installID = id;
    auto running = std::make_shared<RunningInstall>();
    // Set before publish() emits, and with no suspension since the check above, so a slot that
    // calls installIfNeeded() joins this install instead of starting a second.
    m_installTask = running;
    publish(true, 0.0, statusLabel(Preparing{}, language), std::nullopt);

    ProgressCallback progress = [self, id, generation](double fraction, const QString& status) {
        WhisperRuntimeManager* manager = self.data();
        if (!manager)
            return;
        // Runs the update in the manager's thread: at once if already there, else through its
        // event loop.
        QMetaObject::invokeMethod(manager, [self, id, generation, fraction, status] {
            if (self)
                self->applyProgress(id, generation, fraction, status);
        });
    };
    // Detached: the task frees itself when the install ends.
    (void)driveInstall(m_installer, std::move(progress), running->handle, running->result);

    // Only the starting caller's cancel reaches the install. The registration is dropped after the
    // wait, so a later cancel has no effect on it.
    CancellationRegistration forward = caller.onCancel([handle = running->handle] { handle.cancel(); });
    Result<QString> value = co_await running->result.wait();
    forward.reset();
    if (!self)
        co_return cancelledError();

    // A cancel wins even over a value that did arrive.
    const bool wasCancelled =
        caller.isCancelled() || running->handle.isCancelled() || m_installGeneration != generation;
    if (value && !wasCancelled) {
        // Listeners first see full progress with the installing flag still set, then finish()
        // clears the flag in a second signal.
        publish(m_isInstalling, 1.0, statusLabel(Ready{}, language), m_lastError);
        finish(id);
        co_return value;
    }

    WhisperRuntimeError classified = WhisperRuntimeError::cancelled();
    // A typed whisper error is kept as it is; another kind is wrapped as installFailed with its
    // message. Cancellations of either origin stay `cancelled`.
    if (!wasCancelled && !value && !value.error().isCancelled()) {
        if (const WhisperRuntimeError* typed = value.error().as<WhisperRuntimeError>())
            classified = *typed;
        else
            classified = WhisperRuntimeError::installFailed(value.error().message(language));
    }
    TROVLOG_INFO(Trovlog::general, "WhisperRuntimeManager: install ended without a runtime, kind=%d",
                 int(classified.kind));
    // After cancelInstall() the generation differs and its state is already published, so nothing
    // is written over it. On a plain failure the last status text stays and only the error is set.
    if (m_installID == id && m_installGeneration == generation) {
        const bool isCancellation = classified.kind == WhisperRuntimeError::Kind::cancelled;
        publish(m_isInstalling, m_installProgress,
                isCancellation ? statusLabel(Cancelled{}, language) : m_statusText,
                classified.localizedMessage(language));
    }
    finish(id);
    co_return std::unexpected(Error(classified));
}

// Publishes the cancelled state at once, without waiting for the install to stop. The task stays
// in place, so the next installIfNeeded() waits for it to end before starting anew. Raising the
// generation makes callers already waiting return cancelled.
void WhisperRuntimeManager::cancelInstall()
{
    if (m_installTask)
        m_installTask->handle.cancel();
    ++m_installGeneration;
    publish(false, std::nullopt, statusLabel(Cancelled{}, m_interfaceLanguage()), m_lastError);
}

} // namespace velmora
