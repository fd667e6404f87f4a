#pragma once

#include <QtGlobal>

namespace velmora::ResidentPages {

// A start touches much once and rarely again: our executable's code and
// read-only data as every area is built, the shared libraries' symbol tables
// (ICU's above all) as the dynamic linker binds our symbols, heap blocks the
// start-up's passes freed. Gives the heap's free pages back to the system and
// unmaps the resident pages of those read-only file mappings that hold
// nothing of their own (no page copied on a write); a later touch maps a page
// again from the page cache. Returns the kilobytes unmapped.
qint64 releaseStartupPages();

// What a page that was left (its widgets, models, layouts and the workers'
// buffers behind them) freed stays with the allocator, spread over its
// arenas in runs too fragmented for it to give back by itself: the resident
// size keeps the peak of every visit. Gives the heap's free pages back to
// the system; safe from any thread, costs a walk over the heap (a few
// milliseconds). True when some memory was given back.
bool releaseFreedHeap();

// Data read whole once and then only here and there (a table built into the
// executable, checked at its first use): unmaps the resident pages that lie
// wholly inside [data, data + size) when they belong to a read-only file
// mapping that holds nothing of its own, as above; a later read maps a page
// again from the page cache. Returns the kilobytes unmapped, at most (the
// range's size, or the mapping's resident part when that is less).
qint64 releaseReadOnlyData(const void* data, qsizetype size);

} // namespace velmora::ResidentPages
