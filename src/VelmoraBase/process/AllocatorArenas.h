#pragma once

namespace velmora::AllocatorArenas {

// glibc gives a thread that allocates while another does an arena of its
// own, up to eight per core; what a worker frees stays in its arena and is
// reused only by the threads bound to it, so every worker pool and executor
// that touches a record's text, the museum's index or a layout keeps pages
// of its own, and the resident size grows with use though the memory in use
// does not. Two arenas keep that within bounds at little cost in contention.
inline constexpr int kLimit = 2;

// Caps the allocator's arenas at `kLimit`; call before any other thread
// starts (arenas made before stay). False where the allocator refuses.
bool limit();

// A freed block above glibc's mmap threshold raises that threshold to the
// block's size, and the trim threshold to twice it: after one big buffer of
// a worker (an index cache's encoding, a page's raster), the top of the
// second arena keeps megabytes of freed pages for the rest of the run, which
// a trim does not reach (it cuts the top of the main heap only). Fixed
// thresholds keep blocks from kMmapThreshold up in mappings of their own,
// given back when freed, and give back a top of more than kTrimThreshold.
inline constexpr int kMmapThreshold = 1024 * 1024;
inline constexpr int kTrimThreshold = 128 * 1024;

// Fixes both thresholds; call before any other thread starts. False where
// the allocator refuses.
bool fixThresholds();

// The arenas the allocator has made so far; -1 when it cannot tell.
int count();

} // namespace velmora::AllocatorArenas
