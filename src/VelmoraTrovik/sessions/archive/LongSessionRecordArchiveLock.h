#pragma once

#include "VelmoraBase/concurrency/OrderedMutex.h"

namespace velmora::LongSessionRecordArchive {

// Held while either archive's files are reorganised as a whole; taken
// before ShortRecordArchive's operation lock, never after it. One for the
// whole process.
OrderedMutex& synchronizationLock();

} // namespace velmora::LongSessionRecordArchive
