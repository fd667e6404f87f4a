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

// The arenas the allocator has made so far; -1 when it cannot tell.
int count();

} // namespace velmora::AllocatorArenas
