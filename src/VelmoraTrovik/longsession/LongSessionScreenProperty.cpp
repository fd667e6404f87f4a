/*
 * Looks up a property's group in a constant table generated from the shared property list.
 */
#include "VelmoraTrovik/longsession/LongSessionScreenProperty.h"

#include <array>

namespace velmora {

namespace {

// The enum expands the same list, so indexes match: phase is 0 and yields status, rawText is 15
// and yields transcript.
constexpr std::array<LongSessionScreenGroup, kLongSessionScreenPropertyCount> kGroupOf {
#define VELMORA_LONG_SESSION_SCREEN_PROPERTY_GROUP(name, face, group) LongSessionScreenGroup::group,
    VELMORA_LONG_SESSION_SCREEN_PROPERTIES(VELMORA_LONG_SESSION_SCREEN_PROPERTY_GROUP)
#undef VELMORA_LONG_SESSION_SCREEN_PROPERTY_GROUP
};

} // namespace

LongSessionScreenGroup longSessionScreenGroupOf(LongSessionScreenProperty property)
{
    // Unchecked index: property must be a listed enumerator.
    return kGroupOf[static_cast<std::size_t>(property)];
}

} // namespace velmora
