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

} // namespace velmora::ResidentPages
