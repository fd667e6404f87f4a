#pragma once

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraTrovik/longsession/LongSessionInsightSummaryDisplayCache.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionSessionModel;
struct LongSessionInsightState;

// The insight panel's face of the long-session screen: the final analysis
// as it runs and after it ends or fails, the sessions whose cloud job keeps
// them busy, the folder batch, and what the panel shows of all the insights
// (the cards and summary whose evidence stands in the transcript). The
// rolling round's own values (phase, cards, summary, overview, purpose,
// errors) stay on the screen; restoring and clearing the insights write
// them too, in one batch. The roads write it through the session
// model, which owns it; views read it through LongSessionViewModel::insights().
// Its changes are announced with the model's: its
// notifiers fire before the screen's insightsChanged().
//
// Thread rule: main thread only.
class LongSessionInsightScreen : public QObject {
    Q_OBJECT

public:
    enum class InsightActivityPresentation { idle, generating, failed };

    explicit LongSessionInsightScreen(LongSessionSessionModel& screen) : m_screen(screen) { }

    // The final notes of the post-meeting analysis.
    const QList<LongSessionInsightItem>& insightFinalItems() const { return m_insightFinalItems; }
    // What a running final analysis has found so far.
    const QList<LongSessionInsightItem>& insightStreamingItems() const { return m_insightStreamingItems; }
    // Windows done and in all of the running final analysis.
    int insightProgressCurrent() const { return m_insightProgressCurrent; }
    int insightProgressTotal() const { return m_insightProgressTotal; }
    // The stage line of a running meeting analysis.
    std::optional<QString> insightStageStatusText() const;
    // The panel shows only what the current run streamed, not the rolling
    // preview.
    bool insightShowsCurrentRunOnly() const { return m_insightShowsCurrentRunOnly; }
    // The panel shows an earlier saved result after a failed run.
    bool insightUsingPreviousResult() const { return m_insightUsingPreviousResult; }
    // The session directories (cleaned paths) whose cloud final-insight job
    // is registered; their sessions count as busy.
    const QSet<QString>& cloudInsightSessionDirectories() const { return m_cloudInsightSessionDirectories; }
    // The last folder insight batch, running or ended; before the first, an
    // empty one whose outcome is "notStarted".
    const LongSessionFolderInsightBatchProgress& folderInsightBatch() const { return m_folderInsightBatch; }
    // The final notes of the session exist.
    bool insightFinalNotesGenerated() const { return m_insightFinalNotesGenerated; }
    // The summary is prose rather than lines citing the cards.
    bool insightFinalNotesUseNaturalSummary() const { return m_insightFinalNotesUseNaturalSummary; }
    // A plain counter the insight panel redraws on; not published.
    int insightDisplayVersion() const { return m_insightDisplayVersion; }

    // No insight generation runs, no live session is active and the
    // transcript holds a character other than white space.
    bool canRunFinalInsights() const;
    // Failed when the phase is failed, generating while a pass runs, else idle.
    InsightActivityPresentation insightActivityPresentation() const;
    // The cards to show now, cleaned of source citations; computed once per
    // display version.
    QList<LongSessionInsightItem> displayedInsightItems() const;
    // The summary to show now; none while live, while only the current run
    // shows, or when the shown cards do not back it.
    std::optional<QString> insightSummaryDisplayText() const;
    // Whether the raw transcript still holds the anchor's quote at its range.
    bool sourceAnchorMatchesCurrentRaw(const LongSessionInsightSourceAnchor& anchor) const;
    // The raw-text ranges (characters, end exclusive) of the card's passages,
    // sorted; empty unless every passage still matches.
    QList<GraphemeIndex::Range> sourceRawRanges(const LongSessionInsightItem& item) const;

    // The cards whose evidence stands in `currentRaw`, in order, each moved
    // to where its quote is now when it has no anchor list.
    static QList<LongSessionInsightItem> evidenceBackedInsightGroup(
        const QList<LongSessionInsightItem>& items, const QString& currentRaw);
    static QList<LongSessionInsightItem> evidenceBackedInsightGroup(
        const QList<LongSessionInsightItem>& items, const GraphemeIndex& currentRaw);
    // The statements of a summary in the card-citing form that the shown
    // cards back; none when nothing is left.
    static std::optional<QString> evidenceBoundSummaryDisplayText(
        const std::optional<QString>& summary, const QList<LongSessionInsightItem>& displayedItems);

Q_SIGNALS:
    void insightFinalItemsChanged();
    void insightStreamingItemsChanged();
    void insightProgressCurrentChanged();
    void insightProgressTotalChanged();
    void insightStageStatusTextChanged();
    void insightShowsCurrentRunOnlyChanged();
    void insightUsingPreviousResultChanged();
    void cloudInsightSessionDirectoriesChanged();
    void folderInsightBatchChanged();
    void insightFinalNotesUseNaturalSummaryChanged();
    void insightFinalNotesGeneratedChanged();

private:
    // ---- The writes: only the roads, through the session model ----
    friend class LongSessionSessionModel;
    using Property = LongSessionScreenProperty;
    using Items = QList<LongSessionInsightItem>;
    using SummaryDisplayCache = LongSessionInsightSummaryDisplayCache;

    void setInsightFinalItems(Items items);
    void setInsightStreamingItems(Items items);
    void setInsightProgressCurrent(int current)
    {
        assign(m_insightProgressCurrent, current, Property::insightProgressCurrent);
    }
    void setInsightProgressTotal(int total)
    {
        assign(m_insightProgressTotal, total, Property::insightProgressTotal);
    }
    void setInsightStageStatusText(std::optional<LongSessionMessage> text);
    void setInsightShowsCurrentRunOnly(bool only)
    {
        assignShown(m_insightShowsCurrentRunOnly, only, Property::insightShowsCurrentRunOnly);
    }
    void setInsightUsingPreviousResult(bool previous)
    {
        assignShown(m_insightUsingPreviousResult, previous, Property::insightUsingPreviousResult);
    }
    void insertCloudInsightSessionDirectory(const QString& directory);
    void removeCloudInsightSessionDirectory(const QString& directory);
    void setFolderInsightBatch(LongSessionFolderInsightBatchProgress progress)
    {
        assign(m_folderInsightBatch, std::move(progress), Property::folderInsightBatch);
    }
    void setInsightFinalNotesGenerated(bool generated)
    {
        assignShown(m_insightFinalNotesGenerated, generated, Property::insightFinalNotesGenerated);
    }
    void setInsightFinalNotesUseNaturalSummary(bool natural)
    {
        assign(m_insightFinalNotesUseNaturalSummary, natural, Property::insightFinalNotesUseNaturalSummary);
    }
    void bumpInsightDisplayVersion() { ++m_insightDisplayVersion; }
    // Plain caches of the insight panel, rebuilt when cleared.
    std::optional<Items>& verifiedStreamingCache() { return m_verifiedStreamingCache; }
    std::optional<SummaryDisplayCache>& summaryDisplayCache() { return m_summaryDisplayCache; }
    // The screen assigned its rolling cards or its summary: what was shown
    // of the old ones goes.
    void rollingItemsAssigned();
    void summaryAssigned();
    // The raw text was assigned: every cache built over it goes.
    void dropRawTextCaches();

    // Appends cards to the rolling ones and redraws the insight panel;
    // nothing for an empty list.
    void appendInsightItems(const Items& items);
    // Replaces the rolling cards and redraws the insight panel.
    void replaceInsightItems(Items items);
    // A final run begins on screen: the streamed items, the stage line and
    // both counters are cleared; the rolling preview stays until streamed
    // items arrive only when asked.
    void beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives);
    // A meeting analysis reported: the stage line, and the streamed items
    // when there are any.
    void updateProgressiveMeetingPresentation(const Items& items, const std::optional<QString>& stageText);
    // No streamed items are shown.
    void clearStreamingPreview();
    // The streamed items without the meeting-topic placeholders.
    void dropStreamingPlaceholders();
    // After a failed run: the stage line goes and the stored result (the
    // final notes when there are any, else the rolling cards) is shown again,
    // limited to cards whose evidence is in the transcript. True when such a
    // result is shown.
    bool restorePreviousInsightPresentationAfterFailure();
    // Shows a stored state as it is, without checking its evidence; none
    // clears the insights (a manual note keeps its personal purpose).
    void restoreInsights(const std::optional<LongSessionInsightState>& state);
    // Shows the stored insights of a session again, keeping only the cards
    // whose evidence still stands in `currentRaw`; no state clears them.
    void restoreInsightsFailClosed(
        const std::optional<LongSessionInsightState>& state, const QString& currentRaw, bool sourceStale);
    // Clears the items, summary, overview, error, notices and progress.
    void resetInsights();

    template <class T, class U> void assign(T& field, U&& value, Property property)
    {
        if (field == value)
            return;
        field = std::forward<U>(value);
        markChanged(property);
    }
    template <class U> void assignShown(bool& field, U value, Property property)
    {
        if (field == value)
            return;
        field = value;
        ++m_insightDisplayVersion;
        markChanged(property);
    }
    void assignInsightList(Items& field, Items items, std::optional<Items>& verified, Property property);
    void markChanged(Property property);
    const GraphemeIndex& sourceAnchorCharacters() const;
    void restoreOverview(const LongSessionInsightState& state);
    void restorePromptPurpose(const LongSessionInsightState& state);
    Items verifiedRollingItems() const;
    Items verifiedFinalItems() const;
    Items verifiedStreamingItems() const;
    bool showsFinalSource() const { return m_insightFinalNotesGenerated || !m_insightFinalItems.isEmpty(); }
    bool anchorMatches(const LongSessionInsightSourceAnchor& anchor) const;
    // Without the local extractive cards whose point only repeats their quote.
    static Items withoutBareQuotes(Items items);

    LongSessionSessionModel& m_screen;
    Items m_insightFinalItems;
    Items m_insightStreamingItems;
    int m_insightProgressCurrent = 0;
    int m_insightProgressTotal = 0;
    bool m_insightShowsCurrentRunOnly = false;
    bool m_insightUsingPreviousResult = false;
    QSet<QString> m_cloudInsightSessionDirectories;
    LongSessionFolderInsightBatchProgress m_folderInsightBatch;
    bool m_insightFinalNotesGenerated = false;
    bool m_insightFinalNotesUseNaturalSummary = false;
    int m_insightDisplayVersion = 0;
    mutable std::optional<Items> m_verifiedRollingCache;
    mutable std::optional<Items> m_verifiedFinalCache;
    mutable std::optional<Items> m_verifiedStreamingCache;
    mutable std::optional<SummaryDisplayCache> m_summaryDisplayCache;
    mutable int m_displayedInsightCacheKey = -1;
    mutable Items m_displayedInsightCacheValue;
    mutable std::optional<GraphemeIndex> m_sourceAnchorCharacters;
};

} // namespace velmora
