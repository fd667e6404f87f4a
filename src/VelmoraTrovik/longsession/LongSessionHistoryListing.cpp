/*
 * Shrinks stored history records to what the history lists show, so that many rows can stay in
 * memory. A page read from the store is trimmed item by item and then turned into rows, with its
 * paging state carried over unchanged. The trimming works in place and cannot be undone from the
 * row.
 */
#include "VelmoraTrovik/longsession/LongSessionHistoryListing.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <algorithm>

namespace velmora::LongSessionHistoryListing {

namespace {

// Past the transcript's first visible character, as much of its head as a
// list row keeps.
constexpr qsizetype kListedHeadCharacters = 64;

} // namespace

void keepListedMembers(LongSessionHistoryItem& row)
{
    using Segment = LongSessionTranscriptStore::SegmentRecord;
    LongSessionTranscriptStore::Manifest& manifest = row.manifest;
    // Leaves at most one segment: the first unacceptable one, or none when every segment is
    // acceptable. Ten segments with the fourth and seventh unacceptable become the fourth alone.
    if (!manifest.segments.isEmpty()) {
        const auto unacceptable = std::find_if(manifest.segments.cbegin(), manifest.segments.cend(),
            [](const Segment& segment) { return !segment.isAcceptable(); });
        QList<Segment> kept;
        if (unacceptable != manifest.segments.cend()) {
            Segment marker = *unacceptable;
            marker.text.reset();
            marker.revisedText.reset();
            marker.revisionEdits.reset();
            kept.append(std::move(marker));
        }
        manifest.segments = std::move(kept);
    }
    manifest.recognitionGlossaryTerms.reset();
    manifest.recognitionCorrectionRules.reset();
    manifest.frozenContextualCorrection.reset();
    if (manifest.insights) {
        LongSessionInsightState& insights = *manifest.insights;
        if (insights.items.size() > 1)
            insights.items = insights.items.first(1);
        if (insights.finalItems && insights.finalItems->size() > 1)
            insights.finalItems = insights.finalItems->first(1);
    }
    // A head of 64 units or fewer stays as it is. A longer one keeps its leading blanks plus 64
    // units, so 3 blanks before the text cut it at 67. If it is blank throughout, `visible` is the
    // end and nothing is cut.
    if (row.rawText.size() > kListedHeadCharacters) {
        const auto visible = std::find_if(row.rawText.cbegin(), row.rawText.cend(),
            [](QChar unit) { return !TextTrimming::isWhitespaceOrNewline(unit.unicode()); });
        qsizetype end
            = std::min(row.rawText.size(), (visible - row.rawText.cbegin()) + kListedHeadCharacters);
        // A cut in front of a low surrogate would split a character in two, so the cut moves one
        // unit on.
        if (end < row.rawText.size() && row.rawText.at(end).isLowSurrogate())
            ++end;
        if (end < row.rawText.size())
            row.rawText = row.rawText.first(end);
    }
    row.cleanText.reset();
}

Page listedPage(LongSessionStoreHistoryPage page)
{
    // Trimming comes before the rows are made, so they are built from the reduced records.
    for (LongSessionHistoryItem& item : page.items)
        keepListedMembers(item);
    return Page { LongSessionHistoryRow::listed(page.items), std::move(page.recoverable), page.nextDirectoryOffset,
        page.hasMore };
}

} // namespace velmora::LongSessionHistoryListing
