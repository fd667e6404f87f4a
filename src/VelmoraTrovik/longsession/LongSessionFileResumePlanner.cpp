/*
 * Works out which stretches of a source file still need transcribing, how they are numbered once
 * cut into slices, and how far the whole has come. workItems() joins the segments to redo with the
 * gaps that settled segments leave; slicedWorkItems() takes such a list and splits it at given cut
 * points. plannedSliceTotal() runs workItems() again to estimate the total, and completedShare()
 * falls back on that estimate when the duration is unknown. Everything is computed from the
 * arguments, with times in seconds.
 */
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"

#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

QList<LongSessionFileResumePlanner::WorkItem> LongSessionFileResumePlanner::workItems(
    const QList<SegmentRecord>& segments, double sourceDuration, double gapTolerance, double endTolerance)
{
    const double d = sourceDuration;
    const double g = gapTolerance;
    // Without a usable duration no gap can be measured, so even unsettled segments yield no work
    // here.
    if (!std::isfinite(d) || d <= 0)
        return {};
    QList<SegmentRecord> ordered = segments;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const SegmentRecord& a, const SegmentRecord& b) { return a.index < b.index; });

    QList<WorkItem> work;
    using Range = std::pair<double, double>;
    std::vector<Range> covered;
    for (const SegmentRecord& segment : ordered) {
        const bool known = segment.startSec && segment.endSec;
        if (!LongSessionTranscriptionIntegrity::isSettled(segment)) {
            // Without a known range its time turns up as a gap below.
            if (known && *segment.endSec > *segment.startSec + g)
                work.append(
                    WorkItem { segment.index, *segment.startSec, *segment.endSec, segment.statusName() });
        } else if (known && *segment.startSec < *segment.endSec) {
            covered.emplace_back(*segment.startSec, *segment.endSec);
        }
    }
    // Kept apart because work grows with gap items below, and gaps must be compared with the redo
    // items alone.
    const QList<WorkItem> redo = work;

    std::stable_sort(
        covered.begin(), covered.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    std::vector<Range> merged;
    // Ranges that overlap or lie within the tolerance become one: with a tolerance of 0.5, 0-10
    // and 10.3-20 give 0-20. The maximum keeps a range that lies inside the previous one from
    // shortening it.
    for (const Range& range : covered) {
        if (!merged.empty() && range.first <= merged.back().second + g)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }

    std::vector<Range> gaps;
    // The cursor is the end of the coverage so far. With a duration of 100, tolerances of 0.5 and
    // 2, and 0-30 and 40-90 covered, the gaps are 30-40 and 90-100. With nothing covered, the
    // whole file is one gap.
    double cursor = 0;
    for (const Range& range : merged) {
        if (range.first > cursor + g)
            gaps.emplace_back(cursor, range.first);
        cursor = std::max(cursor, range.second);
    }
    if (cursor < d - endTolerance)
        gaps.emplace_back(cursor, d);

    // Gap items are numbered after the highest index of any segment, settled or not, so they never
    // take an index in use.
    int next = 0;
    for (const SegmentRecord& segment : ordered)
        next = std::max(next, segment.index + 1);
    for (const Range& gap : gaps) {
        // A gap that one redo item spans is already work; adding it too would transcribe the same
        // audio twice.
        const bool redone = std::any_of(redo.begin(), redo.end(), [&](const WorkItem& item) {
            return item.startSec <= gap.first + g && item.endSec >= gap.second - g;
        });
        if (redone)
            continue;
        // Otherwise each redo item is cut out of what the items before it left of the gap. A gap
        // of 30-60 with a redo item at 40-50 leaves 30-40 and 50-60. Remainders no longer than the
        // tolerance are dropped.
        std::vector<Range> pieces { gap };
        for (const WorkItem& item : redo) {
            const double u = item.startSec;
            const double v = item.endSec;
            std::vector<Range> cut;
            for (const auto& [p, q] : pieces) {
                if (v <= p + g || u >= q - g) {
                    cut.emplace_back(p, q);
                    continue;
                }
                if (p + g < u)
                    cut.emplace_back(p, std::min(q, u));
                if (q - g > v)
                    cut.emplace_back(std::max(p, v), q);
            }
            pieces.clear();
            for (const Range& piece : cut) {
                if (piece.second - piece.first > g)
                    pieces.push_back(piece);
            }
        }
        for (const auto& [p, q] : pieces) {
            if (q - p > g)
                work.append(WorkItem { next++, p, q, QStringLiteral("gap") });
        }
    }

    // From here on the order is by time, so a gap item with a high index can come before a redo
    // item with a low one.
    std::stable_sort(work.begin(), work.end(),
        [](const WorkItem& a, const WorkItem& b) { return a.startSec < b.startSec; });
    return work;
}

QList<LongSessionFileResumePlanner::Slice> LongSessionFileResumePlanner::slicedWorkItems(
    const QList<WorkItem>& items, const CutPlan& cutsOf, QList<int>* insertions)
{
    // The copy's indices shift as pieces are inserted, while the untouched input still supplies
    // each slice's planned index.
    QList<WorkItem> planned = items;
    QList<Slice> slices;
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const WorkItem item = planned[i];
        const int plannedIndex = items[i].index;
        const std::vector<double> cuts = cutsOf(item.startSec, item.endSec);
        std::vector<std::pair<double, double>> pieces;
        for (size_t c = 0; c + 1 < cuts.size(); ++c) {
            // Neighbouring cut points bound a piece, and a piece no longer than the gap tolerance
            // is left out.
            if (cuts[c] + LongSessionTranscriptionIntegrity::kGapTolerance < cuts[c + 1])
                pieces.emplace_back(cuts[c], cuts[c + 1]);
        }
        // With one piece or none, the item goes through whole with its own bounds, not those of
        // the cuts.
        if (pieces.size() <= 1) {
            slices.append(Slice { item, plannedIndex, true });
            continue;
        }
        // The first piece keeps the item's index and the others need new ones behind it. If item 2
        // falls into three pieces, they become 2, 3 and 4, and a later item 5 becomes 7.
        const int added = int(pieces.size()) - 1;
        for (qsizetype j = i + 1; j < planned.size(); ++j) {
            if (planned[j].index > item.index)
                planned[j].index += added;
        }
        // Slices already made must move too: items come in time order, so an earlier one may have
        // a higher index.
        for (Slice& slice : slices) {
            if (slice.item.index > item.index)
                slice.item.index += added;
        }
        // Item 2 in three pieces appends 3 twice. Each entry counts in the numbering left by the
        // entries before it, so their order matters.
        if (insertions) {
            for (int k = 0; k < added; ++k)
                insertions->append(item.index + 1);
        }
        for (size_t p = 0; p < pieces.size(); ++p)
            slices.append(
                Slice { WorkItem { item.index + int(p), pieces[p].first, pieces[p].second, item.reason },
                    plannedIndex, false });
    }
    std::stable_sort(slices.begin(), slices.end(),
        [](const Slice& a, const Slice& b) { return a.item.startSec < b.item.startSec; });
    return slices;
}

int LongSessionFileResumePlanner::remainingSliceCount(const QList<WorkItem>& items, double target)
{
    int count = 0;
    for (const WorkItem& item : items) {
        const double length = item.endSec - item.startSec;
        // Rounded to the nearest whole slice, but at least one per item: with a target of 60, 150
        // seconds count as 3 and 20 seconds as 1. Without a usable target or length, an item
        // counts as one.
        count
            += target > 0 && std::isfinite(length) ? std::max<int>(1, int(std::lround(length / target))) : 1;
    }
    return count;
}

int LongSessionFileResumePlanner::plannedSliceTotal(
    const QList<SegmentRecord>& segments, double sourceDuration)
{
    const int done = int(std::count_if(segments.cbegin(), segments.cend(), [](const SegmentRecord& segment) {
        return segment.status == LongSessionSegmentStatus::completed
            || segment.status == LongSessionSegmentStatus::empty;
    }));
    const QList<WorkItem> rest = workItems(segments, sourceDuration,
        LongSessionTranscriptionIntegrity::kGapTolerance, LongSessionTranscriptionIntegrity::kEndTolerance);
    // The total is never below one nor below the number of recorded segments. Five segments, four
    // of them done, with three slices remaining give 7.
    return std::max({ 1, int(segments.size()),
        done + remainingSliceCount(rest, LongSessionFileAudioSlicer::kImportSliceTargetSeconds) });
}

LongSessionFileResumePlanner::Share LongSessionFileResumePlanner::completedShare(
    const QList<SegmentRecord>& segments, double sourceDuration)
{
    // Without a usable duration the share is counted in slices; otherwise it is in milliseconds of
    // audio.
    if (!std::isfinite(sourceDuration) || sourceDuration <= 0) {
        const qint64 done
            = std::count_if(segments.cbegin(), segments.cend(), [](const SegmentRecord& segment) {
                  return segment.status == LongSessionSegmentStatus::completed
                      || segment.status == LongSessionSegmentStatus::empty;
              });
        return Share { done, plannedSliceTotal(segments, sourceDuration) };
    }
    std::vector<std::pair<double, double>> covered;
    for (const SegmentRecord& segment : segments) {
        if (!LongSessionTranscriptionIntegrity::isSettled(segment) || !segment.startSec || !segment.endSec)
            continue;
        // Clamping keeps time outside the file from counting; a range that ends up empty or
        // reversed is skipped.
        const double start = std::clamp(*segment.startSec, 0.0, sourceDuration);
        const double end = std::clamp(*segment.endSec, 0.0, sourceDuration);
        if (start < end)
            covered.emplace_back(start, end);
    }
    std::sort(covered.begin(), covered.end());
    double seconds = 0;
    // Overlapping time counts once, which relies on the sort by start: 0-10 and 5-15 add 10 and
    // then 5 seconds, giving 15000.
    double reached = 0;
    for (const auto& [start, end] : covered) {
        const double from = std::max(start, reached);
        if (end > from)
            seconds += end - from;
        reached = std::max(reached, end);
    }
    // The total is at least 1, even when a tiny duration rounds to zero milliseconds.
    return Share { std::llround(seconds * 1000), std::max<qint64>(1, std::llround(sourceDuration * 1000)) };
}

} // namespace velmora
