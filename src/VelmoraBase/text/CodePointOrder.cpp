#include "VelmoraBase/text/CodePointOrder.h"

#include <unicode/ustring.h>

#include <algorithm>

namespace velmora {

std::strong_ordering CodePointOrder::compare(QStringView a, QStringView b)
{
    // ICU takes a null pointer for "no string" and calls it equal to anything,
    // and a null QString's view has one; empty text simply sorts first.
    if (a.isEmpty() || b.isEmpty())
        return a.size() <=> b.size();
    // Below the surrogates code unit order is code point order, so the common
    // case of ids and names needs no library call.
    const qsizetype common = std::min(a.size(), b.size());
    const char16_t* x = a.utf16();
    const char16_t* y = b.utf16();
    qsizetype i = 0;
    while (i < common && x[i] == y[i])
        ++i;
    if (i == common)
        return a.size() <=> b.size();
    if (x[i] < 0xD800 && y[i] < 0xD800)
        return x[i] <=> y[i];
    const int32_t result = u_strCompare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), true);
    return result <=> 0;
}

} // namespace velmora
