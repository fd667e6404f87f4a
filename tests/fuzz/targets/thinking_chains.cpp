// The museum's "thinking-chains-v1.json" as a drive synced it: what reads
// writes back and reads again the same, and its repair, which every load
// applies, leaves a repaired archive as it is.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/chains/MuseumThinkingChainArchive.h"

using velmora::MuseumThinkingChainArchive;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(thinking_chains)
{
    const auto archive = MuseumThinkingChainArchive::decode(input.toByteArray());
    if (!archive)
        return;
    const auto encoded = archive->encode();
    require(encoded.has_value(), "a read archive writes back");
    const auto reread = MuseumThinkingChainArchive::decode(*encoded);
    require(reread.has_value() && *reread == *archive, "a written archive reads back the same");

    const MuseumThinkingChainArchive repaired = archive->repaired();
    require(repaired.repaired() == repaired, "a repaired archive needs no more repair");
    const auto saved = repaired.encode();
    require(saved.has_value(), "a repaired archive writes back");
    const auto loaded = MuseumThinkingChainArchive::decode(*saved);
    require(loaded.has_value() && *loaded == repaired, "a repaired archive reads back the same");
}
