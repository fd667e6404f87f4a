// The short-record outbox's journal as a crash or a synced copy left it:
// what reads writes back and reads again as the same journal.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/records/short/ShortRecordOutboxJournal.h"

using velmora::ShortRecordOutboxJournal;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(outbox_journal)
{
    const auto journal = ShortRecordOutboxJournal::decode(input.toByteArray());
    if (!journal)
        return;
    const auto reread = ShortRecordOutboxJournal::decode(journal->encoded());
    require(reread.has_value(), "a written journal reads back");
    require(*reread == *journal, "a written journal reads back the same");
}
