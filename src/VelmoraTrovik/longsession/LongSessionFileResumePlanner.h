#pragma once

#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace velmora {

// Which time ranges of an interrupted file import still need recognition:
// every unsettled segment with a known range is redone under its own index,
// and every stretch of the source that no settled segment covers and no
// redone one takes care of becomes a "gap" under a new index after the
// largest one. Pure and stateless.
class LongSessionFileResumePlanner {
public:
    using SegmentRecord = LongSessionSegmentRecord;

    struct WorkItem {
        int index = 0; // the redone segment's, or a new one for a gap
        double startSec = 0;
        double endSec = 0;
        QString reason; // the redone segment's status, or "gap"

        bool operator==(const WorkItem&) const = default;
    };

    // Sorted by start, redone segments before gaps of the same start. No
    // work for a source duration that is not a positive finite number. The
    // file import passes LongSessionTranscriptionIntegrity's tolerances.
    static QList<WorkItem> workItems(const QList<SegmentRecord>& segments, double sourceDuration,
        double gapTolerance, double endTolerance);

    // One piece of a work item cut to slice length.
    struct Slice {
        WorkItem item; // the piece, under the index it is stored with
        int plannedIndex = 0; // the index of the work item it comes from, as planned
        bool whole = true; // the work item was not cut

        bool operator==(const Slice&) const = default;
    };

    // The cut times of a range of the source, from its start to its end.
    using CutPlan = std::function<std::vector<double>(double startSec, double endSec)>;

    // The work items cut where `cutsOf` puts the cuts (the file slicer's
    // plan), so that no piece is longer than one slice; pieces of 0.05 s or
    // less are dropped, as the slicer drops them. The first piece of a cut
    // item keeps its index and the others take the ones after it, so index
    // order stays time order: every item and stored segment above a cut
    // item's index moves up by its added pieces. `insertions` receives, in
    // order, the indices to reserve in the session's store for that (each
    // one shifts the stored segments at or above it by one). Sorted by start.
    static QList<Slice> slicedWorkItems(
        const QList<WorkItem>& items, const CutPlan& cutsOf, QList<int>* insertions);

    // How many slices the rest of an interrupted import still needs: each
    // work item counts as the slices of about `target` seconds it makes.
    static int remainingSliceCount(const QList<WorkItem>& items, double target);

    // The slices a whole import of the source takes by what its segments
    // say: the finished ones and the ten-minute slices the rest still
    // needs; never fewer than the segments, at least 1.
    static int plannedSliceTotal(const QList<SegmentRecord>& segments, double sourceDuration);

    // How much of the source is done, as a part and a whole for a
    // percentage: the milliseconds the settled segments cover out of the
    // source's when its length is known, else the finished segments out of
    // plannedSliceTotal.
    struct Share {
        qint64 done = 0;
        qint64 total = 1;

        bool operator==(const Share&) const = default;
    };
    static Share completedShare(const QList<SegmentRecord>& segments, double sourceDuration);
};

} // namespace velmora
