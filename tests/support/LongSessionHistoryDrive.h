#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"

namespace velmora::test {

// The history browser's owner over `model`, for a test standing in for the
// roads and requests that tell it what happened.
inline LongSessionHistoryPaging historyPagingOf(LongSessionSessionModel& model)
{
    return LongSessionHistoryPaging(model);
}

} // namespace velmora::test
