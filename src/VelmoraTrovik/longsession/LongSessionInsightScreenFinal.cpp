// What the insight panel shows while a final analysis runs and after it
// fails, and the sessions whose cloud final-insight job keeps them busy.

#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"

#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

#include "VelmoraBase/text/TextTrimming.h"

#include <QDir>

namespace velmora {

// Keeps the set of session directories with a cloud job and switches the panel between a running
// final analysis and an earlier result. A run begins by clearing the streamed cards and counters,
// progress reports then fill the stage line and cards, and a failure asks whether the stored
// result can stand in again. The presentation methods open a ChangeBatch before their first write,
// so their setters run inside one batch. The stored final and rolling cards are only read here.
void LongSessionInsightScreen::insertCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_cloudInsightSessionDirectories;
    // The path is cleaned so that spellings such as "/a/b/" and "/a/b" share one entry; adding a
    // directory twice leaves the set as it was.
    directories.insert(QDir::cleanPath(directory));
    assign(
        m_cloudInsightSessionDirectories, std::move(directories), Property::cloudInsightSessionDirectories);
}

void LongSessionInsightScreen::removeCloudInsightSessionDirectory(const QString& directory)
{
    QSet<QString> directories = m_cloudInsightSessionDirectories;
    // Cleaned the same way as on insertion, otherwise "/a/b/" would not find the entry kept as
    // "/a/b".
    directories.remove(QDir::cleanPath(directory));
    assign(
        m_cloudInsightSessionDirectories, std::move(directories), Property::cloudInsightSessionDirectories);
}

void LongSessionInsightScreen::beginFinalInsightPresentation(bool keepRollingPreviewUntilStreamingArrives)
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    setInsightStreamingItems({});
    setInsightStageStatusText(std::nullopt);
    setInsightProgressCurrent(0);
    setInsightProgressTotal(0);
    // Keeping the preview means not yet limiting the panel to this run;
    // updateProgressiveMeetingPresentation() sets the flag once the first non-empty list arrives.
    setInsightShowsCurrentRunOnly(!keepRollingPreviewUntilStreamingArrives);
    setInsightUsingPreviousResult(false);
    bumpInsightDisplayVersion();
}

void LongSessionInsightScreen::updateProgressiveMeetingPresentation(
    const QList<LongSessionInsightItem>& items, const std::optional<QString>& stageText)
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    setInsightStageStatusText(stageText);
    // A report without items changes only the stage line, so a rolling preview or cards streamed
    // earlier are not replaced by an empty list.
    if (items.isEmpty())
        return;
    setInsightShowsCurrentRunOnly(true);
    setInsightStreamingItems(items);
}

void LongSessionInsightScreen::clearStreamingPreview()
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    setInsightStreamingItems({});
    bumpInsightDisplayVersion();
}

void LongSessionInsightScreen::dropStreamingPlaceholders()
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    QList<LongSessionInsightItem> kept;
    for (const LongSessionInsightItem& item : m_insightStreamingItems) {
        if (!item.isMeetingTopicPlaceholder)
            kept.push_back(item);
    }
    setInsightStreamingItems(std::move(kept));
    bumpInsightDisplayVersion();
}

bool LongSessionInsightScreen::restorePreviousInsightPresentationAfterFailure()
{
    LongSessionSessionModel::ChangeBatch batch(m_screen);
    setInsightStageStatusText(std::nullopt);
    // The stored lists stay as they are: only what is shown changes.
    const QList<LongSessionInsightItem>& source
        = showsFinalSource() ? m_insightFinalItems : m_screen.insightItems();
    const QList<LongSessionInsightItem> kept
        = withoutBareQuotes(evidenceBackedInsightGroup(source, sourceAnchorCharacters()));
    std::optional<QString> summary;
    if (m_insightFinalNotesUseNaturalSummary) {
        // A natural summary cannot be cut down card by card, so it is used only when the source is
        // current and no card was dropped: with 5 stored and 4 kept there is none. An empty source
        // passes (0 >= 0), which lets a summary stand without cards.
        if (!m_screen.insightSourceStale() && kept.size() >= source.size())
            summary = TextTrimming::trimmedWhitespacesAndNewlines(m_screen.insightSummary());
    } else {
        summary = evidenceBoundSummaryDisplayText(m_screen.insightSummary(), kept);
    }
    // Cards or a non-empty summary are enough to count as a result. On false the stage line is
    // already cleared, but the streamed cards and both display flags are untouched.
    if (kept.isEmpty() && (!summary || summary->isEmpty()))
        return false;
    setInsightStreamingItems({});
    setInsightShowsCurrentRunOnly(false);
    setInsightUsingPreviousResult(true);
    return true;
}

bool LongSessionInsightScreen::canRunFinalInsights() const
{
    return !m_screen.insightGenerationInFlight() && !m_screen.isLiveActive()
        && !TextTrimming::isBlank(m_screen.rawText());
}

} // namespace velmora
