// The wait for the history reads.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

#include "VelmoraBase/concurrency/InFlightWork.h"

namespace velmora {

bool LongSessionViewModel::waitForHistoryReadsToEnd(std::chrono::milliseconds limit) const
{
    return !m_historyReads || m_historyReads->waitUntilNone(limit);
}

} // namespace velmora
