#pragma once

#include "VelmoraBase/concurrency/OrderedTimedMutex.h"

namespace velmora::LongSessionRecordArchive {

// Held while either archive's files are reorganised as a whole; taken
// before ShortRecordArchive's operation lock, never after it. One for the
// whole process. A reader may wait for it a while (try_lock_for).
OrderedTimedMutex& synchronizationLock();

} // namespace velmora::LongSessionRecordArchive
