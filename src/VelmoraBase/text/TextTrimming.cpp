#include "VelmoraBase/text/TextTrimming.h"

#include <unicode/uchar.h>

namespace velmora {

namespace {

// Neither set holds an astral character, so the text is walked by UTF-16
// unit; a surrogate is never trimmed.
template <class Test> QString trimmed(QStringView text, Test test)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && test(char32_t(text[start].unicode())))
        ++start;
    while (end > start && test(char32_t(text[end - 1].unicode())))
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace

bool TextTrimming::isWhitespaceOrNewline(char32_t c)
{
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85)
        return true;
    return U_GET_GC_MASK(UChar32(c)) & U_GC_Z_MASK;
}

QString TextTrimming::trimmedSpacesAndTabs(QStringView text)
{
    return trimmed(text, isSpaceOrTab);
}

QString TextTrimming::trimmedWhitespacesAndNewlines(QStringView text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

bool TextTrimming::isBlank(QStringView text)
{
    for (const QChar unit : text) {
        if (!isWhitespaceOrNewline(unit.unicode()))
            return false;
    }
    return true;
}

} // namespace velmora
