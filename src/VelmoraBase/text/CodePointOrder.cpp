#include "VelmoraBase/text/CodePointOrder.h"

#include <unicode/ustring.h>

namespace velmora {

std::strong_ordering CodePointOrder::compare(QStringView a, QStringView b)
{
    const int32_t result = u_strCompare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), true);
    return result <=> 0;
}

} // namespace velmora
