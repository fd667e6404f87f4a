// The clean-up of the transcript on screen: the start and its refusals, the
// run on its own task, the draft streamed into the view model, the result
// stored only while its run is still the current one, and the provenance
// recorder every model generation of a session needs.

#include "VelmoraTrovik/longsession/LongSessionCoordinatorImpl.h"

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/longsession/LongSessionUIUpdateCoalescer.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextMetrics.h"

#include <QDir>

#include <set>

namespace velmora {

namespace {

namespace Service = LongSessionStructureService;

constexpr int kStructureDraftIntervalMilliseconds = 80;
const QString kStructureOperation = QStringLiteral("整理");
const QString kProvenanceErrorDomain = QStringLiteral("Velmora.LongSession.GenerationProvenance");

std::optional<QString> cleanStoreDirectory(const std::optional<LongSessionTranscriptStore>& store)
{
    if (!store)
        return std::nullopt;
    return QDir::cleanPath(store->directory());
}

StructureMode chosenMode(const AppSettings& settings, const std::optional<StructureMode>& modeOverride)
{
    if (modeOverride)
        return *modeOverride;
    const StructureMode mode = StructureModeCatalog::mode(settings.structureModeId());
    if (mode.id == StructureModeCatalog::cleanTranscript().id)
        return StructureModeCatalog::longSessionCleanTranscript();
    return mode;
}

QString languageHint(const QString& rawText, const QString& recognitionLanguageRaw)
{
    if (const std::optional<LongSessionLanguage> detected = detectLongSessionLanguage(rawText))
        return toString(*detected);
    if (recognitionLanguageRaw == QLatin1String("zh") || recognitionLanguageRaw == QLatin1String("en"))
        return recognitionLanguageRaw;
    return QStringLiteral("mixed");
}

} // namespace

bool LongSessionCoordinatorImpl::isCurrentStructureRun(
    const QUuid& runID, const QUuid& sessionGeneration, const std::optional<QString>& storeDirectory) const
{
    if (runID != m_structureRunID || sessionGeneration != m_sessionGeneration)
        return false;
    const std::optional<QString> bound = cleanStoreDirectory(m_transcriptStore);
    const std::optional<QString> expected
        = storeDirectory ? std::optional<QString>(QDir::cleanPath(*storeDirectory)) : std::nullopt;
    return bound == expected;
}

bool LongSessionCoordinatorImpl::isCurrentStructureRun(const StructureRunIdentity& identity) const
{
    return isCurrentStructureRun(identity.runID, identity.sessionGeneration, identity.storeDirectory);
}

Result<LongSessionGenerationProvenance::Recorder>
LongSessionCoordinatorImpl::requiredGenerationProvenanceRecorder(
    const LongSessionTranscriptStore& store, const QString& operation) const
{
    const auto unavailable = [&operation]() -> Result<LongSessionGenerationProvenance::Recorder> {
        TROVLOG_ERROR(Trovlog::general, "LongSession: %{public}s provenance recorder unavailable", operation);
        const QString message = LongSessionL10n::provenanceRecorderUnavailable(operation);
        return std::unexpected(Error(kProvenanceErrorDomain, 1, LocalizedText { message, message, message }));
    };
    const Result<LongSessionTranscriptStore::Manifest> manifest = store.load();
    if (!manifest)
        return unavailable();
    Result<LongSessionGenerationProvenance::Recorder> recorder = m_hooks.generationProvenanceRecorderFactory
        ? m_hooks.generationProvenanceRecorderFactory(store)
        : store.makeGenerationProvenanceRecorder();
    if (!recorder || recorder->sessionID() != manifest->sessionID)
        return unavailable();
    return recorder;
}

void LongSessionCoordinatorImpl::startStructure(
    AppSettings& settings, bool isAutomatic, std::optional<StructureMode> modeOverride)
{
    const AppLanguage lang = settings.appLanguage();
    if (!m_viewModel.canStartStructure()) {
        if (!isAutomatic) {
            if (const std::optional<QString> reason = m_viewModel.structureBlockedReason(lang)) {
                m_viewModel.setStructureError(*reason);
                m_viewModel.setStructureStatusLabel(*reason);
            }
        }
        return;
    }
    const QString snapshot
        = LongSessionViewModel::transcriptCopyPayload(m_viewModel.rawText(), m_viewModel.partialText());
    const qint64 count = TextMetrics::nonBlankScalarCount(snapshot);
    const qint64 threshold = settings.structureSkipBelowChars();
    if (threshold > 0 && count <= threshold) {
        if (!isAutomatic) {
            m_viewModel.setStructurePhase(StructureUIPhase::failed);
            m_viewModel.setStructureError(LongSessionL10n::structureTooShort(count, threshold));
            m_viewModel.setStructureStatusLabel(LongSessionL10n::structureSkipped());
        }
        return;
    }

    auto cancelBox = std::make_shared<StructureCancelBox>();
    m_structureCancelBox = cancelBox;
    if (m_structureTask)
        m_structureTask->cancel();
    m_structureRunID = QUuid::createUuid();

    const auto failStart = [&](const QString& error) {
        m_viewModel.setStructuredText(QString());
        m_viewModel.setStructurePhase(StructureUIPhase::failed);
        m_viewModel.setStructureError(error);
        m_viewModel.setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
    };
    if (!m_transcriptStore) {
        failStart(LongSessionL10n::structureStoreMissing());
        return;
    }
    const StructureRunIdentity identity { m_structureRunID, m_sessionGeneration,
        cleanStoreDirectory(m_transcriptStore) };
    Result<LongSessionGenerationProvenance::Recorder> recorder
        = requiredGenerationProvenanceRecorder(*m_transcriptStore, kStructureOperation);
    if (!recorder) {
        failStart(recorder.error().message(lang));
        return;
    }

    m_viewModel.setStructureFromLiveSnapshot(m_viewModel.isLiveActive());
    m_viewModel.setStructurePhase(StructureUIPhase::running);
    m_viewModel.setStructureError(std::nullopt);
    m_viewModel.setStructuredText(QString());
    m_viewModel.setStructureProgressCurrent(0);
    m_viewModel.setStructureProgressTotal(0);
    m_viewModel.setStructureStatusLabel(LongSessionL10n::structureRunning());

    m_structureCommittedDraft.clear();
    m_structureStreamingText.clear();
    m_structureCommittedOrdinal = 0;
    m_structureStreamingOrdinal = 0;
    m_structureStreamCoalescer = std::make_unique<LongSessionUIUpdateCoalescer>(
        m_clock, kStructureDraftIntervalMilliseconds, [self = QPointer(this), identity](const QString& text) {
            if (self && self->isCurrentStructureRun(identity))
                self->m_viewModel.setStructuredText(text);
        });

    const StructureMode mode = chosenMode(settings, modeOverride);
    const QString hint = languageHint(m_viewModel.rawText(), m_viewModel.recognitionLanguageRaw());
    m_structureTask = spawnTask(
        [self = QPointer(this), &settings, isAutomatic, identity, snapshot, mode, hint, lang,
            recorder = std::move(*recorder), cancelBox](CancellationToken cancel) -> QCoro::Task<> {
            co_await runStructureTask(self, settings, isAutomatic, identity, snapshot, mode, hint, lang,
                recorder, cancelBox, cancel);
        });
}

QCoro::Task<> LongSessionCoordinatorImpl::runStructureTask(QPointer<LongSessionCoordinatorImpl> self,
    AppSettings& settings, bool isAutomatic, StructureRunIdentity identity, QString snapshot,
    StructureMode mode, std::optional<QString> languageHint, AppLanguage labelLanguage,
    LongSessionGenerationProvenance::Recorder recorder, std::shared_ptr<StructureCancelBox> cancelBox,
    CancellationToken cancel)
{
    if (!self)
        co_return;
    // The pipeline lives as long as the run that uses it.
    if (!self->m_operations.makeStructurePipeline)
        qFatal("LongSessionCoordinator: a clean-up run lacks makeStructurePipeline");
    const std::shared_ptr<StructurePipeline> pipeline = self->m_operations.makeStructurePipeline();

    Service::RunRequest request(settings, *pipeline, [&settings] { return settings.appLanguage(); });
    request.uiLanguage = settings.appLanguage();
    request.transcriptLanguageHint = languageHint;
    request.modeOverride = mode;
    request.isCancelled = [cancelBox, cancel] { return cancelBox->cancelled.load() || cancel.isCancelled(); };
    request.cancellation = cancel;
    request.onProgress = [self, identity](const Service::Progress& progress) {
        if (self)
            self->handleStructureProgress(identity, progress);
    };
    // Called from any thread: the handler itself runs on the main thread.
    request.onChunkDelta = [self, identity](int position, const QString& text) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, identity, position, text] {
                if (self)
                    self->handleStructureDelta(identity, position, text);
            },
            Qt::QueuedConnection);
    };
    request.provenanceRecorder = std::move(recorder);
    request.historyFolderName = self->m_operations.historyFolderName;
    request.analysisRuns = self->m_hooks.structureAnalysisRuns;
    request.storeEnvironment = &self->m_storeEnvironment;

    const std::expected<Service::Outcome, StructureError> outcome
        = co_await Service::run(std::move(snapshot), std::move(request));
    if (!self)
        co_return;
    const bool cancelled = cancelBox->cancelled.load() || cancel.isCancelled();
    if (!outcome) {
        if (!self->isCurrentStructureRun(identity))
            co_return;
        self->applyStructureError(Error(outcome.error()), isAutomatic, labelLanguage, mode,
            cancelled || outcome.error().kind == StructureError::Kind::cancelled);
        co_return;
    }
    if (!self->isCurrentStructureRun(identity))
        co_return;
    if (self->m_structureStreamCoalescer)
        self->m_structureStreamCoalescer->flush();
    if (cancelled) {
        self->m_viewModel.setStructurePhase(StructureUIPhase::cancelled);
        self->m_viewModel.setStructureStatusLabel(LongSessionL10n::structureCancelled());
        co_return;
    }
    self->applyStructureOutcome(*outcome, isAutomatic, labelLanguage, mode);
}

void LongSessionCoordinatorImpl::applyStructureOutcome(
    const Service::Outcome& outcome, bool isAutomatic, AppLanguage lang, const StructureMode& mode)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    const qsizetype failed = outcome.failedChunkIndices.size();
    const qsizetype ok = outcome.chunkCount - failed;
    const bool clean = outcome.modeId == StructureModeCatalog::longSessionCleanTranscript().id;
    const QString failedDetail = outcome.failedChunkReasons.empty()
        ? LongSessionL10n::structureFailedChunks(outcome.failedChunkIndices)
        : LongSessionL10n::structureFailedChunkReasons(outcome.failedChunkReasons);
    const LongSessionTranscriptStore& store = *m_transcriptStore;

    if (ok < 1) {
        m_viewModel.setStructuredText(QString());
        if (isAutomatic) {
            m_viewModel.setStructurePhase(StructureUIPhase::idle);
            m_viewModel.setStructureStatusLabel(QString());
            m_viewModel.setStructureError(std::nullopt);
        } else {
            m_viewModel.setStructurePhase(StructureUIPhase::failed);
            m_viewModel.setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
            if (clean && !outcome.failedChunkReasons.empty()) {
                std::set<QString> distinct;
                for (const auto& entry : outcome.failedChunkReasons)
                    distinct.insert(entry.second);
                const QStringList reasons(distinct.cbegin(), distinct.cend());
                m_viewModel.setStructureError(
                    reasons.join(QStringLiteral("；")) + LongSessionL10n::structureRetryWithLargerModel());
            } else if (!outcome.failedChunkIndices.isEmpty()) {
                m_viewModel.setStructureError(failedDetail);
            } else {
                m_viewModel.setStructureError(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
            }
        }
        (void)store.updateStructure(QString(), outcome.modeId, QStringLiteral("failed"));
    } else {
        m_viewModel.setStructuredText(outcome.structuredText);
        QString status;
        if (failed > 0) {
            m_viewModel.setStructurePhase(StructureUIPhase::partial);
            if (clean) {
                m_viewModel.setStructureStatusLabel(
                    LongSessionMessage::of<&LongSessionL10n::structureCleanPartial>(failed));
                m_viewModel.setStructureError(std::nullopt);
            } else {
                m_viewModel.setStructureStatusLabel(
                    LongSessionMessage::of<&LongSessionL10n::structurePartial>(ok, outcome.chunkCount));
                m_viewModel.setStructureError(failedDetail);
            }
            status = QStringLiteral("partial");
        } else {
            m_viewModel.setStructurePhase(StructureUIPhase::completed);
            m_viewModel.setStructureStatusLabel(
                LongSessionMessage::of<&LongSessionL10n::structureCompleted>(outcome.providerId));
            status = QStringLiteral("completed");
        }
        const Result<void> stored = store.updateStructure(outcome.structuredText, outcome.modeId, status);
        if (!stored) {
            applyStructureError(stored.error(), isAutomatic, lang, mode, false);
            return;
        }
    }
    (void)m_viewModel.requestHistoryCatalogLoad(m_viewModel.historyBaseDirectory());
}

void LongSessionCoordinatorImpl::applyStructureError(
    const Error& error, bool isAutomatic, AppLanguage lang, const StructureMode& mode, bool cancelled)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    if (cancelled) {
        m_viewModel.setStructurePhase(StructureUIPhase::cancelled);
        m_viewModel.setStructureStatusLabel(LongSessionL10n::structureCancelled());
        return;
    }
    m_viewModel.setStructuredText(QString());
    if (isAutomatic) {
        m_viewModel.setStructurePhase(StructureUIPhase::idle);
        m_viewModel.setStructureError(std::nullopt);
        m_viewModel.setStructureStatusLabel(QString());
        return;
    }
    m_viewModel.setStructurePhase(StructureUIPhase::failed);
    m_viewModel.setStructureError(
        error.as<StructureError>() ? error.message(lang) : LongSessionL10n::structureFailed(lang));
    m_viewModel.setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
    if (m_transcriptStore)
        (void)m_transcriptStore->updateStructure(QString(), mode.id, QStringLiteral("failed"));
}

void LongSessionCoordinatorImpl::handleStructureProgress(
    const StructureRunIdentity& identity, const Service::Progress& progress)
{
    if (!isCurrentStructureRun(identity))
        return;
    m_viewModel.setStructureProgressCurrent(progress.current);
    m_viewModel.setStructureProgressTotal(progress.total);
    m_structureCommittedOrdinal = progress.current;
    m_structureCommittedDraft = progress.committedDraft;
    m_structureStreamingOrdinal = 0;
    m_structureStreamingText.clear();
    if (m_structureStreamCoalescer) {
        m_structureStreamCoalescer->submit(progress.committedDraft);
        m_structureStreamCoalescer->flush();
    }
    m_viewModel.setStructureStatusLabel(
        LongSessionMessage::of<&LongSessionL10n::structureChunkProgressStatus>(
            progress.current, progress.total));
}

void LongSessionCoordinatorImpl::handleStructureDelta(
    const StructureRunIdentity& identity, int position, const QString& text)
{
    if (!isCurrentStructureRun(identity) || position <= m_structureCommittedOrdinal)
        return;
    if (position != m_structureStreamingOrdinal) {
        m_structureStreamingOrdinal = position;
        m_structureStreamingText.clear();
    }
    m_structureStreamingText = text;
    if (!m_structureStreamCoalescer)
        return;
    m_structureStreamCoalescer->submit(m_structureCommittedDraft.isEmpty()
            ? text
            : m_structureCommittedDraft + QStringLiteral("\n\n") + text);
}

void LongSessionCoordinatorImpl::updatePendingRecordFolder(const QString& name)
{
    if (!m_viewModel.isLiveActive() || !m_transcriptStore)
        return;
    const LongSessionTranscriptStore& store = *m_transcriptStore;
    const QString folder = m_operations.historyFolderName ? m_operations.historyFolderName(store.directory())
                                                          : LongSessionRecordArchive::untrackedFolderMarker();
    if (folder != LongSessionRecordArchive::untrackedFolderMarker())
        return;
    // Read as it stands on disk: a pending folder choice repairs nothing.
    const auto saved = [&]() -> bool {
        const auto bytes = PosixFile::readFile(store.manifestURL());
        if (!bytes)
            return false;
        auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
        if (!manifest)
            return false;
        manifest->recordFolderName = name;
        return store.writeManifest(*manifest).has_value();
    };
    if (!saved())
        TROVLOG_ERROR(Trovlog::general, "LongSession: unable to save pending record folder");
}

} // namespace velmora
