// What the transition guard reads of the others' pending work, each from
// its owner, and the pending file work the file road answers.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"
#include "VelmoraTrovik/longsession/LongSessionLiveRecording.h"
#include "VelmoraTrovik/longsession/LongSessionLiveSegments.h"
#include "VelmoraTrovik/longsession/LongSessionRoadCoordinator.h"
#include "VelmoraTrovik/longsession/LongSessionTransitionGuard.h"

#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"

namespace velmora {

// Each ask reaches its owner when it is made: the guard is built before the
// roads it reads.
LongSessionTransitionGuardContext LongSessionRoadCoordinator::transitionGuardContext()
{
    return LongSessionTransitionGuardContext {
        .hasPendingLiveSegmentPersists = [this] { return m_segments->hasPendingLiveSegmentPersists(); },
        .flushLiveSegmentPersists = [this] { return m_segments->flushLiveSegmentPersists(); },
        .hasPendingContinuationSave = [this] { return m_live->hasPendingContinuationSave(); },
        .hasUnwrittenRecordsWithoutCapture = [this] { return m_live->hasUnwrittenRecordsWithoutCapture(); },
    };
}

bool LongSessionRoadCoordinator::hasPendingFileTranscription() const
{
    return m_fileImport->hasPendingFileTranscription();
}

} // namespace velmora
