#pragma once

namespace velmora {

// How the recognition of one segment ended. The manifest and the segment
// journal store it by name (LongSessionTranscriptStore::segmentStatusName).
enum class LongSessionSegmentStatus {
    completed,
    empty,
    failed,
    hitTokenLimit,
    unresolvedLanguage,
    // A name this version does not know, or none; the record keeps the name
    // it was read with and writes it back unchanged.
    unknown,
};

} // namespace velmora
