#pragma once

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraTrovik/longsession/LongSessionInsightSummaryDisplayCache.h"
#include "VelmoraTrovik/records/folders/LongSessionFolderInsightBatchProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora {

class LongSessionSessionModel;
struct LongSessionInsightsSlice;
struct LongSessionTranscriptSlice;

// The insight panel's face of the long-session screen: the final analysis
// as it runs and after it ends or fails, the sessions whose cloud job keeps
// them busy, the folder batch, and what the panel shows of all the insights
// (the cards and summary whose evidence stands in the transcript). It reads
// the insights' slice and the transcript's; what it keeps of its own is what
// it worked out for the display, each part kept until what it read changes.
// Who writes the slices, who owns the face and how its changes are
// announced: see docs/architecture.md, "The session's state and its owners"
// and "The model, its screen and the phase".
//
// Thread rule: main thread only.
class LongSessionInsightScreen : public QObject {
    Q_OBJECT

public:
    enum class InsightActivityPresentation { idle, generating, failed };

    // Reads `insights` and `transcript`, slices of `screen`, which makes it.
    LongSessionInsightScreen(const LongSessionSessionModel& screen, const LongSessionInsightsSlice& insights,
        const LongSessionTranscriptSlice& transcript);

    // The final notes of the post-meeting analysis.
    const QList<LongSessionInsightItem>& insightFinalItems() const;
    // What a running final analysis has found so far.
    const QList<LongSessionInsightItem>& insightStreamingItems() const;
    // Windows done and in all of the running final analysis.
    int insightProgressCurrent() const;
    int insightProgressTotal() const;
    // The stage line of a running meeting analysis.
    std::optional<QString> insightStageStatusText() const;
    // The panel shows only what the current run streamed, not the rolling
    // preview.
    bool insightShowsCurrentRunOnly() const;
    // The panel shows an earlier saved result after a failed run.
    bool insightUsingPreviousResult() const;
    // The session directories (cleaned paths) whose cloud final-insight job
    // is registered; their sessions count as busy.
    const QSet<QString>& cloudInsightSessionDirectories() const;
    // The last folder insight batch, running or ended; before the first, an
    // empty one whose outcome is "notStarted".
    const LongSessionFolderInsightBatchProgress& folderInsightBatch() const;
    // The final notes of the session exist.
    bool insightFinalNotesGenerated() const;
    // The summary is prose rather than lines citing the cards.
    bool insightFinalNotesUseNaturalSummary() const;
    // A plain counter the insight panel redraws on; not published: raised by
    // every write of the insights the panel redraws on, every assignment of
    // the transcript and every assignment of the phase.
    int insightDisplayVersion() const;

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
    // Without the local extractive cards whose point only repeats their quote.
    static QList<LongSessionInsightItem> withoutBareQuotes(QList<LongSessionInsightItem> items);
    // The transcript's characters as the panel checks the cards' anchors
    // against them; built when first asked for after the transcript changed.
    const GraphemeIndex& transcriptCharacters() const;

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
    using Items = QList<LongSessionInsightItem>;
    using SummaryDisplayCache = LongSessionInsightSummaryDisplayCache;
    // A list worked out of one list of cards and the transcript, with the
    // revisions of both it was worked out at.
    struct VerifiedCards {
        int listRevision = 0;
        quint64 rawRevision = 0;
        Items items;
    };

    // The cards of `items` (raised to `listRevision`) whose evidence stands
    // in the transcript, kept in `cache`; `checked` the same list as a
    // restore checked it, when it did.
    Items verifiedCards(std::optional<VerifiedCards>& cache, const Items& items, int listRevision,
        const Items* checked, bool dropBareQuotes) const;
    Items verifiedRollingItems() const;
    Items verifiedFinalItems() const;
    Items verifiedStreamingItems() const;
    bool showsFinalSource() const;
    bool anchorMatches(const LongSessionInsightSourceAnchor& anchor) const;

    const LongSessionSessionModel& m_screen;
    const LongSessionInsightsSlice& m_insights;
    const LongSessionTranscriptSlice& m_transcript;
    mutable std::optional<VerifiedCards> m_verifiedRollingCache;
    mutable std::optional<VerifiedCards> m_verifiedFinalCache;
    mutable std::optional<VerifiedCards> m_verifiedStreamingCache;
    mutable std::optional<SummaryDisplayCache> m_summaryDisplayCache;
    mutable int m_displayedInsightCacheKey = -1;
    mutable Items m_displayedInsightCacheValue;
    mutable std::optional<quint64> m_sourceAnchorCharactersRevision;
    mutable std::optional<GraphemeIndex> m_sourceAnchorCharacters;
};

} // namespace velmora
