#include "VelmoraBase/text/CodePointOrder.h"

#include <unicode/ustring.h>

namespace velmora {

std::strong_ordering CodePointOrder::compare(QStringView a, QStringView b)
{
    // ICU takes a null pointer for "no string" and calls it equal to anything,
    // and a null QString's view has one; empty text simply sorts first.
    if (a.isEmpty() || b.isEmpty())
        return a.size() <=> b.size();
    const int32_t result = u_strCompare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), true);
    return result <=> 0;
}

} // namespace velmora
