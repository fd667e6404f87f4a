#pragma once

#include "VelmoraTrovik/sessions/structure/LongStructureChunkPlan.h"
#include "VelmoraTrovik/values/StructureMode.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"

#include <QtGlobal>

// How large the chunks of a transcript clean-up are and how much a request
// may answer, from the mode's expected expansion and the context size. Pure;
// any thread.
namespace velmora::LongSessionStructureBudget {

// The expected length of the mode's output relative to its input, by its
// id: 1.1 for "formal", "diary" and any unknown id, 0.9 for "detailed" and
// "prd_outline", 0.4 for "todo".
double expansionRatio(const StructureMode& mode);

// The plan of one request. A context below 1024 tokens is planned as 1024
// but reported as given; chunks hold 200 to 3000 characters (6000 for the
// cloud), and the output budget is never below 128 tokens. The time-out
// ceiling is 300 s.
LongStructureChunkPlan plan(const StructureMode& mode, qint64 numCtx, StructureProviderKind provider);

} // namespace velmora::LongSessionStructureBudget
