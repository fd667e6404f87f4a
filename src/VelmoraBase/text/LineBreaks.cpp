/*
 * Swaps each line-breaking character for one space, so the text keeps its length and a "\r\n" pair
 * becomes two spaces.
 */
#include "VelmoraBase/text/LineBreaks.h"

namespace velmora::LineBreaks {

bool isLineBreak(char32_t c)
{
    return (c >= U'\n' && c <= U'\r') || (c >= U'\x1C' && c <= U'\x1E') || c == U'\u0085' || c == U'\u2028'
        || c == U'\u2029';
}

QString oneLine(QStringView text)
{
    QString flat = text.toString();
    for (QChar& c : flat) {
        if (isLineBreak(c.unicode()))
            c = u' ';
    }
    return flat;
}

} // namespace velmora::LineBreaks
