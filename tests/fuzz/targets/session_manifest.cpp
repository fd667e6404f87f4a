// A session folder's "manifest.json" as a crash or a synced copy left it:
// what reads writes back and reads again as the same manifest.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

using Store = velmora::LongSessionTranscriptStore;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(session_manifest)
{
    const auto manifest = Store::Manifest::decode(input.toByteArray());
    if (!manifest)
        return;
    const auto encoded = manifest->encode();
    // A read manifest whose dates no reader could take back does not
    // encode; everything else does.
    if (!encoded)
        return;
    const auto reread = Store::Manifest::decode(*encoded);
    require(reread.has_value(), "a written manifest reads back");
    require(*reread == *manifest, "a written manifest reads back the same");
}
