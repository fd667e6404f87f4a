// Opening a past session onto the workbench: the guard that decides whether
// an open may start, the preparation that reads the session directory on
// the worker pool, and the bind that makes it the bound session. A newer
// open or a cancellation replaces the open identity, and an older open then
// drops its result without touching the screen.

#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/concurrency/LifetimeGuard.h"
#include "VelmoraBase/concurrency/RunBlocking.h"
#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionScreenWriter.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velmora {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

// "manifest.json" as it is on disk, without any repair; none when it cannot
// be read or decoded.
std::optional<Manifest> readDiskManifest(const QString& directory)
{
    QFile file(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto decoded = Manifest::decode(file.readAll());
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

LongSessionStoredSessions::DiskManifestStamp stampOf(const Manifest& manifest)
{
    return { manifest.updatedAt, manifest.activeAnalysisRunID,
        manifest.insights ? std::optional<QDateTime>(manifest.insights->updatedAt) : std::nullopt };
}

} // namespace

bool LongSessionStoredSessions::isBackgroundWorkActive(const QString& directory) const
{
    return m_viewModel.isActiveSessionDirectory(directory)
        && (m_roads.hasFileTranscriptionTask() || m_viewModel.insightGenerationInFlight() || m_viewModel.isLiveActive());
}

bool LongSessionStoredSessions::canOpenHistoricalSession(const std::optional<HistoryItem>& item)
{
    if (m_roads.hasPendingContinuationSave()) {
        m_viewModel.setErrorMessage(LongSessionL10n::retryContinuationSaveFirst());
        return false;
    }
    const auto isSessionOnScreen
        = [this, &item] { return item && m_viewModel.isActiveSessionDirectory(item->directory); };
    if (!m_pendingLiveSegmentPersists.isEmpty() && !m_roads.hasLiveCaptureResources()) {
        m_roads.flushLiveSegmentPersists();
        if (!m_pendingLiveSegmentPersists.isEmpty()) {
            if (isSessionOnScreen())
                return true;
            m_viewModel.setErrorMessage(LongSessionL10n::liveSegmentsNotYetWritten());
            return false;
        }
    }
    if (!m_roads.hasLiveCaptureResources()) {
        const bool busy = item && isBackgroundWorkActive(item->directory);
        return busy || !m_viewModel.isLiveActive();
    }
    // Capture still runs: a screen that lost its live phase shows it again,
    // and only the recording session itself may be shown.
    if (!m_viewModel.isLiveActive()) {
        m_viewModel.setPhase(LongSessionPhase::recording);
        m_viewModel.requestHistoryList(false);
        m_viewModel.refreshStatusDetail(appLanguage());
    }
    return isSessionOnScreen();
}

bool LongSessionStoredSessions::beginHistoricalSessionOpen(
    const HistoryItem& item, bool cancelRunningInsights, bool navigate)
{
    if (!canOpenHistoricalSession(item))
        return false;
    cancelHistoricalSessionOpen();
    if (navigate)
        m_viewModel.requestNavigation(LongSessionViewModel::Destination::session);
    if (isBackgroundWorkActive(item.directory)) {
        // The session is already on screen and busy: it is only shown.
        m_viewModel.requestHistoryList(false);
        return false;
    }
    if (cancelRunningInsights)
        m_roads.cancelInsights();
    m_sessionGeneration = QUuid::createUuid();
    m_activePartialRequestID.reset();
    m_roads.cancelStructure();
    return true;
}

void LongSessionStoredSessions::openHistoricalSessionFromHistoryCard(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    if (!beginHistoricalSessionOpen(item, cancelRunningInsights))
        return;
    const QUuid openID = QUuid::createUuid();
    m_historicalSessionOpenID = openID;
    m_viewModel.requestHistoryList(false);
    m_viewModel.setOpeningHistoricalSession(true);
    auto work = [weak = QPointer(this), item, recoverPreviousAnalysis, openID](
                    CancellationToken token) -> QCoro::Task<> {
        if (weak)
            co_await weak->runHistoricalSessionOpen(item, recoverPreviousAnalysis, openID, token);
    };
    m_historicalSessionOpenTask = spawnTask(std::move(work));
}

void LongSessionStoredSessions::openHistoricalSession(
    const HistoryItem& item, bool cancelRunningInsights, bool recoverPreviousAnalysis)
{
    if (!beginHistoricalSessionOpen(item, cancelRunningInsights))
        return;
    bindHistoricalSession(
        prepareHistoricalSession(item, recoverPreviousAnalysis, m_storeEnvironment, m_postMeetingAnalysis),
        recoverPreviousAnalysis);
}

void LongSessionStoredSessions::cancelHistoricalSessionOpen()
{
    m_historicalSessionOpenID.reset();
    if (m_historicalSessionOpenTask)
        m_historicalSessionOpenTask->cancel();
    m_historicalSessionOpenTask.reset();
    m_viewModel.setOpeningHistoricalSession(false);
}

QCoro::Task<> LongSessionStoredSessions::runHistoricalSessionOpen(
    HistoryItem item, bool recoverPreviousAnalysis, QUuid openID, CancellationToken token)
{
    LifetimeGuard guard(this);
    const LongSessionTranscriptStore::Environment* environment = &m_storeEnvironment;
    auto prepare = [item = std::move(item), recoverPreviousAnalysis, environment, analysis = m_postMeetingAnalysis] {
        return prepareHistoricalSession(item, recoverPreviousAnalysis, *environment, analysis);
    };
    PreparedHistoricalSession prepared = co_await runBlocking(std::move(prepare));
    if (!guard.stillValid())
        co_return;
    // A newer open or a cancellation owns the screen now.
    if (m_historicalSessionOpenID != std::optional<QUuid>(openID))
        co_return;
    if (token.isCancelled())
        co_return;
    m_historicalSessionOpenID.reset();
    m_historicalSessionOpenTask.reset();
    m_viewModel.setOpeningHistoricalSession(false);
    bindHistoricalSession(prepared, recoverPreviousAnalysis);
}

LongSessionStoredSessions::PreparedHistoricalSession LongSessionStoredSessions::prepareHistoricalSession(
    const HistoryItem& item, bool recoverPreviousAnalysis, const LongSessionTranscriptStore::Environment& env,
    LongSessionPostMeetingAnalysis* analysis)
{
    // Every repair here is best effort: the open goes on with what is there.
    const LongSessionTranscriptStore store(item.directory, env);
    if (QFileInfo::exists(store.continuationJournalURL()))
        (void)store.recoverInterruptedContinuation();
    // A completed analysis run whose activation was interrupted is activated
    // now; the manifest read below sees its result.
    if (recoverPreviousAnalysis && analysis)
        (void)analysis->recoverPendingCompletedRun(item.directory);

    PreparedHistoricalSession prepared;
    if (const std::optional<Manifest> manifest = readDiskManifest(item.directory))
        prepared.diskManifestStamp = stampOf(*manifest);
    std::optional<HistoryItem> full = LongSessionTranscriptStore::historyItem(item.directory, true, false, env);
    // A session whose manifest cannot be read opens as its transcript alone.
    if (!full && item.manifestUnreadable)
        full = LongSessionTranscriptStore::unreadableHistoryItem(item.directory, true, env);
    // A list's row holds only what the list shows: a session without a
    // whole transcript opens as the store reads its row.
    if (!full && !item.manifestUnreadable)
        full = LongSessionTranscriptStore::historyItem(item.directory, false, false, env);
    prepared.item = full.value_or(item);
    prepared.hasSourceAudio = LongSessionTranscriptStore::findSourceAudioURL(prepared.item.directory).has_value();
    // A transcript the user edited keeps the lines the user wrote, here or
    // in the record with another program.
    prepared.rawPresentation = LongSessionRawPresentation(
        prepared.item.rawText, prepared.item.manifest.rawEditedAt.has_value() || prepared.item.rawFromRecord);
    return prepared;
}

void LongSessionStoredSessions::bindHistoricalSession(
    const PreparedHistoricalSession& prepared, bool recoverPreviousAnalysis)
{
    const LongSessionViewModel::ChangeBatch screenChange(m_viewModel);
    // The manifest may have changed since the preparation read it (an
    // analysis finished, insights were stored): then the row is read again.
    HistoryItem item = prepared.item;
    if (const std::optional<Manifest> current = readDiskManifest(item.directory)) {
        const bool unchanged = prepared.diskManifestStamp && *prepared.diskManifestStamp == stampOf(*current);
        if (!unchanged) {
            if (auto reread = LongSessionTranscriptStore::historyItem(item.directory, true, false, m_storeEnvironment)) {
                item = std::move(*reread);
            } else {
                HistoryItem rebuilt;
                rebuilt.id = current->sessionID;
                rebuilt.directory = item.directory;
                rebuilt.manifest = *current;
                rebuilt.rawText = prepared.item.rawText;
                rebuilt.cleanText = prepared.item.cleanText;
                QString previewSource;
                if (auto summary = HistoryItem::summaryPreview(*current))
                    previewSource = *summary;
                else if (!prepared.item.rawText.isEmpty())
                    previewSource = prepared.item.rawText;
                else
                    previewSource = current->previewText.value_or(QString());
                rebuilt.preview = VelmoraInlineMarkdown::listPreviewText(previewSource);
                item = std::move(rebuilt);
            }
        }
    }
    const Manifest& manifest = item.manifest;

    m_viewModel.setSelectedHistoryItem(item);
    m_viewModel.resetTranscript();
    m_viewModel.setManualNote(manifest.isManualNote.value_or(false));
    m_viewModel.setQueueDepth(0);
    m_viewModel.loadFormattedRaw(prepared.rawPresentation);
    if (item.cleanText) {
        m_viewModel.setStructuredText(TextTrimming::trimmedWhitespacesAndNewlines(*item.cleanText));
        m_viewModel.setStructurePhase(StructureUIPhase::completed);
    } else {
        m_viewModel.setStructuredText(QString());
        m_viewModel.setStructurePhase(StructureUIPhase::idle);
    }
    m_viewModel.setStructureStatusLabel(manifest.structureSourceStale == true
            ? LongSessionL10n::structureSourceStale()
            : manifest.structureStatus.value_or(QString()));
    m_viewModel.setElapsedSeconds(manifest.durationSeconds.value_or(0));
    m_roads.restoreHistoricalSessionInsights(item, recoverPreviousAnalysis);

    const AppLanguage lang = appLanguage();
    const LongSessionSessionOrigin origin
        = LongSessionTranscriptStore::inferredSessionOrigin(prepared.hasSourceAudio, manifest);
    m_viewModel.setSessionOrigin(origin);
    m_viewModel.setMode(origin == LongSessionSessionOrigin::file ? LongSessionMode::file : LongSessionMode::live);

    // Slices the rest of the file still needs count too.
    const double sourceDuration = manifest.sourceDurationSeconds.value_or(0);
    const qint64 segmentTotal
        = LongSessionFileResumePlanner::plannedSliceTotal(manifest.segments, sourceDuration);
    const LongSessionFileResumePlanner::Share share
        = LongSessionFileResumePlanner::completedShare(manifest.segments, sourceDuration);
    if (manifest.isTranscriptionComplete()) {
        m_viewModel.setPhase(LongSessionPhase::completed);
        m_viewModel.setRawEditingAllowed(true);
        m_viewModel.setResumableSessionDirectory(std::nullopt);
        m_viewModel.refreshSourceAudioAvailability();
        m_viewModel.setErrorMessage(std::nullopt);
        m_viewModel.setFileImportStatus(QString());
    } else {
        const bool failed = manifest.transcriptionStatus == QStringLiteral("failed");
        m_viewModel.setPhase(failed ? LongSessionPhase::failed : LongSessionPhase::incomplete);
        m_viewModel.setRawEditingAllowed(!TextTrimming::isBlank(item.rawText));
        m_viewModel.setResumableSessionDirectory(item.directory);
        m_viewModel.refreshSourceAudioAvailability();
        qint64 done = 0;
        if (!failed) {
            done = std::count_if(manifest.segments.begin(), manifest.segments.end(), [](const auto& segment) {
                return segment.status == LongSessionSegmentStatus::completed
                    || segment.status == LongSessionSegmentStatus::empty;
            });
            m_viewModel.setCompletedSegmentCount(int(done));
        }
        // A live recording that stopped short says nothing; a file import
        // says whether it can be resumed.
        std::optional<QString> message;
        if (origin != LongSessionSessionOrigin::live)
            message = prepared.hasSourceAudio ? LongSessionL10n::historicalImportResumable(lang)
                                              : LongSessionL10n::historicalImportSourceAudioMissing(lang);
        m_viewModel.setErrorMessage(message);
        m_viewModel.setFileImportStatus(origin == LongSessionSessionOrigin::file
                ? (failed ? LongSessionL10n::fileIncomplete(lang, 0, segmentTotal)
                          : LongSessionL10n::fileIncomplete(lang, share.done, share.total))
                : QString());
    }
    if (item.manifestUnreadable) {
        // Only the transcript is shown; nothing is written over the
        // damaged manifest, and every store write refuses the folder anyway.
        m_viewModel.setRawEditingAllowed(false);
        m_viewModel.setErrorMessage(LongSessionL10n::historySessionUnreadable(lang));
    }
    m_viewModel.requestHistoryList(false);
    m_transcriptStore.emplace(item.directory, m_storeEnvironment);
    m_viewModel.setActiveSessionDirectory(item.directory);
    m_viewModel.setSessionBound(true);
    m_viewModel.setSessionTitle(item.manifestUnreadable
            ? LongSessionL10n::historySessionUnreadable(lang)
            : manifest.resolvedDisplayTitle(lang, m_viewModel.selectedFileName()));
    // A cloud final-insight job still running on this session is shown again.
    m_roads.restoreCloudFinalInsightPresentation(item.directory);
    m_viewModel.refreshStatusDetail(appLanguage());
    m_viewModel.countHistoricalSessionOpened();
    TROVLOG_INFO(Trovlog::general(), "LongSession: opened history record chars=%lld",
        static_cast<long long>(item.manifest.rawCharacterCount));
    // What a crash cut off a live recording is recognised now.
    if (origin == LongSessionSessionOrigin::live && !item.manifestUnreadable)
        m_roads.recogniseInterruptedLiveSegmentsIfAny(*m_transcriptStore, manifest);
}

} // namespace velmora
