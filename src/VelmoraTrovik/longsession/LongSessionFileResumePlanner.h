#pragma once

#include "VelmoraTrovik/longsession/LongSessionTranscriptStore.h"

#include <QList>
#include <QString>

namespace velmora {

// Which time ranges of an interrupted file import still need recognition:
// every unsettled segment with a known range is redone under its own index,
// and every stretch of the source that no settled segment covers and no
// redone one takes care of becomes a "gap" under a new index after the
// largest one. Pure and stateless.
class LongSessionFileResumePlanner {
public:
    using SegmentRecord = LongSessionTranscriptStore::SegmentRecord;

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
};

} // namespace velmora
