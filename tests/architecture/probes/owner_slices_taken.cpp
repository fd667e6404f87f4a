// Compiled as if it belonged to the transcript's owner: only the holder of
// the owners' key (the coordinator, and the tests' fixture) is handed the
// model's slices, so an owner or a road that asks the model for them must not
// compile (owner_slice_allowed.cpp, which compiles, works on its own slice).
#include "VelmoraTrovik/longsession/LongSessionOwnerKey.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionSlices.h"

int ownerSliceProbe(velmora::LongSessionSessionModel& model)
{
    velmora::LongSessionSessionSlices& slices = model.slices(velmora::LongSessionOwnerKey());
    slices.insights.items.clear();
    return static_cast<int>(model.insightItems().size());
}
