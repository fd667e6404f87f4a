// The museum's derived-insights file ("derived-insights-v1.json") as a
// crash or a synced copy left it: what reads writes back and reads again as
// the same insights.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/store/MuseumStoreRecords.h"

using velmora::fuzz::require;
namespace File = velmora::MuseumStore::DerivedInsightsFile;

VELMORA_FUZZ_TARGET(museum_store)
{
    const auto insights = File::decode(input.toByteArray());
    if (!insights)
        return;
    const auto encoded = File::encode(*insights);
    require(encoded.has_value(), "read insights write back");
    const auto reread = File::decode(*encoded);
    require(reread.has_value(), "written insights read back");
    require(*reread == *insights, "written insights read back the same");
}
