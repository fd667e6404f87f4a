// "defaults.json" as a hand edit or another build left it: what reads
// writes back and reads again as the same values.

#include "fuzz/FuzzTarget.h"

#include "VelmoraBase/defaults/UserDefaultsCodec.h"

namespace Codec = velmora::UserDefaultsCodec;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(user_defaults)
{
    const auto decoded = Codec::decodeFile(input.toByteArray());
    if (!decoded)
        return;
    const QVariantMap* const values = &decoded->values;
    for (auto value = values->cbegin(); value != values->cend(); ++value) {
        // Normalizing a value that was just read must succeed and change nothing. The has_value()
        // test comes first because the result is dereferenced right after it.
        const auto normal = Codec::normalized(*value);
        require(normal.has_value() && Codec::sameValue(*normal, *value), "a read value is in canonical form");
    }
    // What did not decode is passed back in beside the values, since the last two checks look for
    // it in the reread file.
    const auto reread = Codec::decodeFile(Codec::encodeFile(*values, decoded->kept));
    require(reread.has_value(), "written defaults read back");
    // Both key lists come sorted from the map, so equal lists mean no key was lost or added, and
    // each lookup below finds a stored value.
    require(reread->values.keys() == values->keys(), "written defaults keep every key");
    for (auto value = values->cbegin(); value != values->cend(); ++value)
        require(Codec::sameValue(reread->values.value(value.key()), *value), "written defaults keep every value");
    // Only the keys are compared here, not what is stored under them.
    require(reread->kept.values.keys() == decoded->kept.values.keys(), "written defaults keep what did not decode");
    require(reread->kept.version == decoded->kept.version, "written defaults keep a newer version");
}
