/*
 * The function-local static constructs the mutex once, on first use, even when threads race.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"

namespace velmora::LongSessionRecordArchive {

OrderedTimedMutex& synchronizationLock()
{
    static OrderedTimedMutex lock(LockRank::longSessionArchiveSynchronization);
    return lock;
}

} // namespace velmora::LongSessionRecordArchive
