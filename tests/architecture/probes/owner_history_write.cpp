// Compiled as if it belonged to a road of the long session: the history
// browser's items have one writer, LongSessionHistoryPaging, which keeps its
// slice to itself, so a road that reaches the slice through the owner must
// not compile (owner_write_allowed.cpp, which compiles, writes through the
// owners alone).
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsession/LongSessionHistorySlice.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

int ownerProbe(velmora::LongSessionSessionModel& model, velmora::LongSessionHistoryPaging& history)
{
    history.openedRecordLeft();
    history.m_slice.selectedHistoryItem.reset();
    return model.history().selectedHistoryItem() ? 1 : 0;
}
