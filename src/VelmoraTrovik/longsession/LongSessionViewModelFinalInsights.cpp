// What the insight panel shows while a final analysis runs and after it
// fails, and the sessions whose cloud final-insight job keeps them busy.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QDir>

namespace velmora {

// Tracks which session directories have a cloud insight job and moves the insight panel through a
// final analysis. A run begins by clearing the streamed items and progress, updates then fill in
// the stage text and items, and a failure can bring the previous result back. The presentation
// methods open a ChangeBatch, so their setters are announced together.
void LongSessionViewModel::insertCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_cloudInsightSessionDirectories;
    // Cleaning gives one spelling per directory: "/a//b" and "/a/b/" both become "/a/b". The set
    // does not count, so one removal undoes repeated insertions.
    directories.insert(QDir::cleanPath(directory));
    assign(m_cloudInsightSessionDirectories, std::move(directories), Property::cloudInsightSessionDirectories);
}

void LongSessionViewModel::removeCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_cloudInsightSessionDirectories;
    directories.remove(QDir::cleanPath(directory));
    assign(m_cloudInsightSessionDirectories, std::move(directories), Property::cloudInsightSessionDirectories);
}

void LongSessionViewModel::beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
{
    ChangeBatch batch(*this);
    setInsightStreamingItems({});
    setInsightStageStatusText(std::nullopt);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    // When the rolling preview is kept, this flag stays false until the first non-empty update
    // sets it.
    setInsightShowsCurrentRunOnly(!keepRollingPreviewUntilStreamingArrives);
    setInsightUsingPreviousResult(false);
    bumpInsightDisplayVersion();
}

void LongSessionViewModel::updateProgressiveMeetingPresentation(
    const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText)
{
    ChangeBatch batch(*this);
    setInsightStageStatusText(stageText);
    // An empty update changes the stage text alone; going on would wipe the streamed items and
    // hide the preview.
    if (items.isEmpty())
        return;
    setInsightShowsCurrentRunOnly(true);
    setInsightStreamingItems(items);
}

void LongSessionViewModel::clearStreamingPreview()
{
    ChangeBatch batch(*this);
    setInsightStreamingItems({});
    bumpInsightDisplayVersion();
}

void LongSessionViewModel::dropStreamingPlaceholders()
{
    ChangeBatch batch(*this);
    QList<LongSessionInsightItem> kept;
    for (const LongSessionInsightItem& item : m_insightStreamingItems) {
        if (!item.isMeetingTopicPlaceholder)
            kept.push_back(item);
    }
    setInsightStreamingItems(std::move(kept));
    bumpInsightDisplayVersion();
}

bool LongSessionViewModel::restorePreviousInsightPresentationAfterFailure()
{
    ChangeBatch batch(*this);
    setInsightStageStatusText(std::nullopt);
    // The stored lists stay as they are: only what is shown changes.
    const QList<LongSessionInsightItem>& source = showsFinalSource() ? m_insightFinalItems : m_insightItems;
    // Only items that pass the evidence check count towards having something to show.
    const QList<LongSessionInsightItem> kept
        = withoutBareQuotes(evidenceBackedInsightGroup(source, sourceAnchorCharacters()));
    std::optional<QString> summary;
    if (m_insightFinalNotesUseNaturalSummary) {
        // A natural summary counts only when the source is not stale and no item was dropped: with
        // 4 of 5 kept it stays unset.
        if (!m_insightSourceStale && kept.size() >= source.size())
            summary = TextTrimming::trimmedWhitespacesAndNewlines(m_insightSummary);
    } else {
        summary = evidenceBoundSummaryDisplayText(m_insightSummary, kept);
    }
    // On false the streamed items and both flags are untouched, but the stage text is already
    // cleared.
    if (kept.isEmpty() && (!summary || summary->isEmpty()))
        return false;
    setInsightStreamingItems({});
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(true);
    return true;
}

bool LongSessionViewModel::canRunFinalInsights() const
{
    return !m_insightGenerationInFlight && !isLiveActive() && !TextTrimming::isBlank(m_rawText);
}

} // namespace velmora
