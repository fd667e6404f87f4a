#pragma once

#include "VelmoraTrovik/longsession/LongSessionInsightSummaryDisplayCache.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velmora {

// The one writer of the insights' items of the session model: the rolling
// and final cards, the summary and overview, the purpose, the errors and
// notices, the progress of a run, the cloud jobs and the folder batch.
// The readers keep the model's getters and its insight face.
//
// Thread rule: main thread only.
class LongSessionInsights {
public:
    explicit LongSessionInsights(LongSessionSessionModel& sessionModel) : m_model(sessionModel) { }
    LongSessionInsights(const LongSessionInsights&) = delete;
    LongSessionInsights& operator=(const LongSessionInsights&) = delete;

    // ---- The session forgotten ----
    // The session on screen was forgotten: no cards, summary, overview or
    // purpose, an idle phase, no run, progress, error or notice, and the
    // panel redraws.
    void sessionForgotten();

    // ---- Transitional: the model's old setters, one for one ----
    void setInsightPhase(LongSessionInsightPhase phase) { m_model.setInsightPhase(phase); }
    void setInsightGenerationInFlight(bool inFlight) { m_model.setInsightGenerationInFlight(inFlight); }
    void setInsightOverview(std::optional<LongSessionOverviewState> overview) { m_model.setInsightOverview(std::move(overview)); }
    void setInsightPromptPurpose(std::optional<LongSessionPromptPurpose> purpose) { m_model.setInsightPromptPurpose(std::move(purpose)); }
    void setInsightPromptPurposeSelectedByUser(bool selected) { m_model.setInsightPromptPurposeSelectedByUser(selected); }
    void setLiveInsightsEnabled(bool enabled) { m_model.setLiveInsightsEnabled(enabled); }
    void setInsightError(std::optional<LongSessionMessage> error) { m_model.setInsightError(std::move(error)); }
    void setInsightFallbackNotice(std::optional<LongSessionMessage> notice) { m_model.setInsightFallbackNotice(std::move(notice)); }
    void setInsightItems(QList<LongSessionInsightItem> items) { m_model.setInsightItems(std::move(items)); }
    void setInsightSummary(QString summary) { m_model.setInsightSummary(std::move(summary)); }
    void setInsightSourceStale(bool stale) { m_model.setInsightSourceStale(stale); }
    void setCloudRollingProgress(std::optional<LongSessionCloudRollingProgress> progress) { m_model.setCloudRollingProgress(std::move(progress)); }
    void markContinuationInsightsStale() { m_model.markContinuationInsightsStale(); }
    void appendInsightItems(const QList<LongSessionInsightItem>& items) { m_model.appendInsightItems(items); }
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives) { m_model.beginFinalInsightPresentation(keepRollingPreviewUntilStreamingArrives); }
    void bumpInsightDisplayVersion() { m_model.bumpInsightDisplayVersion(); }
    void clearStreamingPreview() { m_model.clearStreamingPreview(); }
    void dropStreamingPlaceholders() { m_model.dropStreamingPlaceholders(); }
    void insertCloudInsightSessionDirectory(const QString& directory) { m_model.insertCloudInsightSessionDirectory(directory); }
    void removeCloudInsightSessionDirectory(const QString& directory) { m_model.removeCloudInsightSessionDirectory(directory); }
    void replaceInsightItems(QList<LongSessionInsightItem> items) { m_model.replaceInsightItems(std::move(items)); }
    void resetInsights() { m_model.resetInsights(); }
    void restoreInsights(const std::optional<LongSessionInsightState>& state) { m_model.restoreInsights(state); }
    void restoreInsightsFailClosed( const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale) { m_model.restoreInsightsFailClosed(state, currentRaw, sourceStale); }
    bool restorePreviousInsightPresentationAfterFailure() { return m_model.restorePreviousInsightPresentationAfterFailure(); }
    void setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress) { m_model.setFolderInsightBatch(std::move(progress)); }
    void setInsightFinalItems(QList<LongSessionInsightItem> items) { m_model.setInsightFinalItems(std::move(items)); }
    void setInsightFinalNotesGenerated(bool generated) { m_model.setInsightFinalNotesGenerated(generated); }
    void setInsightFinalNotesUseNaturalSummary(bool natural) { m_model.setInsightFinalNotesUseNaturalSummary(natural); }
    void setInsightProgressCurrent(int current) { m_model.setInsightProgressCurrent(current); }
    void setInsightProgressTotal(int total) { m_model.setInsightProgressTotal(total); }
    void setInsightShowsCurrentRunOnly(bool only) { m_model.setInsightShowsCurrentRunOnly(only); }
    void setInsightStageStatusText(std::optional<LongSessionMessage> text) { m_model.setInsightStageStatusText(std::move(text)); }
    void setInsightStreamingItems(QList<LongSessionInsightItem> items) { m_model.setInsightStreamingItems(std::move(items)); }
    void setInsightUsingPreviousResult(bool previous) { m_model.setInsightUsingPreviousResult(previous); }
    void updateProgressiveMeetingPresentation( const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText) { m_model.updateProgressiveMeetingPresentation(items, stageText); }
    std::optional<QList<LongSessionInsightItem>>& verifiedStreamingCache() { return m_model.verifiedStreamingCache(); }
    std::optional<LongSessionInsightSummaryDisplayCache>& summaryDisplayCache() { return m_model.summaryDisplayCache(); }

private:
    LongSessionSessionModel& m_model;
};

} // namespace velmora
