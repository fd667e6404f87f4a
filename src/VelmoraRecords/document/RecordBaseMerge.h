#pragma once

#include "VelmoraRecords/document/LibraryTypes.h"
#include "VelmoraRecords/document/MarkdownRecord.h"

#include <expected>

namespace velmora {

// Combines an editor's record (local) with the file as it is now (current),
// both descended from the version the editor loaded (base), piece by piece:
// the title line with its provenance, the raw text, the text around them
// and the metadata comment. A piece changed on one side is taken from that
// side; a piece changed differently on both sides refuses with `conflict`.
// Only record documents with an identity comment are merged beyond the
// trivial cases, and the result is read back and checked before it is
// returned. Pure; any thread.
class RecordBaseMerge {
public:
    RecordBaseMerge() = delete;

    // `conflict` when the versions cannot be merged; `invalidDocument` or
    // `documentTooLarge` when a version cannot be read.
    static std::expected<MarkdownRecord, RecordLibraryError> merge(
        const MarkdownRecord& base, const MarkdownRecord& local, const MarkdownRecord& current);
};

} // namespace velmora
