// The bind that makes a prepared past session the bound session on the
// main thread, and the check before it that reads the row again when
// "manifest.json" changed since the preparation
// (LongSessionStoredSessionsPrepare.cpp) read it.

#include "VelmoraTrovik/longsession/LongSessionMessage.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionPreparedHistoricalSession.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/markdowntext/VelmoraInlineMarkdownDialect.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace velmora {

namespace {

using Manifest = LongSessionTranscriptStore::Manifest;

} // namespace

std::optional<LongSessionManifest> LongSessionStoredSessions::readDiskManifest(const QString& directory)
{
    QFile file(QDir(directory).filePath(LongSessionTranscriptStore::manifestFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto decoded = Manifest::decode(file.readAll());
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

LongSessionStoredSessions::DiskManifestStamp LongSessionStoredSessions::stampOf(const Manifest& manifest)
{
    return { manifest.updatedAt, manifest.activeAnalysisRunID,
        manifest.insights ? std::optional<QDateTime>(manifest.insights->updatedAt) : std::nullopt };
}

LongSessionStoredSessions::PreparedHistoricalSession LongSessionStoredSessions::refreshedFromDisk(
    PreparedHistoricalSession prepared, const LongSessionStoreEnvironment& env)
{
    // The manifest may have changed since the preparation read it (an
    // analysis finished, insights were stored): then the row is read again.
    HistoryItem& item = prepared.item;
    if (const std::optional<Manifest> current = readDiskManifest(item.directory)) {
        const bool unchanged = prepared.diskManifestStamp && *prepared.diskManifestStamp == stampOf(*current);
        if (!unchanged) {
            if (auto reread = LongSessionTranscriptStore::historyItem(item.directory, true, false, env)) {
                item = std::move(*reread);
                prepared.wholeTextUnread.reset();
                // What is shown is the row read now, never the text of the
                // first read (a list's head when that read failed).
                prepared.hasSourceAudio
                    = LongSessionTranscriptStore::findSourceAudioURL(item.directory).has_value();
                prepared.rawPresentation = LongSessionRawPresentation(
                    item.rawText, item.manifest.rawEditedAt.has_value() || item.rawFromRecord);
            } else {
                HistoryItem rebuilt;
                rebuilt.id = item.copiedFolder ? item.id : current->sessionID;
                rebuilt.copiedFolder = item.copiedFolder;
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
    return prepared;
}

void LongSessionStoredSessions::bindHistoricalSession(
    const PreparedHistoricalSession& prepared, bool recoverPreviousAnalysis)
{
    bindRefreshedHistoricalSession(refreshedFromDisk(prepared, m_storeEnvironment), recoverPreviousAnalysis);
}

void LongSessionStoredSessions::bindRefreshedHistoricalSession(
    const PreparedHistoricalSession& prepared, bool recoverPreviousAnalysis)
{
    const LongSessionSessionModel::ChangeBatch screenChange(m_sessionModel);
    const HistoryItem& item = prepared.item;
    const Manifest& manifest = item.manifest;

    m_historyPaging.recordBound(item);
    m_owners.sessionForgotten();
    m_transcript.manualNoteBound(manifest.isManualNote.value_or(false));
    m_transcript.segmentsWaiting(0);
    m_transcript.transcriptRead(prepared.rawPresentation);
    m_structure.recordBound(item);
    m_binding.elapsedMeasured(manifest.durationSeconds.value_or(0));
    Q_EMIT historicalSessionBinding(item, recoverPreviousAnalysis);

    const AppLanguage lang = appLanguage();
    const LongSessionSessionOrigin origin
        = LongSessionTranscriptStore::inferredSessionOrigin(prepared.hasSourceAudio, manifest);
    m_binding.storedSessionShown(origin);

    // Slices the rest of the file still needs count too.
    const double sourceDuration = manifest.sourceDurationSeconds.value_or(0);
    const qint64 segmentTotal
        = LongSessionFileResumePlanner::plannedSliceTotal(manifest.segments, sourceDuration);
    const LongSessionFileResumePlanner::Share share
        = LongSessionFileResumePlanner::completedShare(manifest.segments, sourceDuration);
    // The steps are taken from every phase. Were one refused, the session,
    // bound already, is still shown whole.
    if (manifest.isTranscriptionComplete()) {
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::storedSessionShownComplete)) {
            // Shown whole: see above.
        }
        m_transcript.editingAllowed(true);
        m_binding.resumableSessionFound(std::nullopt);
        m_binding.errorCleared();
        m_fileImport.recordShown(QString());
    } else {
        const bool failed = manifest.transcriptionStatus == QStringLiteral("failed");
        if (!m_sessionModel.advancePhase(failed ? LongSessionPhaseEvent::storedSessionShownFailed
                                                : LongSessionPhaseEvent::storedSessionShownIncomplete)) {
            // Shown whole: see above.
        }
        m_transcript.editingAllowed(!TextTrimming::isBlank(item.rawText));
        m_binding.resumableSessionFound(item.directory);
        qint64 done = 0;
        if (!failed) {
            done = std::count_if(manifest.segments.begin(), manifest.segments.end(), [](const auto& segment) {
                return segment.status == LongSessionSegmentStatus::completed
                    || segment.status == LongSessionSegmentStatus::empty;
            });
            m_transcript.segmentsDone(int(done));
        }
        // A live recording that stopped short says nothing; a file import
        // says whether it can be resumed.
        std::optional<QString> message;
        if (origin != LongSessionSessionOrigin::live)
            message = prepared.hasSourceAudio ? LongSessionL10n::historicalImportResumable(lang)
                                              : LongSessionL10n::historicalImportSourceAudioMissing(lang);
        m_binding.errorReported(message);
        m_fileImport.recordShown(origin == LongSessionSessionOrigin::file
                ? (failed ? LongSessionL10n::fileIncomplete(lang, 0, segmentTotal)
                          : LongSessionL10n::fileIncomplete(lang, share.done, share.total))
                : QString());
    }
    if (prepared.wholeTextUnread && !item.manifestUnreadable && !TextTrimming::isBlank(item.rawText)) {
        // What shows is the head a list reads of the transcript: an edit of
        // it would be saved over the whole file. A transcript with nothing
        // to show is not editable anyway and says nothing more.
        m_transcript.editingAllowed(false);
        m_binding.errorReported(
            LongSessionMessage::of<&LongSessionL10n::historyTranscriptHeadOnly>(*prepared.wholeTextUnread));
        TROVLOG_ERROR(Trovlog::general(),
            "LongSession: opened history record from its head domain=%{public}s code=%lld",
            prepared.wholeTextUnread->domain(), static_cast<long long>(prepared.wholeTextUnread->code()));
    }
    if (item.manifestUnreadable) {
        // Only the transcript is shown; nothing is written over the
        // damaged manifest, and every store write refuses the folder anyway.
        m_transcript.editingAllowed(false);
        m_binding.errorReported(LongSessionL10n::historySessionUnreadable(lang));
    } else if (item.copiedFolder) {
        // The copy's state names the original's record file: nothing of it
        // is written, so neither the copy nor the original's record changes.
        m_transcript.editingAllowed(false);
        m_binding.errorReported(LongSessionL10n::historyCopiedFolder(lang));
    }
    m_binding.askHistoryList(false);
    m_binding.sessionStoreChosen(LongSessionTranscriptStore(item.directory, m_storeEnvironment));
    m_binding.sessionShownBound(item.directory, std::nullopt);
    m_transcript.titleShown(item.manifestUnreadable
            ? LongSessionL10n::historySessionUnreadable(lang)
            : manifest.resolvedDisplayTitle(lang, m_sessionModel.selectedFileName()));
    // A cloud final-insight job still running on this session is shown again.
    Q_EMIT historicalSessionShown(item.directory);
    m_binding.statusChanged();
    m_binding.storedSessionOpened();
    TROVLOG_INFO(Trovlog::general(), "LongSession: opened history record chars=%lld",
        static_cast<long long>(item.manifest.rawCharacterCount));
    // What a crash cut off a live recording is recognised now.
    if (origin == LongSessionSessionOrigin::live && !item.manifestUnreadable && !item.copiedFolder)
        Q_EMIT liveSessionOpened(*m_binding.transcriptStore(), manifest);
}

} // namespace velmora
