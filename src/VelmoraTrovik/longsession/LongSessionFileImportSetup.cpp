// The set-up of a new file import: a fresh session, a private copy of the
// audio, its length, the slices and the session's own copy of the source,
// before the slice queue and the finalisation take over.

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRecognitionConfiguration.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionDisplayTitleSource.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace velmora {

namespace {

constexpr int kPartialTextIntervalMilliseconds = 250;

// The file's name without its last extension; the whole name when nothing
// is left.
QString titleFromFileName(const QString& fileName)
{
    // The last dot decides and must not come first: "talk.final.mp3" has it at 10 and becomes
    // "talk.final". ".mp3" (dot at 0) and "notes" (no dot, -1) fail the test, so the whole name is
    // returned.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString base = dot > 0 ? fileName.left(dot) : QString();
    return base.isEmpty() ? fileName : base;
}
} // namespace

// Takes an import from the user's choice to its finalisation in a fixed order: refuse early,
// switch the session state, bind the store, write the record, set up the glossary, prepare the
// audio on a worker, then run the queue. Up to the store binding an exit has no directory to deal
// with; after it, each failure goes through recordCreationFailed, finishCancelledFilePreparation
// or failFilePreparation. The url is taken by value because the coroutine outlives the call that
// started it.
QCoro::Task<> LongSessionFileImport::transcribeFile(QString url)
{
    const AppLanguage lang = appLanguage();
    if (m_sessionModel.isLiveActive() || m_binding.continuation())
        co_return;
    // Turns null when this object is destroyed while the coroutine is suspended, so it has to be
    // tested after a co_await before a member is used again.
    QPointer<LongSessionFileImport> self(this);
    m_binding.askNavigation(LongSessionSessionBinding::Destination::session);

    const LongSessionRecognitionConfiguration configuration = m_engine->configuration();
    // Mode, phase and store are still those of the session before, so ending here leaves nothing
    // to undo.
    if (!configuration.isReady) {
        requestEngineSelection();
        co_return;
    }
    m_engines.adoptRecognitionConfiguration(configuration);
    // The flag is sticky: once a cancel is noted it stays set. Without this reset, the cancel of
    // an earlier run would end the new one at its first check.
    m_fileTranscriptionCancelRequested = false;
    const CancellationToken token = currentFileTranscriptionToken();

    const QString fileName = QFileInfo(url).fileName();
    m_binding.modeSwitched(LongSessionMode::file);
    m_state.transcriptionStarting(fileName);
    m_binding.errorCleared();
    m_binding.resumableSessionFound(std::nullopt);

    Q_EMIT fileSessionStarting();
    m_insights.cancelInsights();
    // Kept to be compared after the glossary step: a different value then means another session
    // has taken the screen over.
    const QUuid generation = m_binding.earlierWorkSuperseded();
    m_engines.forgetPartialRequest();
    m_owners.sessionForgotten();
    m_binding.revisionStartedOver();
    // A live phase on screen refuses the run: nothing of it is made on disk
    // or starts under it, and the import's state no longer says it prepares.
    if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileTranscriptionBegan)) {
        m_state.sessionCleared();
        co_return;
    }
    m_binding.askHistoryList(false);
    // The callback can be called long after this line, so it goes through the guarded pointer and
    // not through `this`.
    m_engines.beginPartialText(kPartialTextIntervalMilliseconds, [self](const QString& text) {
        if (self)
            self->m_transcript.previewHeard(text);
    });

    // The store is bound before anything exists on disk.
    const LongSessionTranscriptStore store(
        QDir(m_sessionModel.historyBaseDirectory()).filePath(UuidText::format(QUuid::createUuid())),
        m_storeEnvironment);
    m_binding.sessionStoreChosen(store);
    const QDateTime started = m_clock.wallNow();
    // Read once and used twice, for the record and for the prompt purpose, so both speak of the
    // same folder even if the setting changes during the waits between them.
    const std::optional<QString> folderName = configuredRecordFolderName();

    // Used when the record can't be created and when it can't be marked or titled. The store was
    // bound before its directory existed, so the undo has to release the binding as well as remove
    // the directory.
    const auto recordCreationFailed = [this, lang, store] {
        (void)removeNewFileSessionDirectory(store.directory());
        m_binding.sessionLetGo();
        m_transcript.titleShown(QString());
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileRecordNotWritten)) {
            // The import ends here either way: its error line says why.
        }
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
    };
    // Emptied before the record is made, so a failed creation or claim can't leave the member
    // pointing at the folder of an earlier import.
    m_newlyCreatedFileCleanup.reset();
    if (!createImportRecord(store, started, folderName)) {
        recordCreationFailed();
        co_return;
    }
    // A folder that ends up keeping nothing goes again through this claim;
    // without it the folder stays.
    if (auto claim = ExecuteSafetyGate::claimWorkDirectory(store.directory(),
            ExecuteSafetyGate::WorkDirectoryPurpose::emptyImport,
            QFileInfo(QDir::cleanPath(store.directory())).path(), m_storeEnvironment.files))
        m_newlyCreatedFileCleanup = *claim;

    // Three answers: no value means the manifest could not be loaded, and the import goes on
    // without this glossary; true goes on with it; false ends the set-up here.
    if (const std::optional<bool> configured = co_await prepareImportGlossary(store)) {
        if (!self)
            co_return;
        if (!*configured) {
            // A cancel ends the session as cancelled, so the screen does not
            // stay draining; a session that took over keeps the screen.
            const bool stillOurs = m_binding.boundSessionGeneration() == generation
                && m_binding.transcriptStore()
                && QDir::cleanPath(m_binding.transcriptStore()->directory()) == QDir::cleanPath(store.directory());
            if (stillOurs)
                finishCancelledFilePreparation(store);
            co_return;
        }
    }

    const QString title = titleFromFileName(fileName);
    // First of two markings: without a length, the manifest's duration fields stay untouched. The
    // title is written only if the marking succeeded, and either failure undoes the whole record.
    if (!markImportRunning(store, std::nullopt)
        || !store.updateDisplayTitle(title, LongSessionDisplayTitleSource::user)) {
        recordCreationFailed();
        co_return;
    }
    m_binding.sessionShownBound(store.directory(), LongSessionSessionOrigin::file);
    m_transcript.titleShown(title);
    // The header shows the file's length once it is known, never the
    // duration of the session shown before.
    m_binding.elapsedMeasured(0);

    // With no folder configured, the profile is looked up under an empty name. A profile without a
    // default purpose leaves the insights' purpose as it is.
    const std::optional<LongSessionPromptPurpose> defaultPromptPurpose
        = folderDefaultPromptPurpose(folderName.value_or(QString()));
    if (defaultPromptPurpose)
        m_insightsState.purposeAssigned(*defaultPromptPurpose);
    prepareNewImportInsights();
    // Only the length of the title is logged, since the title comes from the user's file name.
    TROVLOG_INFO(Trovlog::general(), "LongSession: file title default origin=file titleLen=%ld",
        qint64(TextMetrics::graphemeCount(title)));

    // One turn of the event loop, so the new session shows before the
    // heavy work starts.
    {
        QTimer turn;
        turn.setSingleShot(true);
        turn.start(0);
        co_await qCoro(turn).waitForTimeout();
    }
    if (!self)
        co_return;

    const std::expected<QString, FileError> workFolder = importWorkFolder();
    // Starts out as a failure, so a missing work folder takes the same path below as a preparation
    // that went wrong.
    Result<Preparation::PreparedFileImport> prepared
        = std::unexpected(Error(Preparation::ImportAudioError {}));
    if (workFolder) {
        auto prepare = [url, store, folder = *workFolder, files = &m_files, token] {
            return Preparation::prepareFileImport(url, store, folder, *files, token);
        };
        prepared = co_await runBlocking(std::move(prepare));
        if (!self)
            co_return;
    }
    if (!prepared) {
        // Cancellation is asked first, so a cancelled run isn't reported as an unreadable file. A
        // shortage of disk space comes next because it has its own message with both byte counts;
        // everything else counts as a read failure.
        if (prepared.error().isCancelled()) {
            finishCancelledFilePreparation(store);
        } else if (const auto shortfall = Preparation::importDiskShortfall(
                       prepared.error(), url, QFileInfo(QDir::cleanPath(store.directory())).path())) {
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: file preparation failed: disk full need=%ld available=%ld error=%{public}s",
                shortfall->neededBytes, shortfall->availableBytes, prepared.error().message(AppLanguage::en));
            failFilePreparation(store,
                LongSessionL10n::errImportDiskFull(lang, shortfall->neededBytes, shortfall->availableBytes),
                std::nullopt);
        } else {
            failFilePreparation(store, LongSessionL10n::errReadAudioFile(lang), std::nullopt);
        }
        co_return;
    }
    // A cancel can arrive when the preparation has already succeeded, so its result alone doesn't
    // show it. Flag and token are both asked, as cancelFileTranscription sets the one and cancels
    // the task.
    if (m_fileTranscriptionCancelRequested || token.isCancelled()) {
        finishCancelledFilePreparation(store);
        co_return;
    }

    const double duration = prepared->duration;
    // A length of zero or less counts as unknown: the screen shows 0 and the manifest's durations
    // stay unset. A length of 93.5 is shown and written to both duration fields.
    const std::optional<double> knownDuration = duration > 0 ? std::optional(duration) : std::nullopt;
    m_binding.elapsedMeasured(knownDuration.value_or(0));
    if (const auto running = markImportRunning(store, knownDuration); !running) {
        const auto shortfall = Preparation::importDiskShortfall(
            running.error(), url, QFileInfo(QDir::cleanPath(store.directory())).path());
        if (shortfall)
            TROVLOG_ERROR(Trovlog::session(),
                "LongSession: file preparation failed: disk full need=%ld available=%ld",
                shortfall->neededBytes, shortfall->availableBytes);
        failFilePreparation(store,
            shortfall
                ? LongSessionL10n::errImportDiskFull(lang, shortfall->neededBytes, shortfall->availableBytes)
                : LongSessionL10n::errCreateRecord(lang, QString()),
            knownDuration);
        co_return;
    }

    // Never below 1, so an empty slice list still gives the progress a total to count against: 12
    // slices plan 12, none plan 1.
    const int plannedTotal = std::max<int>(1, int(prepared->initialSlices.size()));
    co_await runFileSliceQueue(store, prepared->localURL, prepared->initialSlices, started, 0, plannedTotal);
    if (!self)
        co_return;
    // The queue returns no result, so this is reached whether it ran dry, was cancelled or stopped
    // at a failed write. The raw length is passed on, not the optional one.
    co_await finalizeFileTranscription(store, prepared->localURL, duration);
}

} // namespace velmora
