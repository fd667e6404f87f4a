/*
 * Adds each non-null address to one mutex-guarded list.
 */
#include "VelmoraBase/concurrency/KeptToProcessEnd.h"

#include <mutex>
#include <vector>

namespace velmora {

void keepAddressToProcessEnd(const void* address)
{
    if (!address)
        return;
    static std::mutex mutex;
    // Held by pointer and never deleted: a plain static vector would be destroyed at exit.
    static auto* const kept = new std::vector<const void*>();
    std::lock_guard lock(mutex);
    kept->push_back(address);
}

} // namespace velmora
