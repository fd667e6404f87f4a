#pragma once

#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"

#include <QString>

namespace velmora::LongSessionInsightService {

// One deterministic text of an accepted rolling generation, whose SHA-256 is
// stored as the output digest of the generation's provenance: every
// recorded field of its cards, topic updates, revisions and rejected
// sources, each component framed as its UTF-8 byte length, ":" and itself.
// Two generations that differ in any of them give different texts, an
// absent quote and an empty one included. Pure; any thread.
QString canonicalRollingArtifactForProvenance(const RollingGeneration& generation);

} // namespace velmora::LongSessionInsightService
