// The library's ".velmora-records.md" as a drive synced it: what reads is
// valid, and its file as written reads back the same.

#include "fuzz/FuzzTarget.h"

#include "VelmoraRecords/store/RecordPresentationIndex.h"

using velmora::RecordPresentationIndex;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(presentation_index)
{
    const auto index = RecordPresentationIndex::decode(input);
    if (!index)
        return;
    require(
        index->records.size() <= RecordPresentationIndex::kMaximumRecordCount, "an index keeps to its count");
    for (const RecordPresentationIndex::Entry& entry : index->records)
        require(RecordPresentationIndex::isValidRelativePath(entry.relativePath), "an entry's path is valid");
    const auto bytes = index->encoded();
    if (!bytes)
        return;
    const auto reread = RecordPresentationIndex::decode(*bytes);
    require(reread.has_value(), "a written index reads back");
    require(*reread == *index, "a written index reads back the same");
}
