#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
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

LongSessionViewModel::LongSessionViewModel(
    QString historyBaseDirectory, Environment environment, QObject* parent)
    : QObject(parent)
    , m_state(std::make_unique<State>(std::move(environment)))
    , m_longSessionSettings(std::make_unique<LongSessionSettings>(m_state->environment.defaults))
    , m_historyBaseDirectory(std::move(historyBaseDirectory))
    , m_phase(LongSessionPhase::idle)
    , m_mode(LongSessionMode::live)
    , m_sessionOrigin(SessionOrigin::unknown)
    , m_structurePhase(StructureUIPhase::idle)
    , m_insightPhase(LongSessionInsightPhase::idle)
    , m_partialDisplayCacheOrigin(SessionOrigin::unknown)
    , m_history(std::make_unique<LongSessionHistoryScreen>(*this))
    , m_insights(std::make_unique<LongSessionInsightScreen>(*this))
{
    // A value an older version stored is read as its language; it is written
    // back only when the user picks one (persistLanguage()).
    const QString stored = m_longSessionSettings->recognitionLanguageStorage();
    m_recognitionLanguageRaw = toString(migratingLongSessionLanguage(stored));
    m_liveInsightsEnabled = m_longSessionSettings->liveInsightsEnabled();
    refreshStatusDetail(interfaceLanguage());
}

LongSessionViewModel::~LongSessionViewModel() = default;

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

LongSessionViewModel::ChangeBatch::~ChangeBatch()
{
    if (m_model.m_changes.leaveBatch())
        m_model.fireChanges();
}

void LongSessionViewModel::markChanged(Group group)
{
    m_changes.mark(group);
    if (!m_changes.batching())
        fireChanges();
}

void LongSessionViewModel::markChanged(Property property)
{
    m_changes.mark(property);
    if (!m_changes.batching())
        fireChanges();
}

void LongSessionViewModel::emitNotifier(Property property)
{
    switch (property) {
    case Property::phase:
        Q_EMIT phaseChanged();
        return;
    case Property::mode:
        Q_EMIT modeChanged();
        return;
    case Property::sessionBound:
        Q_EMIT sessionBoundChanged();
        return;
    case Property::activeSessionDirectory:
        Q_EMIT activeSessionDirectoryChanged();
        return;
    case Property::sessionOrigin:
        Q_EMIT sessionOriginChanged();
        return;
    case Property::errorMessage:
        Q_EMIT errorMessageChanged();
        return;
    case Property::retainAudioForRetry:
        Q_EMIT retainAudioForRetryChanged();
        return;
    case Property::statusDetail:
        Q_EMIT statusDetailChanged();
        return;
    case Property::recognitionLanguageRaw:
        Q_EMIT recognitionLanguageRawChanged();
        return;
    case Property::sessionTitle:
        Q_EMIT sessionTitleChanged();
        return;
    case Property::manualNote:
        Q_EMIT manualNoteChanged();
        return;
    case Property::resumableSessionDirectory:
        Q_EMIT resumableSessionDirectoryChanged();
        return;
    case Property::continuationBaseSeconds:
        Q_EMIT continuationBaseSecondsChanged();
        return;
    case Property::selectedEngine:
        Q_EMIT selectedEngineChanged();
        return;
    case Property::hasSourceAudioFile:
        Q_EMIT hasSourceAudioFileChanged();
        return;
    case Property::rawText:
        Q_EMIT rawTextChanged();
        return;
    case Property::formattedRawText:
        Q_EMIT formattedRawTextChanged();
        return;
    case Property::partialText:
        Q_EMIT partialTextChanged();
        return;
    case Property::rawEditingAllowed:
        Q_EMIT rawEditingAllowedChanged();
        return;
    case Property::rawEditError:
        Q_EMIT rawEditErrorChanged();
        return;
    case Property::structurePhase:
        Q_EMIT structurePhaseChanged();
        return;
    case Property::structureStatusLabel:
        Q_EMIT structureStatusLabelChanged();
        return;
    case Property::structuredText:
        Q_EMIT structuredTextChanged();
        return;
    case Property::structureError:
        Q_EMIT structureErrorChanged();
        return;
    case Property::structureProgressCurrent:
        Q_EMIT structureProgressCurrentChanged();
        return;
    case Property::structureProgressTotal:
        Q_EMIT structureProgressTotalChanged();
        return;
    case Property::structureFromLiveSnapshot:
        Q_EMIT structureFromLiveSnapshotChanged();
        return;
    case Property::insightPhase:
        Q_EMIT insightPhaseChanged();
        return;
    case Property::insightGenerationInFlight:
        Q_EMIT insightGenerationInFlightChanged();
        return;
    case Property::insightOverview:
        Q_EMIT insightOverviewChanged();
        return;
    case Property::insightPromptPurpose:
        Q_EMIT insightPromptPurposeChanged();
        return;
    case Property::insightPromptPurposeSelectedByUser:
        Q_EMIT insightPromptPurposeSelectedByUserChanged();
        return;
    case Property::liveInsightsEnabled:
        Q_EMIT liveInsightsEnabledChanged();
        return;
    case Property::insightError:
        Q_EMIT insightErrorChanged();
        return;
    case Property::insightFallbackNotice:
        Q_EMIT insightFallbackNoticeChanged();
        return;
    case Property::insightItems:
        Q_EMIT insightItemsChanged();
        return;
    case Property::insightSummary:
        Q_EMIT insightSummaryChanged();
        return;
    case Property::insightSourceStale:
        Q_EMIT insightSourceStaleChanged();
        return;
    case Property::cloudRollingProgress:
        Q_EMIT cloudRollingProgressChanged();
        return;
    case Property::insightFinalItems:
        Q_EMIT m_insights->insightFinalItemsChanged();
        return;
    case Property::insightStreamingItems:
        Q_EMIT m_insights->insightStreamingItemsChanged();
        return;
    case Property::insightProgressCurrent:
        Q_EMIT m_insights->insightProgressCurrentChanged();
        return;
    case Property::insightProgressTotal:
        Q_EMIT m_insights->insightProgressTotalChanged();
        return;
    case Property::insightStageStatusText:
        Q_EMIT m_insights->insightStageStatusTextChanged();
        return;
    case Property::insightShowsCurrentRunOnly:
        Q_EMIT m_insights->insightShowsCurrentRunOnlyChanged();
        return;
    case Property::insightUsingPreviousResult:
        Q_EMIT m_insights->insightUsingPreviousResultChanged();
        return;
    case Property::cloudInsightSessionDirectories:
        Q_EMIT m_insights->cloudInsightSessionDirectoriesChanged();
        return;
    case Property::folderInsightBatch:
        Q_EMIT m_insights->folderInsightBatchChanged();
        return;
    case Property::insightFinalNotesUseNaturalSummary:
        Q_EMIT m_insights->insightFinalNotesUseNaturalSummaryChanged();
        return;
    case Property::insightFinalNotesGenerated:
        Q_EMIT m_insights->insightFinalNotesGeneratedChanged();
        return;
    case Property::openingHistoricalSession:
        Q_EMIT openingHistoricalSessionChanged();
        return;
    case Property::deletingSession:
        Q_EMIT deletingSessionChanged();
        return;
    case Property::historyError:
        Q_EMIT historyErrorChanged();
        return;
    case Property::recordArchiveRootUnavailable:
        Q_EMIT recordArchiveRootUnavailableChanged();
        return;
    case Property::selectedHistoryItem:
        Q_EMIT m_history->selectedHistoryItemChanged();
        return;
    case Property::historyBrowsing:
        Q_EMIT m_history->historyBrowsingChanged();
        return;
    case Property::elapsedSeconds:
        Q_EMIT elapsedSecondsChanged();
        return;
    case Property::completedSegmentCount:
        Q_EMIT completedSegmentCountChanged();
        return;
    case Property::queueDepth:
        Q_EMIT queueDepthChanged();
        return;
    case Property::throughputStatus:
        Q_EMIT throughputStatusChanged();
        return;
    case Property::recognitionRetryStatus:
        Q_EMIT recognitionRetryStatusChanged();
        return;
    case Property::inputLevels:
        Q_EMIT inputLevelsChanged();
        return;
    case Property::lastSegmentLatencySeconds:
        Q_EMIT lastSegmentLatencySecondsChanged();
        return;
    case Property::latencyP95Seconds:
        Q_EMIT latencyP95SecondsChanged();
        return;
    case Property::pendingImportURL:
        Q_EMIT pendingImportURLChanged();
        return;
    case Property::pendingImportDisplayName:
        Q_EMIT pendingImportDisplayNameChanged();
        return;
    case Property::selectedFileName:
        Q_EMIT selectedFileNameChanged();
        return;
    case Property::fileImportStatus:
        Q_EMIT fileImportStatusChanged();
        return;
    case Property::fileProgressDone:
        Q_EMIT fileProgressDoneChanged();
        return;
    case Property::fileProgressTotal:
        Q_EMIT fileProgressTotalChanged();
        return;
    case Property::fileProgressNotice:
        Q_EMIT fileProgressNoticeChanged();
        return;
    }
}

void LongSessionViewModel::fireChanges()
{
    // Taken before any signal fires: a view that writes in its slot starts
    // an announcement of its own.
    const auto [changed, properties, historyListShown] = m_changes.take();
    const LongSessionTranscriptChange transcript = std::exchange(m_transcriptChange, {});
    const LongSessionHistoryItemsChange historyItems = m_history->takeItemsChange();
    for (int i = 0; i < kPropertyCount; ++i) {
        if (properties.test(static_cast<std::size_t>(i)))
            emitNotifier(static_cast<Property>(i));
    }
    // Before the groups: a panel redrawn by them reads the window's list as
    // it now stands.
    if (historyListShown)
        Q_EMIT historyListRequested(*historyListShown);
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
            Q_EMIT m_history->historyItemsChanged(historyItems);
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

bool LongSessionViewModel::canDiscardCurrentSession(const LongSessionHistoryListPresence& historyList) const
{
    // The history browser stands over the session: a discard there would
    // hit a session the user does not see.
    if (historyList.showsHistoryList())
        return false;
    if (isLiveActive() || m_activeSessionDirectory || m_history->selectedHistoryItem())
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
