#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionViewModelState.h"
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

QString LongSessionViewModel::storedRecognitionLanguage(const LongSessionSettings& settings)
{
    // A value an older version stored is read as its language; it is written
    // back only when the user picks one (persistLanguage()).
    return toString(migratingLongSessionLanguage(settings.recognitionLanguageStorage()));
}

AppLanguage LongSessionViewModel::interfaceLanguage() const
{
    return m_state->environment.interfaceLanguage();
}

Calendar LongSessionViewModel::calendar() const
{
    return Calendar(m_state->environment.clock, m_state->environment.timeZone, m_state->environment.calendarLocaleId);
}

const LongSessionViewModel::Messages& LongSessionViewModel::messages() const
{
    return m_state->messages;
}

std::optional<QString> LongSessionViewModel::errorMessage() const
{
    return rendered(m_state->messages.errorMessage);
}

const std::optional<LongSessionMessage>& LongSessionViewModel::errorMessageValue() const
{
    return m_state->messages.errorMessage;
}

std::optional<QString> LongSessionViewModel::historyError() const
{
    return rendered(m_state->messages.historyError);
}

QString LongSessionViewModel::statusDetail() const
{
    return m_state->messages.statusDetail.text(interfaceLanguage());
}

QString LongSessionViewModel::structureStatusLabel() const
{
    return m_state->messages.structureStatusLabel.text(interfaceLanguage());
}

const std::optional<LongSessionOverviewState>& LongSessionViewModel::insightOverview() const
{
    return m_state->insightOverview;
}

std::optional<QString> LongSessionViewModel::rawEditError() const
{
    return rendered(m_state->messages.rawEditError);
}

std::optional<QString> LongSessionViewModel::structureError() const
{
    return rendered(m_state->messages.structureError);
}

QString LongSessionViewModel::throughputStatus() const
{
    return m_state->messages.throughputStatus.text(interfaceLanguage());
}

std::optional<QString> LongSessionViewModel::recognitionRetryStatus() const
{
    return rendered(m_state->messages.recognitionRetryStatus);
}

std::optional<QString> LongSessionViewModel::insightError() const
{
    return rendered(m_state->messages.insightError);
}

std::optional<QString> LongSessionViewModel::insightFallbackNotice() const
{
    return rendered(m_state->messages.insightFallbackNotice);
}

const QList<LongSessionInsightItem>& LongSessionViewModel::insightItems() const
{
    return m_state->insightItems;
}

const std::optional<LongSessionCloudRollingProgress>& LongSessionViewModel::cloudRollingProgress() const
{
    return m_state->cloudRollingProgress;
}

std::optional<QString> LongSessionViewModel::rendered(const std::optional<LongSessionMessage>& message) const
{
    return message ? std::optional<QString>(message->text(interfaceLanguage())) : std::nullopt;
}

QString LongSessionViewModel::fileImportStatus() const
{
    return m_state->messages.fileImportStatus.text(interfaceLanguage());
}

std::optional<QString> LongSessionViewModel::fileProgressNotice() const
{
    return rendered(m_state->messages.fileProgressNotice);
}

void LongSessionViewModel::assignShown(bool& field, bool value, Property property)
{
    if (field == value)
        return;
    field = value;
    m_insights->bumpInsightDisplayVersion();
    markChanged(property);
}

void LongSessionViewModel::setPhase(LongSessionPhase phase)
{
    m_phase = phase;
    m_insights->bumpInsightDisplayVersion();
    // The insight panel shows by phase too.
    ChangeBatch batch(*this);
    markChanged(Property::phase);
    markChanged(Group::insights);
    layOutEndedTranscript();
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

void LongSessionViewModel::requestHistoryList(bool shown)
{
    m_changes.askHistoryList(shown);
    if (!m_changes.batching())
        fireChanges();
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
    assign(m_activeSessionDirectory, std::move(directory), Property::activeSessionDirectory);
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
    markChanged(Property::formattedRawText);
}

void LongSessionViewModel::resetStructure()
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

void LongSessionViewModel::refreshStatusDetail(AppLanguage)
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

void LongSessionViewModel::persistLanguage()
{
    m_longSessionSettings->setRecognitionLanguageStorage(m_recognitionLanguageRaw);
}

void LongSessionViewModel::setLiveInsightsEnabled(bool enabled)
{
    assign(m_liveInsightsEnabled, enabled, Property::liveInsightsEnabled);
    m_longSessionSettings->setLiveInsightsEnabled(enabled);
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
    assign(m_isOpeningHistoricalSession, opening, Property::openingHistoricalSession);
}

void LongSessionViewModel::setErrorMessage(std::optional<LongSessionMessage> message)
{
    assign(m_state->messages.errorMessage, std::move(message), Property::errorMessage);
}

void LongSessionViewModel::setHistoryError(std::optional<LongSessionMessage> message)
{
    assign(m_state->messages.historyError, std::move(message), Property::historyError);
}

void LongSessionViewModel::setRecognitionLanguageRaw(QString raw)
{
    assign(m_recognitionLanguageRaw, std::move(raw), Property::recognitionLanguageRaw);
}

void LongSessionViewModel::setStructureStatusLabel(LongSessionMessage label)
{
    assign(m_state->messages.structureStatusLabel, std::move(label), Property::structureStatusLabel);
}

void LongSessionViewModel::setInsightOverview(std::optional<LongSessionOverviewState> overview)
{
    assign(m_state->insightOverview, std::move(overview), Property::insightOverview);
}

void LongSessionViewModel::setResumableSessionDirectory(std::optional<QString> directory)
{
    ChangeBatch batch(*this);
    assign(m_resumableSessionDirectory, std::move(directory), Property::resumableSessionDirectory);
    refreshSourceAudioAvailability();
}

void LongSessionViewModel::setRawEditError(std::optional<LongSessionMessage> error)
{
    assign(m_state->messages.rawEditError, std::move(error), Property::rawEditError);
}

void LongSessionViewModel::setStructureError(std::optional<LongSessionMessage> error)
{
    assign(m_state->messages.structureError, std::move(error), Property::structureError);
}

void LongSessionViewModel::setContinuationBaseSeconds(std::optional<double> seconds)
{
    assign(m_continuationBaseSeconds, seconds, Property::continuationBaseSeconds);
}

void LongSessionViewModel::setThroughputStatus(LongSessionMessage status)
{
    assign(m_state->messages.throughputStatus, std::move(status), Property::throughputStatus);
}

void LongSessionViewModel::setRecognitionRetryStatus(std::optional<LongSessionMessage> status)
{
    assign(m_state->messages.recognitionRetryStatus, std::move(status), Property::recognitionRetryStatus);
}

void LongSessionViewModel::setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose)
{
    assign(m_insightPromptPurpose, purpose, Property::insightPromptPurpose);
}

void LongSessionViewModel::setInsightPromptPurposeSelectedByUser(bool selected)
{
    assign(m_insightPromptPurposeSelectedByUser, selected, Property::insightPromptPurposeSelectedByUser);
}

void LongSessionViewModel::setInsightError(std::optional<LongSessionMessage> error)
{
    assign(m_state->messages.insightError, std::move(error), Property::insightError);
}

void LongSessionViewModel::setInsightFallbackNotice(std::optional<LongSessionMessage> notice)
{
    assign(m_state->messages.insightFallbackNotice, std::move(notice), Property::insightFallbackNotice);
}

void LongSessionViewModel::setInsightItems(QList<LongSessionInsightItem> items)
{
    if (m_state->insightItems == items)
        return;
    m_state->insightItems = std::move(items);
    m_insights->rollingItemsAssigned();
    markChanged(Property::insightItems);
}

void LongSessionViewModel::setInsightSummary(QString summary)
{
    if (m_insightSummary != summary)
        m_insights->summaryAssigned();
    assign(m_insightSummary, std::move(summary), Property::insightSummary);
}

void LongSessionViewModel::setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress)
{
    assign(m_state->cloudRollingProgress, std::move(progress), Property::cloudRollingProgress);
}

void LongSessionViewModel::setLastSegmentLatencySeconds(std::optional<double> seconds)
{
    assign(m_lastSegmentLatencySeconds, seconds, Property::lastSegmentLatencySeconds);
}

void LongSessionViewModel::setLatencyP95Seconds(std::optional<double> seconds)
{
    assign(m_latencyP95Seconds, seconds, Property::latencyP95Seconds);
}

void LongSessionViewModel::setRecordArchiveRootUnavailable(bool unavailable)
{
    assign(m_recordArchiveRootUnavailable, unavailable, Property::recordArchiveRootUnavailable);
}

void LongSessionViewModel::setPendingImportURL(std::optional<QString> path)
{
    assign(m_pendingImportURL, std::move(path), Property::pendingImportURL);
}

void LongSessionViewModel::setPendingImportDisplayName(std::optional<QString> name)
{
    assign(m_pendingImportDisplayName, std::move(name), Property::pendingImportDisplayName);
}

void LongSessionViewModel::setSelectedFileName(std::optional<QString> name)
{
    assign(m_selectedFileName, std::move(name), Property::selectedFileName);
}

void LongSessionViewModel::setFileImportStatus(LongSessionMessage status)
{
    assign(m_state->messages.fileImportStatus, std::move(status), Property::fileImportStatus);
}

void LongSessionViewModel::setFileProgressNotice(std::optional<LongSessionMessage> notice)
{
    assign(m_state->messages.fileProgressNotice, std::move(notice), Property::fileProgressNotice);
}

void LongSessionViewModel::setStructureProgressCurrent(int current)
{
    assign(m_structureProgressCurrent, current, Property::structureProgressCurrent);
}

void LongSessionViewModel::setStructureFromLiveSnapshot(bool fromLive)
{
    assign(m_structureFromLiveSnapshot, fromLive, Property::structureFromLiveSnapshot);
}

} // namespace velmora
