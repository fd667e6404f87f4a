// The museum's rules file "keywords-v1.json" as a drive synced it or a user
// edited it: what reads writes back and reads again as the same rules.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/museum/index/MuseumValues.h"

using velmora::fuzz::require;
namespace RulesFile = velmora::MuseumRulesFile;

VELMORA_FUZZ_TARGET(keyword_rules)
{
    const auto rules = RulesFile::decode(input.toByteArray());
    if (!rules)
        return;
    const auto encoded = RulesFile::encode(*rules);
    require(encoded.has_value(), "read rules write back");
    const auto reread = RulesFile::decode(*encoded);
    require(reread.has_value(), "written rules read back");
    require(*reread == *rules, "written rules read back the same");
}
