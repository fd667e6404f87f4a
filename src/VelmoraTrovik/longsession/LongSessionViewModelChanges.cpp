// The screen's making, and the announcement of its changes: the two faces
// are made, and their signals fired, here.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryListPresence.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPreviewLine.h"
#include "VelmoraTrovik/longsession/LongSessionViewModelState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <utility>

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
    , m_previewLine(std::make_unique<LongSessionPreviewLine>())
    , m_history(std::make_unique<LongSessionHistoryScreen>(*this))
    , m_insights(std::make_unique<LongSessionInsightScreen>(*this))
{
    m_recognitionLanguageRaw = storedRecognitionLanguage(*m_longSessionSettings);
    m_liveInsightsEnabled = m_longSessionSettings->liveInsightsEnabled();
    refreshStatusDetail(interfaceLanguage());
}

LongSessionViewModel::~LongSessionViewModel() = default;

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

} // namespace velmora
