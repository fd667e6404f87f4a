#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace velmora {

QString LongSessionSessionModel::storedRecognitionLanguage(const LongSessionSettings& settings)
{
    // A value an older version stored is read as its language; it is written
    // back only when the user picks one (persistLanguage()).
    return toString(migratingLongSessionLanguage(settings.recognitionLanguageStorage()));
}

AppLanguage LongSessionSessionModel::interfaceLanguage() const
{
    return m_state->environment.interfaceLanguage();
}

Calendar LongSessionSessionModel::calendar() const
{
    return Calendar(m_state->environment.clock, m_state->environment.timeZone, m_state->environment.calendarLocaleId);
}

const LongSessionSessionModel::Messages& LongSessionSessionModel::messages() const
{
    return m_state->messages;
}

std::optional<QString> LongSessionSessionModel::errorMessage() const
{
    return rendered(m_state->messages.errorMessage);
}

const std::optional<LongSessionMessage>& LongSessionSessionModel::errorMessageValue() const
{
    return m_state->messages.errorMessage;
}

std::optional<QString> LongSessionSessionModel::historyError() const
{
    return rendered(m_state->messages.historyError);
}

QString LongSessionSessionModel::statusDetail() const
{
    return m_state->messages.statusDetail.text(interfaceLanguage());
}

QString LongSessionSessionModel::structureStatusLabel() const
{
    return m_state->messages.structureStatusLabel.text(interfaceLanguage());
}

const std::optional<LongSessionOverviewState>& LongSessionSessionModel::insightOverview() const
{
    return m_state->insightOverview;
}

std::optional<QString> LongSessionSessionModel::rawEditError() const
{
    return rendered(m_state->messages.rawEditError);
}

std::optional<QString> LongSessionSessionModel::structureError() const
{
    return rendered(m_state->messages.structureError);
}

QString LongSessionSessionModel::throughputStatus() const
{
    return m_state->messages.throughputStatus.text(interfaceLanguage());
}

std::optional<QString> LongSessionSessionModel::recognitionRetryStatus() const
{
    return rendered(m_state->messages.recognitionRetryStatus);
}

std::optional<QString> LongSessionSessionModel::insightError() const
{
    return rendered(m_state->messages.insightError);
}

std::optional<QString> LongSessionSessionModel::insightFallbackNotice() const
{
    return rendered(m_state->messages.insightFallbackNotice);
}

const QList<LongSessionInsightItem>& LongSessionSessionModel::insightItems() const
{
    return m_state->insightItems;
}

const std::optional<LongSessionCloudRollingProgress>& LongSessionSessionModel::cloudRollingProgress() const
{
    return m_state->cloudRollingProgress;
}

std::optional<QString> LongSessionSessionModel::rendered(const std::optional<LongSessionMessage>& message) const
{
    return message ? std::optional<QString>(message->text(interfaceLanguage())) : std::nullopt;
}

QString LongSessionSessionModel::fileImportStatus() const
{
    return m_state->messages.fileImportStatus.text(interfaceLanguage());
}

std::optional<QString> LongSessionSessionModel::fileProgressNotice() const
{
    return rendered(m_state->messages.fileProgressNotice);
}

void LongSessionSessionModel::assignShown(bool& field, bool value, Property property)
{
    if (field == value)
        return;
    field = value;
    m_insights->bumpInsightDisplayVersion();
    markChanged(property);
}

void LongSessionSessionModel::setPhase(LongSessionPhase phase)
{
    m_phase = phase;
    m_insights->bumpInsightDisplayVersion();
    // The insight panel shows by phase too.
    ChangeBatch batch(*this);
    markChanged(Property::phase);
    markChanged(Group::insights);
    layOutEndedTranscript();
}

bool LongSessionSessionModel::isLiveActive() const
{
    return m_phase == LongSessionPhase::recording || m_phase == LongSessionPhase::paused
        || m_phase == LongSessionPhase::draining;
}

bool LongSessionSessionModel::isLiveCaptureActive() const
{
    return m_mode == LongSessionMode::live && isLiveActive();
}

bool LongSessionSessionModel::hasPendingLiveTranscription() const
{
    return isLiveCaptureActive() && m_queueDepth > 0;
}

bool LongSessionSessionModel::showsInlineLiveTranscriptionActivity() const
{
    return m_mode == LongSessionMode::live && m_phase == LongSessionPhase::recording && m_queueDepth > 0;
}

void LongSessionSessionModel::requestHistoryList(bool shown)
{
    m_changes.askHistoryList(shown);
    if (!m_changes.batching())
        fireChanges();
}

bool LongSessionSessionModel::canResumeFileSession() const
{
    return (m_phase == LongSessionPhase::incomplete || m_phase == LongSessionPhase::failed)
        && m_resumableSessionDirectory && m_hasSourceAudioFile;
}

double LongSessionSessionModel::fileProgressFraction() const
{
    if (m_fileProgressTotal < 1)
        return 0;
    return std::clamp(
        static_cast<double>(m_fileProgressDone) / static_cast<double>(m_fileProgressTotal), 0.0, 1.0);
}

void LongSessionSessionModel::setActiveSessionDirectory(std::optional<QString> directory)
{
    assign(m_activeSessionDirectory, std::move(directory), Property::activeSessionDirectory);
}

bool LongSessionSessionModel::isActiveSessionDirectory(const QString& directory) const
{
    return m_activeSessionDirectory
        && QDir::cleanPath(*m_activeSessionDirectory) == QDir::cleanPath(directory);
}

void LongSessionSessionModel::showTranscript(const LongSessionRawPresentation& presentation)
{
    assignRawText(presentation.rawText);
    m_formattedRawText = presentation.formattedRawText;
    m_transcriptBlocks = presentation.transcriptBlocks;
    m_appendedSinceInstall = false;
}

void LongSessionSessionModel::resetStructure()
{
    m_structuredText.clear();
    m_structurePhase = StructureUIPhase::idle;
    m_state->messages.structureStatusLabel = {};
    m_state->messages.structureError.reset();
    ChangeBatch batch(*this);
    markChanged(Property::structuredText);
    markChanged(Property::structurePhase);
    markChanged(Property::structureStatusLabel);
    markChanged(Property::structureError);
}

void LongSessionSessionModel::refreshStatusDetail(AppLanguage)
{
    // Kept as a message: it follows the interface language when read.
    namespace L10n = LongSessionL10n;
    const std::optional<LongSessionMessage>& error = m_state->messages.errorMessage;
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
    assign(m_state->messages.statusDetail, std::move(detail), Property::statusDetail);
}

void LongSessionSessionModel::persistLanguage()
{
    m_longSessionSettings->setRecognitionLanguageStorage(m_recognitionLanguageRaw);
}

void LongSessionSessionModel::setLiveInsightsEnabled(bool enabled)
{
    assign(m_liveInsightsEnabled, enabled, Property::liveInsightsEnabled);
    m_longSessionSettings->setLiveInsightsEnabled(enabled);
}

QString LongSessionSessionModel::formatElapsed(double seconds)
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

QString LongSessionSessionModel::formattedCurrentRecordingElapsed() const
{
    return formatElapsed(std::max(0.0, m_elapsedSeconds - m_continuationBaseSeconds.value_or(0.0)));
}

QString LongSessionSessionModel::formattedRecordingDuration(AppLanguage lang) const
{
    if (!m_continuationBaseSeconds)
        return formatElapsed(m_elapsedSeconds);
    return LongSessionL10n::currentRecordingDuration(lang, formattedCurrentRecordingElapsed())
        + QStringLiteral(" · ")
        + LongSessionL10n::totalRecordingDuration(lang, formatElapsed(m_elapsedSeconds));
}

// ---- Plain writes: each assigns its field and marks its group ----

void LongSessionSessionModel::setOpeningHistoricalSession(bool opening)
{
    assign(m_isOpeningHistoricalSession, opening, Property::openingHistoricalSession);
}

void LongSessionSessionModel::setErrorMessage(std::optional<LongSessionMessage> message)
{
    assign(m_state->messages.errorMessage, std::move(message), Property::errorMessage);
}

void LongSessionSessionModel::setHistoryError(std::optional<LongSessionMessage> message)
{
    assign(m_state->messages.historyError, std::move(message), Property::historyError);
}

void LongSessionSessionModel::setRecognitionLanguageRaw(QString raw)
{
    assign(m_recognitionLanguageRaw, std::move(raw), Property::recognitionLanguageRaw);
}

void LongSessionSessionModel::setStructureStatusLabel(LongSessionMessage label)
{
    assign(m_state->messages.structureStatusLabel, std::move(label), Property::structureStatusLabel);
}

void LongSessionSessionModel::setInsightOverview(std::optional<LongSessionOverviewState> overview)
{
    assign(m_state->insightOverview, std::move(overview), Property::insightOverview);
}

void LongSessionSessionModel::setResumableSessionDirectory(std::optional<QString> directory)
{
    ChangeBatch batch(*this);
    assign(m_resumableSessionDirectory, std::move(directory), Property::resumableSessionDirectory);
    refreshSourceAudioAvailability();
}

void LongSessionSessionModel::setRawEditError(std::optional<LongSessionMessage> error)
{
    assign(m_state->messages.rawEditError, std::move(error), Property::rawEditError);
}

void LongSessionSessionModel::setStructureError(std::optional<LongSessionMessage> error)
{
    assign(m_state->messages.structureError, std::move(error), Property::structureError);
}

void LongSessionSessionModel::setContinuationBaseSeconds(std::optional<double> seconds)
{
    assign(m_continuationBaseSeconds, seconds, Property::continuationBaseSeconds);
}

void LongSessionSessionModel::setThroughputStatus(LongSessionMessage status)
{
    assign(m_state->messages.throughputStatus, std::move(status), Property::throughputStatus);
}

void LongSessionSessionModel::setRecognitionRetryStatus(std::optional<LongSessionMessage> status)
{
    assign(m_state->messages.recognitionRetryStatus, std::move(status), Property::recognitionRetryStatus);
}

void LongSessionSessionModel::setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose)
{
    assign(m_insightPromptPurpose, purpose, Property::insightPromptPurpose);
}

void LongSessionSessionModel::setInsightPromptPurposeSelectedByUser(bool selected)
{
    assign(m_insightPromptPurposeSelectedByUser, selected, Property::insightPromptPurposeSelectedByUser);
}

void LongSessionSessionModel::setInsightError(std::optional<LongSessionMessage> error)
{
    assign(m_state->messages.insightError, std::move(error), Property::insightError);
}

void LongSessionSessionModel::setInsightFallbackNotice(std::optional<LongSessionMessage> notice)
{
    assign(m_state->messages.insightFallbackNotice, std::move(notice), Property::insightFallbackNotice);
}

void LongSessionSessionModel::setInsightItems(QList<LongSessionInsightItem> items)
{
    if (m_state->insightItems == items)
        return;
    m_state->insightItems = std::move(items);
    m_insights->rollingItemsAssigned();
    markChanged(Property::insightItems);
}

void LongSessionSessionModel::setInsightSummary(QString summary)
{
    if (m_insightSummary != summary)
        m_insights->summaryAssigned();
    assign(m_insightSummary, std::move(summary), Property::insightSummary);
}

void LongSessionSessionModel::setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress)
{
    assign(m_state->cloudRollingProgress, std::move(progress), Property::cloudRollingProgress);
}

void LongSessionSessionModel::setLastSegmentLatencySeconds(std::optional<double> seconds)
{
    assign(m_lastSegmentLatencySeconds, seconds, Property::lastSegmentLatencySeconds);
}

void LongSessionSessionModel::setLatencyP95Seconds(std::optional<double> seconds)
{
    assign(m_latencyP95Seconds, seconds, Property::latencyP95Seconds);
}

void LongSessionSessionModel::setRecordArchiveRootUnavailable(bool unavailable)
{
    assign(m_recordArchiveRootUnavailable, unavailable, Property::recordArchiveRootUnavailable);
}

void LongSessionSessionModel::setPendingImportURL(std::optional<QString> path)
{
    assign(m_pendingImportURL, std::move(path), Property::pendingImportURL);
}

void LongSessionSessionModel::setPendingImportDisplayName(std::optional<QString> name)
{
    assign(m_pendingImportDisplayName, std::move(name), Property::pendingImportDisplayName);
}

void LongSessionSessionModel::setSelectedFileName(std::optional<QString> name)
{
    assign(m_selectedFileName, std::move(name), Property::selectedFileName);
}

void LongSessionSessionModel::setFileImportStatus(LongSessionMessage status)
{
    assign(m_state->messages.fileImportStatus, std::move(status), Property::fileImportStatus);
}

void LongSessionSessionModel::setFileProgressNotice(std::optional<LongSessionMessage> notice)
{
    assign(m_state->messages.fileProgressNotice, std::move(notice), Property::fileProgressNotice);
}

void LongSessionSessionModel::setStructureProgressCurrent(int current)
{
    assign(m_structureProgressCurrent, current, Property::structureProgressCurrent);
}

void LongSessionSessionModel::setStructureFromLiveSnapshot(bool fromLive)
{
    assign(m_structureFromLiveSnapshot, fromLive, Property::structureFromLiveSnapshot);
}

} // namespace velmora
