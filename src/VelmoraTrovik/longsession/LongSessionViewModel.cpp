#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace velmora {

LongSessionViewModel::LongSessionViewModel(
    QString historyBaseDirectory, Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_longSessionSettings(m_environment.defaults)
    , m_historyBaseDirectory(std::move(historyBaseDirectory))
{
    // A value an older version stored is read as its language; it is written
    // back only when the user picks one (persistLanguage()).
    const QString stored = m_longSessionSettings.recognitionLanguageStorage();
    m_recognitionLanguageRaw = toString(migratingLongSessionLanguage(stored));
    m_liveInsightsEnabled = m_longSessionSettings.liveInsightsEnabled();
    refreshStatusDetail(interfaceLanguage());
    startHistoryBrowsing();
}

LongSessionViewModel::ChangeBatch::~ChangeBatch()
{
    if (--m_model.m_batchDepth == 0)
        m_model.fireChanges();
}

void LongSessionViewModel::markChanged(Group group)
{
    m_changed |= group;
    if (m_batchDepth == 0)
        fireChanges();
}

void LongSessionViewModel::fireChanges()
{
    // Taken before any signal fires: a view that writes in its slot starts
    // an announcement of its own.
    const Groups changed = std::exchange(m_changed, {});
    const LongSessionTranscriptChange transcript = std::exchange(m_transcriptChange, {});
    const LongSessionHistoryItemsChange historyItems = std::exchange(m_historyItemsChange, {});
    if (changed.testFlag(Group::status))
        Q_EMIT statusChanged();
    if (changed.testFlag(Group::transcript))
        Q_EMIT transcriptChanged(transcript);
    if (changed.testFlag(Group::structure))
        Q_EMIT structureChanged();
    if (changed.testFlag(Group::insights))
        Q_EMIT insightsChanged();
    if (changed.testFlag(Group::history)) {
        if (historyItems.changed())
            Q_EMIT historyItemsChanged(historyItems);
        Q_EMIT historyChanged();
    }
    if (changed.testFlag(Group::metrics))
        Q_EMIT metricsChanged();
    if (changed.testFlag(Group::fileProgress))
        Q_EMIT fileProgressChanged();
}

void LongSessionViewModel::setPhase(LongSessionPhase phase)
{
    m_phase = phase;
    ++m_insightDisplayVersion;
    // The insight panel shows by phase too.
    ChangeBatch batch(*this);
    markChanged(Group::status);
    markChanged(Group::insights);
    phaseChanged();
}

bool LongSessionViewModel::isLiveActive() const
{
    return m_phase == LongSessionPhase::recording || m_phase == LongSessionPhase::paused
        || m_phase == LongSessionPhase::draining;
}

bool LongSessionViewModel::isLiveCaptureActive() const
{
    return m_mode == LongSessionMode::live && isLiveActive();
}

bool LongSessionViewModel::hasPendingLiveTranscription() const
{
    return isLiveCaptureActive() && m_queueDepth > 0;
}

bool LongSessionViewModel::showsInlineLiveTranscriptionActivity() const
{
    return m_mode == LongSessionMode::live && m_phase == LongSessionPhase::recording && m_queueDepth > 0;
}

bool LongSessionViewModel::canDiscardCurrentSession() const
{
    // The history browser stands over the session: a discard there would
    // hit a session the user does not see.
    if (m_showingHistory)
        return false;
    if (isLiveActive() || m_activeSessionDirectory || m_selectedHistoryItem)
        return true;
    return m_sessionBound;
}

bool LongSessionViewModel::canResumeFileSession() const
{
    return (m_phase == LongSessionPhase::incomplete || m_phase == LongSessionPhase::failed)
        && m_resumableSessionDirectory && m_hasSourceAudioFile;
}

double LongSessionViewModel::fileProgressFraction() const
{
    if (m_fileProgressTotal < 1)
        return 0;
    return std::clamp(
        static_cast<double>(m_fileProgressDone) / static_cast<double>(m_fileProgressTotal), 0.0, 1.0);
}

void LongSessionViewModel::setActiveSessionDirectory(std::optional<QString> directory)
{
    assign(m_activeSessionDirectory, std::move(directory), Group::status);
}

bool LongSessionViewModel::isActiveSessionDirectory(const QString& directory) const
{
    return m_activeSessionDirectory
        && QDir::cleanPath(*m_activeSessionDirectory) == QDir::cleanPath(directory);
}

void LongSessionViewModel::showTranscript(const LongSessionRawPresentation& presentation)
{
    assignRawText(presentation.rawText);
    m_formattedRawText = presentation.formattedRawText;
    m_transcriptBlocks = presentation.transcriptBlocks;
    markChanged(Group::transcript);
}

void LongSessionViewModel::resetStructure()
{
    m_structuredText.clear();
    m_structurePhase = StructureUIPhase::idle;
    m_messages.structureStatusLabel = {};
    m_messages.structureError.reset();
    markChanged(Group::structure);
}

void LongSessionViewModel::refreshStatusDetail(AppLanguage)
{
    // Kept as a message: it follows the interface language when read.
    namespace L10n = LongSessionL10n;
    const std::optional<LongSessionMessage>& error = m_messages.errorMessage;
    LongSessionMessage detail;
    switch (m_phase) {
    case LongSessionPhase::idle:
        detail = LongSessionMessage::of<&L10n::statusIdle>();
        break;
    case LongSessionPhase::recording:
        detail = LongSessionMessage::of<&L10n::statusRecording>();
        break;
    case LongSessionPhase::paused:
        detail = LongSessionMessage::of<&L10n::statusPaused>();
        break;
    case LongSessionPhase::draining:
        detail = LongSessionMessage::of<&L10n::statusDraining>();
        break;
    case LongSessionPhase::completed:
        detail = LongSessionMessage::of<&L10n::statusSessionEnded>();
        break;
    case LongSessionPhase::incomplete: {
        const qint64 segments = m_completedSegmentCount;
        detail = error
            ? *error
            : LongSessionMessage::of<&L10n::fileIncomplete>(segments, std::max<qint64>(segments, 1));
        break;
    }
    case LongSessionPhase::failed:
        detail = error ? *error : LongSessionMessage::of<&L10n::statusSessionEnded>();
        break;
    case LongSessionPhase::cancelled:
        detail = error ? *error : LongSessionMessage::of<&L10n::fileTranscriptionCancelled>();
        break;
    }
    assign(m_messages.statusDetail, std::move(detail), Group::status);
}

void LongSessionViewModel::persistLanguage()
{
    m_longSessionSettings.setRecognitionLanguageStorage(m_recognitionLanguageRaw);
}

void LongSessionViewModel::setLiveInsightsEnabled(bool enabled)
{
    assign(m_liveInsightsEnabled, enabled, Group::insights);
    m_longSessionSettings.setLiveInsightsEnabled(enabled);
}

QString LongSessionViewModel::formatElapsed(double seconds)
{
    // Past the 64-bit range (infinity included) the conversion would be
    // undefined: such values are clamped first.
    constexpr double kLargest = 9.2e18;
    const double clamped = std::isnan(seconds) || seconds < 0 ? 0.0 : std::min(seconds, kLargest);
    const qint64 s = static_cast<qint64>(clamped);
    const qint64 minutes = s % 3600 / 60;
    const qint64 rest = s % 60;
    if (s < 3600)
        return QString::asprintf(
            "%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
        static_cast<long long>(minutes), static_cast<long long>(rest));
}

QString LongSessionViewModel::formattedCurrentRecordingElapsed() const
{
    return formatElapsed(std::max(0.0, m_elapsedSeconds - m_continuationBaseSeconds.value_or(0.0)));
}

QString LongSessionViewModel::formattedRecordingDuration(AppLanguage lang) const
{
    if (!m_continuationBaseSeconds)
        return formatElapsed(m_elapsedSeconds);
    return LongSessionL10n::currentRecordingDuration(lang, formattedCurrentRecordingElapsed())
        + QStringLiteral(" · ")
        + LongSessionL10n::totalRecordingDuration(lang, formatElapsed(m_elapsedSeconds));
}

// ---- Plain writes: each assigns its field and marks its group ----

void LongSessionViewModel::setOpeningHistoricalSession(bool opening)
{
    assign(m_isOpeningHistoricalSession, opening, Group::history);
}

void LongSessionViewModel::setErrorMessage(std::optional<LongSessionMessage> message)
{
    assign(m_messages.errorMessage, std::move(message), Group::status);
}

void LongSessionViewModel::setHistoryError(std::optional<LongSessionMessage> message)
{
    assign(m_messages.historyError, std::move(message), Group::history);
}

void LongSessionViewModel::setRecognitionLanguageRaw(QString raw)
{
    assign(m_recognitionLanguageRaw, std::move(raw), Group::status);
}

void LongSessionViewModel::setStructureStatusLabel(LongSessionMessage label)
{
    assign(m_messages.structureStatusLabel, std::move(label), Group::structure);
}

void LongSessionViewModel::setInsightOverview(std::optional<LongSessionOverviewState> overview)
{
    assign(m_insightOverview, std::move(overview), Group::insights);
}

void LongSessionViewModel::setResumableSessionDirectory(std::optional<QString> directory)
{
    ChangeBatch batch(*this);
    assign(m_resumableSessionDirectory, std::move(directory), Group::status);
    refreshSourceAudioAvailability();
}

void LongSessionViewModel::setRawEditError(std::optional<LongSessionMessage> error)
{
    assign(m_messages.rawEditError, std::move(error), Group::transcript);
}

void LongSessionViewModel::setStructureError(std::optional<LongSessionMessage> error)
{
    assign(m_messages.structureError, std::move(error), Group::structure);
}

void LongSessionViewModel::setContinuationBaseSeconds(std::optional<double> seconds)
{
    assign(m_continuationBaseSeconds, seconds, Group::status);
}

void LongSessionViewModel::setThroughputStatus(LongSessionMessage status)
{
    assign(m_messages.throughputStatus, std::move(status), Group::metrics);
}

void LongSessionViewModel::setRecognitionRetryStatus(std::optional<LongSessionMessage> status)
{
    assign(m_messages.recognitionRetryStatus, std::move(status), Group::metrics);
}

void LongSessionViewModel::setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose)
{
    assign(m_insightPromptPurpose, purpose, Group::insights);
}

void LongSessionViewModel::setInsightPromptPurposeSelectedByUser(bool selected)
{
    assign(m_insightPromptPurposeSelectedByUser, selected, Group::insights);
}

void LongSessionViewModel::setInsightError(std::optional<LongSessionMessage> error)
{
    assign(m_messages.insightError, std::move(error), Group::insights);
}

void LongSessionViewModel::setInsightFallbackNotice(std::optional<LongSessionMessage> notice)
{
    assign(m_messages.insightFallbackNotice, std::move(notice), Group::insights);
}

void LongSessionViewModel::setInsightItems(QList<LongSessionInsightItem> items)
{
    assignInsightList(m_insightItems, std::move(items), m_verifiedRollingCache);
}

void LongSessionViewModel::setInsightSummary(QString summary)
{
    if (m_insightSummary != summary)
        m_summaryDisplayCache.reset();
    assign(m_insightSummary, std::move(summary), Group::insights);
}

void LongSessionViewModel::setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress)
{
    assign(m_cloudRollingProgress, std::move(progress), Group::insights);
}

void LongSessionViewModel::setLastSegmentLatencySeconds(std::optional<double> seconds)
{
    assign(m_lastSegmentLatencySeconds, seconds, Group::metrics);
}

void LongSessionViewModel::setLatencyP95Seconds(std::optional<double> seconds)
{
    assign(m_latencyP95Seconds, seconds, Group::metrics);
}

void LongSessionViewModel::setInsightFinalNotesGenerated(bool generated)
{
    assignShown(m_insightFinalNotesGenerated, generated);
}

void LongSessionViewModel::setRecordArchiveRootUnavailable(bool unavailable)
{
    assign(m_recordArchiveRootUnavailable, unavailable, Group::history);
}

void LongSessionViewModel::setSelectedHistoryItem(std::optional<LongSessionTranscriptStore::HistoryItem> item)
{
    assign(m_selectedHistoryItem, std::move(item), Group::history);
}

void LongSessionViewModel::setPendingImportURL(std::optional<QString> path)
{
    assign(m_pendingImportURL, std::move(path), Group::fileProgress);
}

void LongSessionViewModel::setPendingImportDisplayName(std::optional<QString> name)
{
    assign(m_pendingImportDisplayName, std::move(name), Group::fileProgress);
}

void LongSessionViewModel::setSelectedFileName(std::optional<QString> name)
{
    assign(m_selectedFileName, std::move(name), Group::fileProgress);
}

void LongSessionViewModel::setFileImportStatus(LongSessionMessage status)
{
    assign(m_messages.fileImportStatus, std::move(status), Group::fileProgress);
}

void LongSessionViewModel::setFileProgressNotice(std::optional<LongSessionMessage> notice)
{
    assign(m_messages.fileProgressNotice, std::move(notice), Group::fileProgress);
}

void LongSessionViewModel::setStructureProgressCurrent(int current)
{
    assign(m_structureProgressCurrent, current, Group::structure);
}

void LongSessionViewModel::setStructureFromLiveSnapshot(bool fromLive)
{
    assign(m_structureFromLiveSnapshot, fromLive, Group::structure);
}

void LongSessionViewModel::setInsightFinalItems(QList<LongSessionInsightItem> items)
{
    assignInsightList(m_insightFinalItems, std::move(items), m_verifiedFinalCache);
}

void LongSessionViewModel::setInsightStreamingItems(QList<LongSessionInsightItem> items)
{
    assignInsightList(m_insightStreamingItems, std::move(items), m_verifiedStreamingCache);
}

void LongSessionViewModel::setInsightProgressCurrent(int current)
{
    assign(m_insightProgressCurrent, current, Group::insights);
}

void LongSessionViewModel::setInsightStageStatusText(std::optional<LongSessionMessage> text)
{
    assign(m_messages.insightStageStatusText, std::move(text), Group::insights);
}

void LongSessionViewModel::setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress)
{
    assign(m_folderInsightBatch, std::move(progress), Group::insights);
}

void LongSessionViewModel::setInsightFinalNotesUseNaturalSummary(bool natural)
{
    assign(m_insightFinalNotesUseNaturalSummary, natural, Group::insights);
}

} // namespace velmora
