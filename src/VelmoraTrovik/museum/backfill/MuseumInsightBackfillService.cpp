/*
 * Takes one museum record from its text to saved insights. extractAndSave settles the purpose and
 * looks for a usable session folder, then hands over to the custom extractor or to the
 * post-meeting analysis. The analysis path runs beside two helper tasks, one reporting stages and
 * one watching for a live capture, and both end with it. A result for a session folder passes
 * through finishManaged, which publishes the archive, drops the store's copy and announces the
 * change. Any other result is saved in the store under the record's id.
 */
#include "VelmoraTrovik/museum/backfill/MuseumInsightBackfillService.h"

#include "VelmoraTrovik/museum/backfill/MuseumBackfillRunLogs.h"
#include "VelmoraTrovik/museum/backfill/MuseumBackfillWorkspace.h"
#include "VelmoraTrovik/museum/store/DiziRedizoStore.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderProfileSettings.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SleepFor.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/notifications/NotificationCenter.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingExtractionProgress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <array>

namespace velmora {

using Entry = MuseumStore::DerivedRecordInsights;

// The domain here and the code 1 below are constants, since the error carries no data of its own.
QString errorDomain(const PausedForLiveCaptureError&)
{
    return QStringLiteral("Velmora.MuseumInsightBackfill");
}

int errorCode(const PausedForLiveCaptureError&)
{
    return 1;
}

QString errorMessage(const PausedForLiveCaptureError&, AppLanguage language)
{
    return MuseumL10n::format(MuseumL10n::Key::extractPausedForLive, language);
}

namespace {

Error fileError(FileErrorCode code)
{
    return Error(FileError::make(code));
}

MuseumMessage preparing()
{
    return { MuseumL10n::Key::extractStagePreparing, {} };
}

// Gives the text form kept in the saved entry. Any purpose other than personal is written as
// "meeting".
QString purposeName(LongSessionPromptPurpose purpose)
{
    return purpose == LongSessionPromptPurpose::personal ? QStringLiteral("personal")
                                                         : QStringLiteral("meeting");
}

// Sends the run's stage whenever it changes until cancelled.
QCoro::Task<> pollStages(LongSessionAnalysisRunTable& table, Clock& clock, QString directory, QString sha,
    MuseumInsightBackfillService::StageHandler onStageChange, CancellationToken token)
{
    // Holds the last message sent, so an unchanged stage is not sent again. A poll that finds no
    // message leaves it alone, and the listener keeps the stage it had.
    std::optional<MuseumMessage> last;
    while (!token.isCancelled()) {
        const std::optional<MuseumMessage> message
            = MuseumBackfillRunLogs::liveStageMessage(table, directory, sha);
        if (message && message != last) {
            onStageChange(*message);
            last = message;
        }
        (void)co_await sleepFor(clock, MuseumInsightBackfillService::kStagePollInterval, token);
    }
}

// Stops the analysis as soon as a live capture begins.
QCoro::Task<> watchForLiveCapture(
    Clock& clock, std::function<bool()> shouldPause, CancellationToken analysis, CancellationToken token)
{
    // The check comes before the sleep, so a capture that is already live stops the analysis
    // without waiting an interval. It cancels the analysis token and then ends, because one cancel
    // is enough.
    while (!token.isCancelled()) {
        if (shouldPause()) {
            analysis.cancel();
            co_return;
        }
        (void)co_await sleepFor(clock, MuseumInsightBackfillService::kPauseWatchInterval, token);
    }
}

} // namespace

MuseumInsightBackfillService::MuseumInsightBackfillService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

// The first source that gives an answer wins, so the order is the priority. A manual note is
// personal even when a stored hint says meeting, and the word lists are reached when neither the
// hint nor the folder's profile decides.
LongSessionPromptPurpose MuseumInsightBackfillService::inferPurpose(const MuseumSource& source,
    const std::optional<LongSessionPromptPurpose>& hint, const AppSettings* settings)
{
    if (source.isManualNote)
        return LongSessionPromptPurpose::personal;
    if (hint)
        return *hint;
    if (settings) {
        if (const auto folderDefault
            = longSessionFolderProfile(*settings, source.folder).defaultPromptPurpose)
            return *folderDefault;
    }
    static const std::array<QString, 6> kMeetingFolders { QStringLiteral("zelko"), QStringLiteral("work"),
        QStringLiteral("工作"), QStringLiteral("meeting"), QStringLiteral("meetings"),
        QStringLiteral("会议") };
    // The folded name has to equal an entry as a whole, so the entries must be written in folded
    // form to match.
    const QString folder = MuseumIndex::folded(source.folder);
    for (const QString& name : kMeetingFolders) {
        if (folder == name)
            return LongSessionPromptPurpose::meeting;
    }
    static const std::array<QString, 11> kMeetingTitleWords { QStringLiteral("meeting"),
        QStringLiteral("sync"), QStringLiteral("review"), QStringLiteral("standup"), QStringLiteral("会议"),
        QStringLiteral("周会"), QStringLiteral("例会"), QStringLiteral("讨论"), QStringLiteral("沟通"),
        QStringLiteral("访谈"), QStringLiteral("派工") };
    // Titles match by substring after lower-casing: "Design Review 3" becomes "design review 3"
    // and contains "review", and 周会 is found inside 产品周会纪要 without any word breaks. New entries
    // must be lower case.
    const QString title = source.title.toLower();
    for (const QString& word : kMeetingTitleWords) {
        if (title.contains(word))
            return LongSessionPromptPurpose::meeting;
    }
    return LongSessionPromptPurpose::personal;
}

// Each step that fails gives none: no session directory, an unreadable or undecodable manifest, or
// a shared record marked deleted. Callers take none to mean that the result belongs in the store.
std::optional<QString> MuseumInsightBackfillService::managedSessionDirectory(const MuseumSource& source)
{
    if (!source.sessionDirectory)
        return std::nullopt;
    const QString directory = QDir::cleanPath(source.sessionDirectory->toLocalFile());
    auto bytes = PosixFile::readFile(directory + u'/' + LongSessionTranscriptStore::manifestFileName());
    if (!bytes)
        return std::nullopt;
    auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
    if (!manifest || manifest->sharedRecordDeletedAt)
        return std::nullopt;
    return directory;
}

QCoro::Task<Result<Entry>> MuseumInsightBackfillService::extractAndSave(
    Request request, const AppSettings& settings, CancellationToken cancel)
{
    // Whitespace alone counts as blank. The test comes first, so such a record touches neither the
    // store nor a workspace.
    if (request.source.text.trimmed().isEmpty())
        co_return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError));
    const std::optional<LongSessionPromptPurpose> hint
        = co_await m_dependencies.store.promptPurposeHint(request.source.id);
    const LongSessionPromptPurpose purpose = inferPurpose(request.source, hint, &settings);
    const std::optional<QString> managed = managedSessionDirectory(request.source);
    // Both paths borrow the request by reference. It lives in this coroutine's frame, which stays
    // alive while it awaits them.
    if (request.customExtractor)
        co_return co_await extractWithCustom(request, purpose, managed);
    co_return co_await extractWithAnalysis(request, settings, purpose, managed, cancel);
}

// The extractor supplies the overview and insights, and this method adds the digest, time and
// purpose before saving. The cancellation token is not passed to this path.
QCoro::Task<Result<Entry>> MuseumInsightBackfillService::extractWithCustom(
    const Request& request, LongSessionPromptPurpose purpose, const std::optional<QString>& managed)
{
    if (request.onStageChange)
        request.onStageChange(preparing());
    auto extracted = co_await (*request.customExtractor)(request.source, purpose);
    if (!extracted)
        co_return std::unexpected(extracted.error());
    std::optional<QString> raw;
    if (managed)
        raw = LongSessionTranscriptStore(*managed, m_dependencies.migration.sessions).recoverPresentedRaw();
    // The digest is taken from the session's recovered transcript where there is one, otherwise
    // from the record's text. For a record without a session folder it is the record's text.
    const QString text = raw.value_or(request.source.text);
    const Entry entry { LongSessionStableSHA256::hexDigest(text), m_dependencies.clock.wallNow(),
        purposeName(purpose), extracted->overview, extracted->insights };
    if (!managed) {
        auto saved = co_await m_dependencies.store.saveDerivedInsights(request.source.id, entry);
        if (!saved)
            co_return std::unexpected(saved.error());
        co_return entry;
    }
    // The entry is copied into the closure because it is still returned to the caller after the
    // session has been written.
    auto persist = [entry, directory = *managed, &sessions = m_dependencies.migration.sessions] {
        return MuseumDerivedInsightMigration::persistToSession(entry, directory, true, sessions);
    };
    auto persisted = co_await runBlocking(std::move(persist));
    if (!persisted)
        co_return std::unexpected(persisted.error());
    co_await finishManaged(request, *managed);
    co_return entry;
}

// Chooses a working folder and text, runs the analysis there with its helpers, sorts out why it
// ended, and then activates and saves a complete run. Nothing is activated or saved before the
// pause, error, cancel and partial checks have passed.
QCoro::Task<Result<Entry>> MuseumInsightBackfillService::extractWithAnalysis(const Request& request,
    const AppSettings& settings, LongSessionPromptPurpose purpose, const std::optional<QString>& managed,
    CancellationToken cancel)
{
    const MuseumSource& source = request.source;
    QString work;
    QString text;
    if (managed) {
        const std::optional<QString> raw
            = LongSessionTranscriptStore(*managed, m_dependencies.migration.sessions).recoverPresentedRaw();
        // A session folder alone is not enough. If its transcript cannot be recovered or is blank,
        // work stays empty, and the record is analysed in its isolated workspace and saved in the
        // store instead.
        if (raw && !raw->trimmed().isEmpty()) {
            work = *managed;
            text = *raw;
        }
    }
    const bool isolated = work.isEmpty();
    if (isolated) {
        work = MuseumBackfillWorkspace::path(m_dependencies.store.derivedSessionsRoot(), source.id);
        auto prepare = [work, source, purpose, &files = m_dependencies.files] {
            return MuseumBackfillWorkspace::prepare(work, source, purpose, files);
        };
        auto prepared = co_await runBlocking(std::move(prepare));
        if (!prepared)
            co_return std::unexpected(prepared.error());
        text = source.text;
    }
    // The digest is of the exact text given to the analysis. It ties the run lookup, the stage
    // messages and the saved entry to that text.
    const QString sha = LongSessionStableSHA256::hexDigest(text);
    const std::optional<QUuid> resumable
        = MuseumBackfillRunLogs::resumableRunID(m_dependencies.runTable, work, sha);

    // The analysis stops for the caller's cancel and for a live capture.
    CancellationToken analysisCancel;
    // Forwarding goes one way. The caller's cancel reaches the analysis, but a cancel from the
    // watcher leaves the caller's token unset, which is how a pause is told from a cancel after
    // the run.
    const CancellationRegistration forwarded = cancel.onCancel([analysisCancel] { analysisCancel.cancel(); });
    TaskHandle poller;
    TaskHandle watcher;
    if (request.onStageChange) {
        // Sent before the poller starts, so the listener has a stage at once: the live one if the
        // run logs give one, otherwise the preparing message.
        request.onStageChange(MuseumBackfillRunLogs::liveStageMessage(m_dependencies.runTable, work, sha)
                                  .value_or(preparing()));
        auto poll = [&table = m_dependencies.runTable, &clock = m_dependencies.clock, work, sha,
                        onStageChange = request.onStageChange](CancellationToken token) {
            return pollStages(table, clock, work, sha, onStageChange, token);
        };
        poller = spawnTask(std::move(poll));
    }
    if (request.shouldPauseForLiveCapture) {
        auto watch = [&clock = m_dependencies.clock, shouldPause = request.shouldPauseForLiveCapture,
                         analysisCancel](CancellationToken token) {
            return watchForLiveCapture(clock, shouldPause, analysisCancel, token);
        };
        watcher = spawnTask(std::move(watch));
    }
    // Cancels both helpers however this scope is left, including by an exception from the
    // analysis. A handle whose callback was not given is still a default one here.
    struct Stop {
        TaskHandle poller;
        TaskHandle watcher;
        ~Stop()
        {
            poller.cancel();
            watcher.cancel();
        }
    } stop { poller, watcher };

    // Stays empty when no language is detected, and the run then goes ahead without a hint.
    std::optional<QString> languageHint;
    if (const auto language = detectLongSessionLanguage(text))
        languageHint = toString(*language);
    LongSessionPostMeetingAnalysis::RunRequest run { work, text, resumable, languageHint, purpose,
        resumable.has_value(), m_dependencies.makePipeline() };
    LongSessionPostMeetingAnalysis::ProgressHandler onProgress
        = [onStageChange = request.onStageChange](
              const LongSessionPostMeetingAnalysis::ExtractionProgress& progress) {
              // A total of 0 sends nothing, as there is no share to show yet. With 3 of 12 windows
              // done, percentString is given 3 and 12.
              if (onStageChange && progress.totalWindowCount > 0) {
                  onStageChange({ MuseumL10n::Key::extractStageWindow,
                      { MuseumL10n::percentString(
                          int(progress.completedWindowCount), int(progress.totalWindowCount)) } });
              }
          };
    auto outcome = co_await m_dependencies.analysis.run(std::move(run), settings, onProgress, analysisCancel);
    // Cancelled here and not left to the guard, so that polling and watching do not go on through
    // the activation and saving below.
    poller.cancel();
    watcher.cancel();

    // Tested before the outcome, because an analysis stopped by the watcher would otherwise be
    // reported with its own error. A capture that is live now also holds back a finished outcome,
    // while the caller's own cancel takes precedence over a pause.
    const bool paused
        = request.shouldPauseForLiveCapture && request.shouldPauseForLiveCapture() && !cancel.isCancelled();
    if (paused)
        co_return std::unexpected(Error(PausedForLiveCaptureError {}));
    if (!outcome)
        co_return std::unexpected(outcome.error());
    // A run may finish although the caller has cancelled. Its outcome is then dropped before it is
    // activated.
    if (cancel.isCancelled())
        co_return std::unexpected(Error::cancelled());
    if (outcome->kind == LongSessionPostMeetingAnalysis::Outcome::Kind::partial)
        co_return std::unexpected(fileError(FileErrorCode::NSCoderInvalidValueError));
    auto activate = [&analysis = m_dependencies.analysis, work, runID = outcome->runID] {
        return analysis.activateCompletedRun(work, runID);
    };
    auto activation = co_await runBlocking(std::move(activate));
    if (!activation)
        co_return std::unexpected(activation.error());

    const LongSessionInsightState& state = activation->state;
    // The time and purpose come from the activated state, not from this call. The inferred purpose
    // fills in when the state has none.
    Entry entry { sha, state.updatedAt, purposeName(state.promptPurpose.value_or(purpose)), state.summary,
        {} };
    // Final items replace the plain ones whenever they are present. A present but empty final list
    // therefore gives an entry without insights.
    for (const LongSessionInsightItem& item : state.finalItems.value_or(state.items))
        entry.insights.push_back(MuseumReadingInsight::fromInsightItem(item));
    // The entry is saved before the workspace is removed, so a failed save leaves the finished
    // work on disk for the next attempt.
    if (isolated) {
        auto saved = co_await m_dependencies.store.saveDerivedInsights(source.id, entry);
        if (!saved)
            co_return std::unexpected(saved.error());
        // A refused removal only shows in the gate's receipt.
        auto remove
            = [work, &files = m_dependencies.files] { (void)MuseumBackfillWorkspace::remove(work, files); };
        co_await runBlocking(std::move(remove));
        co_return entry;
    }
    co_await finishManaged(request, work);
    co_return entry;
}

// Runs once the session folder holds the result. The store's derived entry for the record is then
// surplus and is removed, the cached source is invalidated, and the announcement comes last so
// that observers reading the record again do not meet the old cache. The removal's result is
// ignored, so it cannot fail the extraction.
QCoro::Task<void> MuseumInsightBackfillService::finishManaged(
    const Request& request, const QString& directory)
{
    auto publish = [directory, publisher = request.archivePublisher, environment = m_dependencies.migration] {
        MuseumDerivedInsightMigration::publishArchive(directory, publisher, environment);
    };
    co_await runBlocking(std::move(publish));
    const MuseumStringSet ids { request.source.id };
    (void)co_await m_dependencies.store.removeDerivedInsights(ids);
    co_await m_dependencies.store.invalidateSourcesCache(ids);
    postSessionInsightsDidPersist(directory);
}

void MuseumInsightBackfillService::postSessionInsightsDidPersist(const QString& directory) const
{
    NotificationCenter* center = m_dependencies.notifications;
    if (!center)
        return;
    const QString path = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
    // Queued on the application object, so observers run later from its event loop and not inside
    // the extraction. The centre is captured as a plain pointer and must still exist when the call
    // is delivered.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [center, path] {
            center->post(
                kDidPersistSessionInsightsNotification, { { QStringLiteral("sessionDirectory"), path } });
        },
        Qt::QueuedConnection);
}

} // namespace velmora
