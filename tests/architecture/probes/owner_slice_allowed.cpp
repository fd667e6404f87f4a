// Compiled as if it belonged to the transcript's owner: an owner is handed
// its own slice of the session's state and the model's announcer, writes its
// slice and announces the write, and reads the rest of the state through the
// model's const getters, so this must compile (owner_other_slice_write.cpp
// differs from it by a write of another owner's slice).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptSlice.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

int ownerSliceProbe(
    velmora::LongSessionTranscriptSlice& transcript, const velmora::LongSessionSessionModel::Announcer& changes)
{
    using Property = velmora::LongSessionScreenProperty;
    changes.assign(transcript.queueDepth, transcript.queueDepth + 1, Property::queueDepth);
    const QList<velmora::LongSessionInsightItem>& cards = changes.model().insightItems();
    return transcript.queueDepth + static_cast<int>(cards.size());
}
