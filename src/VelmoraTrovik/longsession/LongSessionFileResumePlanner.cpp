#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"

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
                work.append(WorkItem { segment.index, *segment.startSec, *segment.endSec, segment.status });
        } else if (known && *segment.startSec < *segment.endSec) {
            covered.emplace_back(*segment.startSec, *segment.endSec);
        }
    }
    const QList<WorkItem> redo = work;

    std::stable_sort(
        covered.begin(), covered.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    std::vector<Range> merged;
    for (const Range& range : covered) {
        if (!merged.empty() && range.first <= merged.back().second + g)
            merged.back().second = std::max(merged.back().second, range.second);
        else
            merged.push_back(range);
    }

    std::vector<Range> gaps;
    double cursor = 0;
    for (const Range& range : merged) {
        if (range.first > cursor + g)
            gaps.emplace_back(cursor, range.first);
        cursor = std::max(cursor, range.second);
    }
    if (cursor < d - endTolerance)
        gaps.emplace_back(cursor, d);

    int next = 0;
    for (const SegmentRecord& segment : ordered)
        next = std::max(next, segment.index + 1);
    for (const Range& gap : gaps) {
        const bool redone = std::any_of(redo.begin(), redo.end(), [&](const WorkItem& item) {
            return item.startSec <= gap.first + g && item.endSec >= gap.second - g;
        });
        if (redone)
            continue;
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

    std::stable_sort(work.begin(), work.end(),
        [](const WorkItem& a, const WorkItem& b) { return a.startSec < b.startSec; });
    return work;
}

} // namespace velmora
