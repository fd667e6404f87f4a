// Compiled as if it belonged to the transcript's owner: an owner holds its
// own slice alone, and another owner's items reach it only through the
// model's const getters, so a write of the insights' cards must not compile
// (owner_slice_allowed.cpp, which compiles, reads them instead).
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptSlice.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"

int ownerSliceProbe(
    velmora::LongSessionTranscriptSlice& transcript, const velmora::LongSessionSessionModel::Announcer& changes)
{
    using Property = velmora::LongSessionScreenProperty;
    changes.assign(transcript.queueDepth, transcript.queueDepth + 1, Property::queueDepth);
    changes.assign(changes.model().insightItems(), QList<velmora::LongSessionInsightItem>(), Property::insightItems);
    const QList<velmora::LongSessionInsightItem>& cards = changes.model().insightItems();
    return transcript.queueDepth + static_cast<int>(cards.size());
}
