#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"

namespace velmora::LongSessionRecordArchive {

OrderedMutex& synchronizationLock()
{
    static OrderedMutex lock(LockRank::longSessionArchiveSynchronization);
    return lock;
}

} // namespace velmora::LongSessionRecordArchive
