// A session's "continuation.json" after a crash: what reads writes back and
// reads again as the same journal.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

using Store = velmora::LongSessionTranscriptStore;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(continuation_journal)
{
    const auto journal = Store::ContinuationJournal::decode(input.toByteArray());
    if (!journal)
        return;
    const auto encoded = journal->encode();
    if (!encoded)
        return;
    const auto reread = Store::ContinuationJournal::decode(*encoded);
    require(reread.has_value(), "a written journal reads back");
    require(*reread == *journal, "a written journal reads back the same");
}
