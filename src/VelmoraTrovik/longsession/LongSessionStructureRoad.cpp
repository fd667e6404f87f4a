// The clean-up of the transcript on screen: the start and its refusals, the
// run on its own task, the draft streamed into the view model and the result
// stored only while its run is still the current one, on the store's writer
// before the screen shows it.

#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/text/TextMetrics.h"

#include <QCoreApplication>

#include <QDir>


namespace velmora {

namespace {

namespace Service = LongSessionStructureService;

// The interval given to the coalescer that gathers streamed text before it reaches the view model;
// handleProgress() flushes past it.
constexpr int kStructureDraftIntervalMilliseconds = 80;
const QString kStructureOperation = QStringLiteral("整理");

// The directory in a form that can be compared: "/a/b/" and "/a/b" come out the same. No store
// gives no value, which differs from every directory.
std::optional<QString> cleanStoreDirectory(const std::optional<LongSessionTranscriptStore>& store)
{
    if (!store)
        return std::nullopt;
    return QDir::cleanPath(store->directory());
}

// An override is used exactly as given. From the settings, the general clean transcript mode is
// exchanged for its long-session form, while every other mode stays as chosen.
StructureMode chosenMode(const AppSettings& settings, const std::optional<StructureMode>& modeOverride)
{
    if (modeOverride)
        return *modeOverride;
    const StructureMode mode = StructureModeCatalog::mode(settings.structureModeId());
    if (mode.id == StructureModeCatalog::cleanTranscript().id)
        return StructureModeCatalog::longSessionCleanTranscript();
    return mode;
}

// The language found in the text comes before the recognition setting. Only "zh" and "en" are
// taken from the setting: with nothing detected, a setting of "ja" gives "mixed".
QString languageHint(const QString& rawText, const QString& recognitionLanguageRaw)
{
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(rawText))
        return toString(*detected);
    if (recognitionLanguageRaw == QLatin1String("zh") || recognitionLanguageRaw == QLatin1String("en"))
        return recognitionLanguageRaw;
    return QStringLiteral("mixed");
}

} // namespace

LongSessionStructureRoad::LongSessionStructureRoad(LongSessionSessionModel& sessionModel,
    LongSessionHistoryPaging& historyPaging, LongSessionStructureState& state, AppSettings& settings,
    Clock& clock, const LongSessionTranscriptStore::Environment& storeEnvironment,
    LongSessionStoreWriter& storeWriter, std::function<std::shared_ptr<StructurePipeline>()> makePipeline,
    LongSessionHistoryFolderName historyFolderName, const LongSessionBoundSessionView& session,
    const LongSessionGenerationProvenanceSource& provenance)
    : m_sessionModel(sessionModel)
    , m_historyPaging(historyPaging)
    , m_state(state)
    , m_settings(settings)
    , m_clock(clock)
    , m_storeEnvironment(storeEnvironment)
    , m_storeWriter(storeWriter)
    , m_makePipeline(std::move(makePipeline))
    , m_historyFolderName(std::move(historyFolderName))
    , m_session(session)
    , m_provenance(provenance)
{
}

// Defined here, where the coalescer's type is complete, as the unique_ptr that owns it needs that
// to delete it.
LongSessionStructureRoad::~LongSessionStructureRoad() = default;

// Whether a callback or result still belongs on screen. The run id changes with each new run and
// each cancel, the generation and the directory with the bound session. Everything that arrives
// late must pass this before it touches the state.
bool LongSessionStructureRoad::isCurrentRun(const RunIdentity& identity) const
{
    if (identity.runID != m_runID || identity.sessionGeneration != m_session.boundSessionGeneration())
        return false;
    const std::optional<QString> bound = cleanStoreDirectory(m_session.transcriptStore());
    const std::optional<QString> expected = identity.storeDirectory
        ? std::optional<QString>(QDir::cleanPath(*identity.storeDirectory))
        : std::nullopt;
    return bound == expected;
}

// The mode is given as an override, so the mode chosen in the settings has no say in an automatic
// run.
void LongSessionStructureRoad::startAutomaticCleanUp()
{
    start(m_settings, true, StructureModeCatalog::longSessionCleanTranscript());
}

// Runs the refusals in order, then starts the run on its own task. An automatic start that is
// blocked or too short ends silently, but a missing store or recorder is reported for both kinds.
// The settings are held by reference until the run ends, so they must outlive it.
void LongSessionStructureRoad::start(
    AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
{
    const AppLanguage lang = settings.appLanguage();
    if (!m_sessionModel.canStartStructure()) {
        if (!isAutomatic) {
            if (const std::optional<QString> reason = m_sessionModel.structureBlockedReason(lang)) {
                m_state.startRefused(*reason);
            }
        }
        return;
    }
    // The text is fixed here, with the partial text still being recognised. What is transcribed
    // later is not part of this run.
    const QString snapshot
        = LongSessionSessionModel::transcriptCopyPayload(m_sessionModel.rawText(), m_sessionModel.partialText());
    const qint64 count = TextMetrics::nonBlankScalarCount(snapshot);
    const qint64 threshold = settings.structureSkipBelowChars();
    // Blank characters do not count towards the length. With a threshold of 50, a transcript of 30
    // other characters is skipped and one of 51 runs; 0 or less turns the check off.
    if (threshold > 0 && count <= threshold) {
        if (!isAutomatic) {
            m_state.skippedAsTooShort(count, threshold);
        }
        return;
    }

    // Each run has a cancel box of its own, so a later cancel() cannot be mistaken for one of an
    // earlier run. The earlier run is stopped through its token, and the new id makes whatever it
    // still delivers stale.
    auto cancelBox = std::make_shared<CancelBox>();
    m_cancelBox = cancelBox;
    if (m_task)
        m_task->cancel();
    m_runID = QUuid::createUuid();

    const auto failStart = [&](const QString& error) { m_state.startFailed(error); };
    const std::optional<LongSessionTranscriptStore>& boundStore = m_session.transcriptStore();
    if (!boundStore) {
        failStart(LongSessionL10n::structureStoreMissing());
        return;
    }
    // Taken after the new run id is set and the store is known to exist, so the identity of a
    // started run always has a directory.
    const RunIdentity identity { m_runID, m_session.boundSessionGeneration(),
        cleanStoreDirectory(boundStore) };
    // A clean-up does not run without a provenance recorder: its error ends the start before the
    // state is told of a run.
    Result<LongSessionGenerationProvenance::Recorder> recorder
        = requiredGenerationProvenanceRecorder(m_provenance, *boundStore, kStructureOperation);
    if (!recorder) {
        failStart(recorder.error().message(lang));
        return;
    }

    m_state.runStarted(m_sessionModel.isLiveActive());

    // Ordinals restart at 0 because chunk positions count from 1: the first delta, at position 1,
    // has to be greater than the committed ordinal to be shown.
    m_committedDraft.clear();
    m_streamingText.clear();
    m_committedOrdinal = 0;
    m_streamingOrdinal = 0;
    // A new coalescer for each run, bound to its identity, so text held back from an earlier run
    // cannot appear in this one.
    m_streamCoalescer = std::make_unique<LongSessionUIUpdateCoalescer>(
        m_clock, kStructureDraftIntervalMilliseconds, [self = QPointer(this), identity](const QString& text) {
            if (self && self->isCurrentRun(identity))
                self->m_state.draftStreamed(text);
        });

    const StructureMode mode = chosenMode(settings, modeOverride);
    const QString hint = languageHint(m_sessionModel.rawText(), m_sessionModel.recognitionLanguageRaw());
    m_task = spawnTask(
        [self = QPointer(this), &settings, isAutomatic, identity, snapshot, mode, hint, lang,
            recorder = std::move(*recorder), cancelBox](CancellationToken cancel) -> QCoro::Task<> {
            co_await runTask(self, settings, isAutomatic, identity, snapshot, mode, hint, lang, recorder,
                cancelBox, cancel);
        });
}

// Asks the phase on the model and not the task handle, which stays set after a run has ended by
// itself.
bool LongSessionStructureRoad::isRunning() const
{
    return m_sessionModel.structurePhase() == StructureUIPhase::running;
}

// Stops the run from the caller's side at once. The new id comes before the task is cancelled, so
// deltas already queued and the result of the run are dropped, and the state is set here instead
// of by the run. With no run in progress, the state is not touched.
void LongSessionStructureRoad::cancel()
{
    if (m_cancelBox)
        m_cancelBox->cancelled = true;
    m_runID = QUuid::createUuid();
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    if (m_sessionModel.structurePhase() == StructureUIPhase::running) {
        m_state.runStopped();
    }
}

// The body of a run. It takes a guarded pointer to the road and no this, since the road can be
// destroyed during any wait; the pointer is checked after each one.
QCoro::Task<> LongSessionStructureRoad::runTask(QPointer<LongSessionStructureRoad> self,
    AppSettings& settings, bool isAutomatic, RunIdentity identity, QString snapshot, StructureMode mode,
    std::optional<QString> languageHint, AppLanguage labelLanguage,
    LongSessionGenerationProvenance::Recorder recorder, std::shared_ptr<CancelBox> cancelBox,
    CancellationToken cancel)
{
    if (!self)
        co_return;
    // The pipeline lives as long as the run that uses it.
    if (!self->m_makePipeline)
        qFatal("LongSessionStructureRoad: a clean-up run lacks makeStructurePipeline");
    const std::shared_ptr<StructurePipeline> pipeline = self->m_makePipeline();

    Service::RunRequest request(
        settings, *pipeline, settings.appLanguage(), [&settings] { return settings.appLanguage(); });
    request.transcriptLanguageHint = languageHint;
    request.modeOverride = mode;
    // Two signals stop a run: the box set by cancel(), which is atomic, and the task's token,
    // which a restart also cancels.
    request.isCancelled = [cancelBox, cancel] { return cancelBox->cancelled.load() || cancel.isCancelled(); };
    request.cancellation = cancel;
    request.onProgress = [self, identity](const Service::Progress& progress) {
        if (self)
            self->handleProgress(identity, progress);
    };
    // Called from any thread: the handler itself runs on the main thread.
    request.onChunkDelta = [self, identity](int position, const QString& text) {
        // A queued delta can reach the main thread after the progress report that committed its
        // chunk; handleDelta() drops it by its position.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, identity, position, text] {
                if (self)
                    self->handleDelta(identity, position, text);
            },
            Qt::QueuedConnection);
    };
    request.provenanceRecorder = std::move(recorder);
    request.historyFolderName = self->m_historyFolderName;
    request.interfaceLanguage = [&settings] { return settings.appLanguage(); };
    request.analysisRuns = self->m_provenance.analysisRuns();
    request.storeEnvironment = &self->m_storeEnvironment;

    const std::expected<Service::Outcome, StructureError> outcome
        = co_await Service::run(std::move(snapshot), std::move(request));
    if (!self)
        co_return;
    const bool cancelled = cancelBox->cancelled.load() || cancel.isCancelled();
    if (!outcome) {
        if (!self->isCurrentRun(identity))
            co_return;
        // A cancel that surfaces as an error takes the cancelled path as well, so no failure is
        // stored or shown for it.
        QCoro::Task<> failing = applyError(self, Error(outcome.error()), isAutomatic, labelLanguage, mode,
            cancelled || outcome.error().kind == StructureError::Kind::cancelled, identity, cancelBox, cancel);
        co_await std::move(failing);
        co_return;
    }
    if (!self->isCurrentRun(identity))
        co_return;
    // Text still held by the coalescer is shown now; otherwise it could arrive after the final
    // state and replace it.
    if (self->m_streamCoalescer)
        self->m_streamCoalescer->flush();
    // A run stopped through cancel() has already left above, since its id is stale. This covers a
    // cancel that left the run the current one.
    if (cancelled) {
        self->m_state.runCancelled();
        co_return;
    }
    QCoro::Task<> applying
        = applyOutcome(self, *outcome, isAutomatic, labelLanguage, mode, identity, cancelBox, cancel);
    co_await std::move(applying);
}

// Stores a result on the writer. The cancel is looked at on the writer, directly before the write,
// because the work may have waited there. A skipped write counts as success, so callers report no
// error for it; they must check for themselves that the run is still current.
QCoro::Task<Result<void>> LongSessionStructureRoad::storeStructure(LongSessionStoreWriter& writer,
    LongSessionTranscriptStore store, QString text, QString modeID, QString status,
    std::shared_ptr<CancelBox> cancelBox, CancellationToken cancel)
{
    auto write = [store = std::move(store), text = std::move(text), modeID = std::move(modeID),
                     status = std::move(status), cancelBox = std::move(cancelBox), cancel]() -> Result<void> {
        if (cancelBox->cancelled.load() || cancel.isCancelled())
            return {};
        return store.updateStructure(text, modeID, status);
    };
    co_return co_await writer.run(std::move(write));
}

// Stores the outcome, then shows it. The caller has just checked that self lives and that the run
// is current, so the bound store exists up to the first wait; after it both are checked again.
QCoro::Task<> LongSessionStructureRoad::applyOutcome(QPointer<LongSessionStructureRoad> self,
    Service::Outcome outcome, bool isAutomatic, AppLanguage lang, StructureMode mode, RunIdentity identity,
    std::shared_ptr<CancelBox> cancelBox, CancellationToken cancel)
{
    const qsizetype failed = outcome.failedChunkIndices.size();
    // Of 5 chunks, 2 failed leave 3 and store "partial"; 5 failed leave 0 and store "failed" with
    // an empty text; none failed stores "completed". An outcome without chunks also counts as
    // failed.
    const qsizetype ok = outcome.chunkCount - failed;
    const QString storedStatus = ok < 1 ? QStringLiteral("failed")
        : failed > 0                    ? QStringLiteral("partial")
                                        : QStringLiteral("completed");
    QCoro::Task<Result<void>> storing = storeStructure(self->m_storeWriter, *self->m_session.transcriptStore(),
        ok < 1 ? QString() : outcome.structuredText, outcome.modeId, storedStatus, cancelBox, cancel);
    const Result<void> stored = co_await std::move(storing);
    if (!self || !self->isCurrentRun(identity))
        co_return;
    // A usable text that could not be stored is treated as a failed run, so the screen never shows
    // a draft that the store lacks. When every chunk failed there is no text to lose, and the
    // outcome is shown even if its status could not be written.
    if (ok >= 1 && !stored) {
        QCoro::Task<> failing
            = applyError(self, stored.error(), isAutomatic, lang, mode, false, identity, cancelBox, cancel);
        co_await std::move(failing);
        co_return;
    }

    LongSessionSessionModel& screen = self->m_sessionModel;
    const LongSessionSessionModel::ChangeBatch screenChange(screen);
    self->m_state.outcomeStored(outcome, isAutomatic);
    (void)self->m_historyPaging.reloadAsked();
}

// Ends a run with an error or a cancel. Only a failure of a run the user asked for is stored, as
// "failed" with an empty text; a cancel or an automatic failure leaves the stored structure as it
// was. The result of that write is ignored: the error that ended the run is the one to show.
QCoro::Task<> LongSessionStructureRoad::applyError(QPointer<LongSessionStructureRoad> self, Error error,
    bool isAutomatic, AppLanguage lang, StructureMode mode, bool cancelled, RunIdentity identity,
    std::shared_ptr<CancelBox> cancelBox, CancellationToken cancel)
{
    if (!cancelled && !isAutomatic) {
        if (const std::optional<LongSessionTranscriptStore>& store = self->m_session.transcriptStore()) {
            QCoro::Task<Result<void>> storing = storeStructure(
                self->m_storeWriter, *store, QString(), mode.id, QStringLiteral("failed"), cancelBox, cancel);
            (void)co_await std::move(storing);
            if (!self || !self->isCurrentRun(identity))
                co_return;
        }
    }
    const LongSessionSessionModel::ChangeBatch screenChange(self->m_sessionModel);
    if (cancelled)
        self->m_state.runCancelled();
    else
        self->m_state.runFailed(error, isAutomatic, lang);
}

// A chunk is finished: its text becomes part of the committed draft and the streamed part starts
// empty. The submit is flushed at once, so the committed draft is on screen before its progress is
// shown.
void LongSessionStructureRoad::handleProgress(const RunIdentity& identity, const Service::Progress& progress)
{
    if (!isCurrentRun(identity))
        return;
    m_state.chunksDone(progress.current, progress.total);
    m_committedOrdinal = progress.current;
    m_committedDraft = progress.committedDraft;
    m_streamingOrdinal = 0;
    m_streamingText.clear();
    if (m_streamCoalescer) {
        m_streamCoalescer->submit(progress.committedDraft);
        m_streamCoalescer->flush();
    }
    m_state.chunkProgressShown(progress.current, progress.total);
}

void LongSessionStructureRoad::handleDelta(const RunIdentity& identity, int position, const QString& text)
{
    // After progress 2, late deltas for chunks 1 and 2 are dropped: their text is already in the
    // committed draft and would appear twice.
    if (!isCurrentRun(identity) || position <= m_committedOrdinal)
        return;
    if (position != m_streamingOrdinal) {
        m_streamingOrdinal = position;
        m_streamingText.clear();
    }
    // The delta carries the chunk's whole text so far, so it replaces the earlier one and is not
    // appended.
    m_streamingText = text;
    if (!m_streamCoalescer)
        return;
    // The draft shown is the committed text, a blank line and the chunk being written: "A"
    // committed and "B" streamed give "A", a blank line, "B". The first chunk has nothing before
    // it and gets no separator.
    m_streamCoalescer->submit(
        m_committedDraft.isEmpty() ? text : m_committedDraft + QStringLiteral("\n\n") + text);
}

} // namespace velmora
