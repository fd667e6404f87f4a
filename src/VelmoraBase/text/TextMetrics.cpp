/*
 * Measures text length in different units: scalars and UTF-8 bytes are counted here by one walk
 * over the UTF-16 units with a shared surrogate pair test, graphemes and non-blank scalars through
 * the neighbouring text helpers.
 */
#include "VelmoraBase/text/TextMetrics.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

namespace velmora {

namespace {

bool startsPair(QStringView text, qsizetype i)
{
    // The size check comes before the read of the next unit, so a high surrogate that ends the
    // text is no pair.
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

} // namespace

qsizetype TextMetrics::graphemeCount(QStringView text)
{
    return Graphemes::count(text);
}

qsizetype TextMetrics::scalarCount(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); i += startsPair(text, i) ? 2 : 1)
        ++n;
    return n;
}

qsizetype TextMetrics::utf8ByteCount(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (startsPair(text, i)) {
            bytes += 4;
            i += 2;
            continue;
        }
        const char16_t unit = text[i].unicode();
        // "aé" followed by an emoji outside the BMP gives 1 + 2 + 4 = 7.
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        ++i;
    }
    return bytes;
}

qsizetype TextMetrics::nonBlankScalarCount(QStringView text)
{
    qsizetype n = 0;
    UnicodeProperties::forEachScalar(text, [&n](char32_t c) {
        if (!TextTrimming::isWhitespaceOrNewline(c))
            ++n;
        return true;
    });
    return n;
}

} // namespace velmora
