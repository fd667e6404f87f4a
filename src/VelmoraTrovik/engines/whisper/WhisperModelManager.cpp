/*
 * Keeps the installed Whisper models: it reports their state, verifies them, removes them and
 * downloads one at a time. A download first ends the writer before it, then posts the transfer to
 * a worker thread, waits for it and verifies the result. Changes to the published state are framed
 * by two signals, and progress from the worker hops to the main thread first. A generation number,
 * raised whenever a download is cancelled or displaced, tells late reports and results that they
 * are stale. A digest verdict counts only while the file's fingerprint equals the one stored with
 * it.
 */
#include "VelmoraTrovik/engines/whisper/WhisperModelManager.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SerialExecutor.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/engines/EngineTexts.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velmora {

// ---- Errors ----

QString WhisperModelDownloadError::localizedMessage(AppLanguage language) const
{
    // There is no default branch, so a compiler that warns about unhandled enum values can point
    // at a new kind without a text. The return below serves only a value outside the enum.
    switch (kind) {
    case Kind::incomplete:
        return EngineTexts::whisperModelIncomplete(language);
    case Kind::http:
        return EngineTexts::whisperModelUnavailable(language);
    case Kind::promoteFailed:
        return EngineTexts::whisperModelReplacementUnfinished(language);
    case Kind::cancelled:
        return EngineTexts::downloadCancelled(language);
    case Kind::checksumMismatch:
        return EngineTexts::modelVerificationFailedDownloadAgain(language);
    case Kind::verificationUnavailable:
        return EngineTexts::whisperModelIntegrityUnknown(language);
    case Kind::invalidResponse:
        return EngineTexts::whisperModelUnexpectedResponse(language);
    case Kind::incompatiblePartial:
        return EngineTexts::whisperModelPartialMismatch(language);
    case Kind::network:
        return EngineTexts::whisperModelNetworkFailed(language);
    case Kind::insecureRedirect:
        return EngineTexts::whisperModelInsecureRedirect(language);
    case Kind::tooManyRedirects:
        return EngineTexts::whisperModelTooManyRedirects(language);
    case Kind::diskFull:
        return EngineTexts::whisperModelDiskFull(language, byteCount);
    case Kind::missingAtSource:
        return EngineTexts::whisperModelMissingAtSource(language);
    case Kind::unreachable:
        return EngineTexts::whisperModelSourceUnreachable(language);
    case Kind::invalidSource:
        return EngineTexts::whisperModelInvalidSource(language, reason);
    }
    return {};
}

QString errorDomain(const WhisperModelDownloadError&)
{
    return QStringLiteral("Velmora.WhisperModelManager.DownloadError");
}

// The code is the enum's numeric value, so reordering the kinds changes the codes reported.
int errorCode(const WhisperModelDownloadError& error)
{
    return int(error.kind);
}

QString errorMessage(const WhisperModelDownloadError& error, AppLanguage language)
{
    return error.localizedMessage(language);
}

bool errorIsCancellation(const WhisperModelDownloadError& error)
{
    return error.kind == WhisperModelDownloadError::Kind::cancelled;
}

QString errorDomain(WhisperModelRemovalError)
{
    return QStringLiteral("Velmora.WhisperModelManager.ModelRemovalError");
}

int errorCode(WhisperModelRemovalError error)
{
    return int(error);
}

QString errorMessage(WhisperModelRemovalError, AppLanguage language)
{
    return EngineTexts::modelDownloadingCancelFirst(language);
}

// ---- Construction ----

namespace {

// A link counts by its target, so a dangling link counts as absent. So does a path whose status
// cannot be read for any other reason.
bool existsFollowingLinks(const QString& path)
{
    struct stat st{};
    return ::stat(PosixFile::encode(path).constData(), &st) == 0;
}

// Runs one transfer on the worker thread and reports its end.
QCoro::Task<> runTransfer(HttpClient* http, QUrl primary, QUrl mirror, QString model, QString partial,
    WhisperModelIntegrity::Identity identity, int attempts, WhisperModelManager::ProgressCallback progress,
    WhisperModelManager::TransferControl control, std::shared_ptr<Result<void>> outcome, TaskHandle task)
{
    // The arguments are held by value because this coroutine can outlive the job that started it.
    // Only the HTTP client is a bare pointer, and it must live until the transfer ends.
    auto work = WhisperModelManager::downloadWithResume(
        primary, mirror, model, partial, identity, *http, attempts, progress, control);
    *outcome = co_await std::move(work);
    // Comes after the outcome is stored: finishing the task wakes the waiting download, which
    // reads the outcome at once.
    task.markFinished();
}

} // namespace

Result<WhisperModelManager::DownloadSources> WhisperModelManager::configuredSources(WhisperModelTier tier,
                                                                                 const AppSettings& settings)
{
    // An empty or blank value means the default; anything else is used as
    // written or refused, never replaced behind the user's back.
    const auto valueOr = [](const QString& stored, const QString& fallback) {
        const QString trimmed = stored.trimmed();
        return trimmed.isEmpty() ? fallback : trimmed;
    };
    const QString owner = valueOr(settings.whisperModelRepositoryOwner(), defaultWhisperModelRepositoryOwner());
    const QString hub = valueOr(settings.whisperModelHubHost(), defaultWhisperModelHubHost());
    const QString mirror = valueOr(settings.whisperModelMirrorHost(), defaultWhisperModelMirrorHost());
    const std::optional<QUrl> primaryUrl = whisperModelUrl(tier, hub, owner);
    const std::optional<QUrl> mirrorUrl = whisperModelUrl(tier, mirror, owner);
    // The owner is tried with the default hub before the hosts are judged. A bad owner spoils all
    // three addresses, and without this order the error would name the hub host setting instead.
    if (!whisperModelUrl(tier, defaultWhisperModelHubHost(), owner))
        return std::unexpected(Error(DownloadError::invalidSource(QStringLiteral("whisperModelRepositoryOwner"))));
    if (!primaryUrl)
        return std::unexpected(Error(DownloadError::invalidSource(QStringLiteral("whisperModelHubHost"))));
    if (!mirrorUrl)
        return std::unexpected(Error(DownloadError::invalidSource(QStringLiteral("whisperModelMirrorHost"))));
    return DownloadSources{*primaryUrl, *mirrorUrl};
}

WhisperModelManager::Environment WhisperModelManager::Environment::standard(
    LanguageProvider interfaceLanguage, Clock& clock, GateFileManager& files, HttpClient* http)
{
    // The sources are worked out from the settings at each call, so a changed host or owner
    // applies to the next download. The clock, the file manager and the HTTP client are kept as
    // pointers and must outlive the manager.
    return Environment {
        .sources = [](WhisperModelTier tier) { return configuredSources(tier, AppSettings()); },
        .http = http,
        .clock = &clock,
        .qwenModelsRoot = ExecuteSafetyGate::defaultQwenModelsRoot(),
        .maximumAttempts = kMaximumAttempts,
        .interfaceLanguage = std::move(interfaceLanguage),
        .files = &files,
        .freeSpace = &WhisperModelManager::freeSpaceOf,
    };
}

std::optional<qint64> WhisperModelManager::freeSpaceOf(const QString& folder)
{
    struct statvfs st{};
    if (::statvfs(PosixFile::encode(folder).constData(), &st) != 0)
        return std::nullopt;
    // Counts the blocks open to unprivileged programs, not all free ones, in units of the fragment
    // size: 1000000 blocks of 4096 bytes give 4096000000 bytes.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

WhisperModelIntegrity::Identity WhisperModelManager::defaultIdentity(WhisperModelTier tier)
{
    // Size and digest describe one exact file, so they must change together. A tier outside the
    // enum gets a byte count of 0, which means no size is given.
    switch (tier) {
    case WhisperModelTier::small:
        return {487601967, QStringLiteral("1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b")};
    case WhisperModelTier::medium:
        return {1533763059, QStringLiteral("6c14d5adee5f86394037b4e4e8b59f1673b6cee10e3cf0b11bbdbee79c156208")};
    case WhisperModelTier::largeV3Turbo:
        return {1624555275, QStringLiteral("1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69")};
    case WhisperModelTier::largeV3:
        return {3095033483, QStringLiteral("64d182b440b98d5203c4f9bd541544d84c605196c4f7b845dfa11fb23594d1e2")};
    }
    return {};
}

QString WhisperModelManager::defaultModelsDirectory()
{
    return ExecuteSafetyGate::defaultWhisperModelsRoot();
}

WhisperModelManager::WhisperModelManager(std::optional<QString> modelsDirectory, IdentityProvider identityProvider,
                                         Environment environment, QObject* parent)
    : QObject(parent),
      m_modelsDirectory(modelsDirectory.value_or(defaultModelsDirectory())),
      m_identityProvider(std::move(identityProvider)),
      m_environment(std::move(environment)),
      m_worker(std::make_unique<SerialExecutor>(QStringLiteral("Velmora.WhisperModelDownload")))
{
    // The clock and the file manager are demanded here, but the HTTP client only when a download
    // starts, so a manager without one can still report, verify and remove models.
    if (!m_environment.clock)
        qFatal("WhisperModelManager: the environment has no clock");
    if (!m_environment.files)
        qFatal("WhisperModelManager: the environment has no file system");
    // A folder that cannot be made shows later as missing models and failed downloads.
    QDir().mkpath(m_modelsDirectory);
}

WhisperModelManager::~WhisperModelManager()
{
    // The destructor asks both writers to stop but does not wait for their tasks. The coroutines
    // still suspended hold a QPointer to the manager and return once they find it null.
    if (m_downloadTask)
        m_downloadTask->cancel();
    if (m_drainingTask)
        m_drainingTask->cancel();
}

QString WhisperModelManager::modelPath(WhisperModelTier tier) const
{
    return PosixFile::join(m_modelsDirectory, fileName(tier));
}

// ---- Published state ----

template <class F> void WhisperModelManager::publish(F change)
{
    // Listeners to the first signal still see the old values, listeners to the second the new
    // ones. Slots connected directly run inside this call, so related members must be consistent
    // before it.
    Q_EMIT objectWillChange();
    change();
    Q_EMIT publishedChanged();
}

void WhisperModelManager::setDownloadFlags(bool downloading, std::optional<WhisperModelTier> tier,
                                           std::optional<double> progress)
{
    publish([&] {
        // Each change of the flags also drops the notice, since it spoke of the download as it was
        // before.
        m_downloadNotice.reset();
        m_isDownloading = downloading;
        m_downloadingTier = tier;
        m_downloadProgress = progress;
    });
}

void WhisperModelManager::setLastDownloadError(std::optional<QString> message)
{
    publish([&] { m_lastDownloadError = std::move(message); });
}

void WhisperModelManager::setIntegrityResult(WhisperModelTier tier, std::optional<State> state)
{
    publish([&] {
        if (state)
            m_integrityResults[tier] = *state;
        else
            m_integrityResults.erase(tier);
    });
}

void WhisperModelManager::forgetVerdict(WhisperModelTier tier)
{
    // The fingerprint goes before the signals, so a listener already finds the verdict void. A
    // verification still running also notices the missing entry and drops its own result.
    m_checkedFiles.erase(tier);
    setIntegrityResult(tier, std::nullopt);
}

// ---- Installation state ----

bool WhisperModelManager::isUsable(State state)
{
    // A model whose digest has not been compared yet counts as usable, so recognition need not
    // wait for gigabytes to be hashed. Only a wrong, missing or unreadable file stops it.
    return state == State::unchecked || state == State::checking || state == State::verified;
}

// Works from the cheapest test to the stored verdict and never hashes anything itself. The first
// test follows links and the fingerprint does not: a dangling link is missing, while a link to a
// real file, or a folder, is unavailable.
WhisperModelIntegrity::State WhisperModelManager::installationState(WhisperModelTier tier) const
{
    const QString path = modelPath(tier);
    if (!existsFollowingLinks(path))
        return State::missing;
    const auto print = WhisperModelIntegrity::fingerprint(path);
    if (!print)
        return State::unavailable;
    if (m_identityProvider(tier).byteCount != print->size)
        return State::incomplete;
    const auto checked = m_checkedFiles.find(tier);
    const auto result = m_integrityResults.find(tier);
    // The verdict holds only for the very file it was given to. If a verified file is touched, its
    // times differ from the stored ones and the state falls back to unchecked.
    if (checked != m_checkedFiles.end() && checked->second == *print && result != m_integrityResults.end())
        return result->second;
    return State::unchecked;
}

// Tells a file of the right size with wrong content from one that is merely the wrong size. Both
// have the state incomplete, but only the first gives true here.
bool WhisperModelManager::hasDigestMismatch(WhisperModelTier tier) const
{
    const auto print = WhisperModelIntegrity::fingerprint(modelPath(tier));
    if (!print || m_identityProvider(tier).byteCount != print->size)
        return false;
    const auto checked = m_checkedFiles.find(tier);
    const auto result = m_integrityResults.find(tier);
    return checked != m_checkedFiles.end() && checked->second == *print && result != m_integrityResults.end()
        && result->second == State::incomplete;
}

std::optional<double> WhisperModelManager::keptShare(WhisperModelTier tier) const
{
    if (isUsable(installationState(tier)))
        return std::nullopt;
    const qint64 byteCount = m_identityProvider(tier).byteCount;
    const auto print = WhisperModelIntegrity::fingerprint(partialPath(modelPath(tier)));
    if (byteCount < 1 || !print || print->size < 1 || print->size > byteCount)
        return std::nullopt;
    // A partial of 243800984 bytes out of 487601967 gives about 0.5. The cap keeps even a partial
    // of full size below or at the largest share a running transfer may show.
    return std::min(double(print->size) / double(byteCount), kLargestFlowingProgress);
}

bool WhisperModelManager::usableForRecognition(WhisperModelTier tier)
{
    // The answer is the state before any check begins, so an unchecked model is reported usable at
    // once and its verification follows from the event loop.
    const State state = installationState(tier);
    if (state == State::unchecked) {
        // Started from the manager's own thread; a second request while the
        // first is queued finds the state checking and does nothing.
        QMetaObject::invokeMethod(
            this,
            [this, tier] {
                if (installationState(tier) == State::unchecked)
                    (void)verifyInstalledModels({tier});
            },
            Qt::QueuedConnection);
    }
    return isUsable(state);
}

QCoro::Task<void> WhisperModelManager::verifyInstalledModels(QList<WhisperModelTier> tiers, CancellationToken token)
{
    // The manager can be destroyed while the coroutine waits for a hash, so this pointer is tested
    // after the wait before any member is touched.
    QPointer<WhisperModelManager> self(this);
    for (WhisperModelTier tier : tiers) {
        if (token.isCancelled())
            co_return;
        const QString path = modelPath(tier);
        const auto print = WhisperModelIntegrity::fingerprint(path);
        if (!print)
            continue;
        const Identity identity = m_identityProvider(tier);
        // A file of the wrong size needs no hashing; installationState() already calls it
        // incomplete.
        if (identity.byteCount != print->size)
            continue;
        const auto checked = m_checkedFiles.find(tier);
        const auto result = m_integrityResults.find(tier);
        // Only a settled verdict for this very file is reused. A check that failed leaves
        // unchecked, which lets a later call try again.
        if (checked != m_checkedFiles.end() && checked->second == *print && result != m_integrityResults.end()
            && (result->second == State::verified || result->second == State::incomplete))
            continue;

        // The fingerprint is stored before the state is published; otherwise a listener asking for
        // the installation state would still match the old print and not see checking.
        m_checkedFiles[tier] = *print;
        setIntegrityResult(tier, State::checking);
        // The job owns copies of the path, the identity and the token, because it runs away from
        // this thread and must not reach into a manager that may be gone.
        auto work = [path, identity, token] { return WhisperModelIntegrity::check(path, identity, &token); };
        const Result<State> verdict = co_await runBlocking(std::move(work));
        if (!self)
            co_return;

        // A download or an uninstall replaced the entry meanwhile: the
        // verdict belongs to a file that is gone.
        const auto still = m_checkedFiles.find(tier);
        if (still == m_checkedFiles.end() || still->second != *print)
            continue;
        // The file may have changed between the end of the check and this moment, so the verdict
        // is kept only if the print is still the one taken at the start.
        const auto now = WhisperModelIntegrity::fingerprint(path);
        if (now && *now == *print) {
            // A check that failed or was cancelled says nothing about the content, so the model
            // goes back to unchecked and stays usable.
            setIntegrityResult(tier, verdict ? *verdict : State::unchecked);
        } else {
            forgetVerdict(tier);
        }
    }
}

// ---- Removal ----

Result<void> WhisperModelManager::uninstall(WhisperModelTier tier)
{
    // Refused during any download, whatever its tier, and before anything is touched.
    if (m_isDownloading)
        return std::unexpected(Error(ModelRemovalError::downloadInProgress));
    const QString path = modelPath(tier);
    const QString qwenRoot = m_environment.qwenModelsRoot.isEmpty() ? ExecuteSafetyGate::defaultQwenModelsRoot()
                                                                    : m_environment.qwenModelsRoot;
    // What an unfinished download left goes too; it was the user's to keep
    // only while the model was wanted.
    const QString partial = partialPath(path);
    for (const QString& leftover : {partial, sidecarPath(partial)}) {
        struct stat st{};
        // lstat() also finds a dangling link, which stat() would report as absent. A leftover that
        // is not there is no error.
        if (::lstat(PosixFile::encode(leftover).constData(), &st) != 0)
            continue;
        auto removed = ExecuteSafetyGate::removeInstalledModelPermanently(leftover, *m_environment.files,
                                                                          m_modelsDirectory, qwenRoot);
        // The first leftover that cannot be removed ends the call, so the model itself is still in
        // place then.
        if (!removed)
            return std::unexpected(removed.error());
    }
    struct stat st{};
    // A folder under a model's name is no model file: it is never taken for
    // one, and never removed as one.
    if (::stat(PosixFile::encode(path).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
        // No member changes, but the kept share is read from the disk, so the signals alone make
        // views ask for it again.
        publish([] {}); // the kept share is gone
        return {};
    }
    auto removed
        = ExecuteSafetyGate::removeInstalledModelPermanently(path, *m_environment.files, m_modelsDirectory, qwenRoot);
    if (!removed)
        return std::unexpected(removed.error());
    setLastDownloadError(std::nullopt);
    // The verdict must go with the file, or its entry would linger in the published results.
    forgetVerdict(tier);
    return {};
}

// ---- Downloads ----

void WhisperModelManager::cancelDownload()
{
    if (m_downloadTask) {
        m_downloadTask->cancel();
        // The cancelled writer is kept, not dropped: it may still be writing the partial file, and
        // the next download has to wait for its end before it opens the same one.
        m_drainingTask = std::exchange(m_downloadTask, std::nullopt);
        // Makes the waiting download call treat even a successful end as cancelled, and makes
        // progress still queued from it stale.
        ++m_downloadGeneration;
    }
    setDownloadFlags(false, std::nullopt, std::nullopt);
}

// Returns once no earlier writer runs and the download call that owned it has finished, so that
// two transfers never write the same partial file.
QCoro::Task<void> WhisperModelManager::cancelAndJoinPreviousWriter()
{
    QPointer<WhisperModelManager> self(this);
    for (;;) {
        // Both handles are cleared before the wait, so one found afterwards was set meanwhile by
        // another call, and the loop then joins that writer too.
        std::optional<TaskHandle> previous = m_downloadTask ? m_downloadTask : m_drainingTask;
        m_downloadTask.reset();
        m_drainingTask.reset();
        if (!previous)
            break;
        previous->cancel();
        ++m_downloadGeneration;
        setDownloadFlags(false, std::nullopt, std::nullopt);
        auto ended = previous->finished();
        co_await std::move(ended);
        if (!self || (!m_downloadTask && !m_drainingTask))
            break;
    }
    // The call whose writer ended says its end before the next one begins.
    if (!self || !m_downloadCall)
        co_return;
    // The writer's end is not yet the end of the call that waited for it: that call still
    // publishes its error text. Waiting here keeps that late text from overwriting the cleared
    // state of the new download.
    const TaskHandle call = *m_downloadCall;
    auto called = call.finished();
    co_await std::move(called);
}

// Runs one download from joining the old writer to the verdict on the new file. After each wait it
// tests that the manager still exists, and then whether its generation is still the current one.
QCoro::Task<Result<void>> WhisperModelManager::download(WhisperModelTier tier)
{
    if (!m_environment.http)
        qFatal("WhisperModelManager: the environment has no HTTP client");
    QPointer<WhisperModelManager> self(this);
    auto joining = cancelAndJoinPreviousWriter();
    co_await std::move(joining);
    if (!self)
        co_return std::unexpected(Error(DownloadError::of(DownloadError::Kind::cancelled)));

    // Read only after the join, which raises the number itself when it stops a writer. Read
    // earlier, this call would take itself for stale.
    const quint64 generation = m_downloadGeneration;
    // Finished when this call's frame ends, after every return below.
    struct CallEnd {
        TaskHandle call;
        ~CallEnd() { call.markFinished(); }
    } callEnd;
    // The handle is shared, so the next download can wait for this call although the original
    // lives in this frame.
    m_downloadCall = callEnd.call;
    const QString model = modelPath(tier);
    const QString partial = partialPath(model);
    const Identity identity = m_identityProvider(tier);
    // The bar starts where the kept partial stands, not at nothing.
    const double kept = keptShare(tier).value_or(0.0);
    publish([&] {
        m_isDownloading = true;
        m_downloadingTier = tier;
        m_lastDownloadError.reset();
        m_downloadNotice.reset();
        m_downloadProgress = kept;
    });

    const Result<DownloadSources> sources = m_environment.sources(tier);
    TaskHandle task;
    m_downloadTask = task;
    // Starts as cancelled, so a transfer that never ran, because the worker refused the job, ends
    // as a cancellation and not as a success. The worker and this call share it, and it stays
    // alive if either goes first.
    auto outcome = std::make_shared<Result<void>>(std::unexpected(Error::cancelled()));
    const auto current = [self, generation] {
        return self && self->m_isDownloading && self->m_downloadGeneration == generation;
    };
    // The hop goes through the application object and not through the manager, which may be gone
    // by then. The worker only carries the pointer; it is tested on the main thread.
    ProgressCallback progress = [self, current](double fraction) {
        // Each report is its own hop to the main thread; stale ones are dropped there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, current, fraction] {
                if (current())
                    self->publish([&] { self->m_downloadProgress = fraction; });
            },
            Qt::QueuedConnection);
    };
    NoticeCallback notice = [self, current](std::optional<DownloadNotice> news) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, current, news] {
                // A notice equal to the one shown is dropped, so views are not redrawn for
                // nothing.
                if (!current() || self->m_downloadNotice == news)
                    return;
                // A restart stays in view until a wait for a retry replaces it.
                if (!news && self->m_downloadNotice
                    && self->m_downloadNotice->kind == DownloadNotice::Kind::restartedAfterMismatch)
                    return;
                self->publish([&] { self->m_downloadNotice = news; });
            },
            Qt::QueuedConnection);
    };
    TransferControl control { task.token(), m_environment.clock, m_environment.qwenModelsRoot,
        m_environment.files, {}, m_environment.freeSpace, notice, {} };
    // Refused sources take the same way out as a failed transfer: the task is finished at once,
    // the wait below returns, and the error is published in one place.
    if (!sources) {
        *outcome = std::unexpected(sources.error());
        task.markFinished();
    } else {
        const bool started = m_worker->post(
            [http = m_environment.http, sources = *sources, model, partial, identity,
                attempts = m_environment.maximumAttempts, progress, control, outcome, task]() mutable {
                (void)runTransfer(http, sources.primary, sources.mirror, model, partial, identity, attempts,
                    std::move(progress), std::move(control), outcome, task);
            });
        if (!started)
            task.markFinished();
    }

    auto ended = task.finished();
    co_await std::move(ended);
    if (!self)
        co_return std::unexpected(Error(DownloadError::of(DownloadError::Kind::cancelled)));

    // Reading is in order here because the task is finished only after the outcome has been
    // stored.
    Result<void> result = *outcome;
    if (result) {
        // A transfer can succeed just as it is cancelled or displaced. The call then reports a
        // cancellation, since its flags no longer belong to it.
        if (m_downloadGeneration != generation) {
            result = std::unexpected(Error(DownloadError::of(DownloadError::Kind::cancelled)));
        } else {
            publish([&] { m_downloadProgress = 1.0; });
            // The old verdict is dropped before the verification, which would otherwise have an
            // earlier entry for this tier to look at.
            forgetVerdict(tier);
            auto verifying = verifyInstalledModels({tier});
            co_await std::move(verifying);
            if (!self)
                co_return std::unexpected(Error(DownloadError::of(DownloadError::Kind::cancelled)));
            // Hashing takes a while, so the user may have cancelled during the verification; the
            // generation is compared once more.
            if (m_downloadGeneration != generation)
                result = std::unexpected(Error(DownloadError::of(DownloadError::Kind::cancelled)));
            else
                TROVLOG_INFO(Trovlog::general, "WhisperModelManager: installed %{public}s", fileName(tier));
        }
    }

    if (!result) {
        const Error& error = result.error();
        // The language is asked for now and not when the download began, so the text follows a
        // switch made meanwhile.
        const AppLanguage language = m_environment.interfaceLanguage();
        if (error.isCancelled()) {
            const DownloadError cancelled = DownloadError::of(DownloadError::Kind::cancelled);
            setLastDownloadError(cancelled.localizedMessage(language));
            TROVLOG_INFO(Trovlog::general, "WhisperModelManager: download cancelled %{public}s", fileName(tier));
            // Whatever kind of cancellation arrived, the caller gets the download error's own
            // kind, with the same text as the published one.
            result = std::unexpected(Error(cancelled));
        } else {
            const DownloadError* typed = error.as<DownloadError>();
            const QString message = typed ? typed->localizedMessage(language) : error.message(language);
            setLastDownloadError(message);
            TROVLOG_ERROR(Trovlog::general, "WhisperModelManager: download failed %{public}s", message);
        }
    }

    // If the number has moved on, the flags were already reset by whoever raised it, and the task
    // handle may belong to another download, so neither is touched.
    if (m_downloadGeneration == generation) {
        m_downloadTask.reset();
        publish([&] {
            m_isDownloading = false;
            m_downloadingTier.reset();
            m_downloadNotice.reset();
        });
    }
    co_return result;
}

} // namespace velmora
