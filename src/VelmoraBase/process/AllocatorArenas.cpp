/*
 * Adjusts glibc's malloc for the whole process through mallopt, and counts its arenas by searching
 * the XML report of malloc_info.
 */
#include "VelmoraBase/process/AllocatorArenas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace velmora::AllocatorArenas {

bool limit()
{
    return ::mallopt(M_ARENA_MAX, kLimit) == 1;
}

bool fixThresholds()
{
    // Kept in a variable so that the second call is made even when the first is refused.
    const bool mapped = ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
    return ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1 && mapped;
}

int count()
{
    // malloc_info writes one <heap nr="…"> element per arena.
    char* text = nullptr;
    std::size_t size = 0;
    FILE* stream = ::open_memstream(&text, &size);
    if (!stream)
        return -1;
    const bool written = ::malloc_info(0, stream) == 0;
    // Closing flushes the stream, so the text is complete only from here on.
    std::fclose(stream);
    int heaps = written ? 0 : -1;
    for (const char* at = text; written && (at = std::strstr(at, "<heap nr=")); ++at)
        ++heaps;
    std::free(text);
    return heaps;
}

} // namespace velmora::AllocatorArenas
