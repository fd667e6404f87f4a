/*
 * Tells whether a text is mostly one repeated scalar: it tallies the scalars outside punctuation
 * and white space and compares the highest tally with their total.
 */
#include "VelmoraTrovik/engines/DecoderLoopText.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <map>

namespace velmora::DecoderLoopText {

bool isPunctuationOrWhitespace(char32_t c)
{
    return UnicodeProperties::isPunctuation(c) || TextTrimming::isWhitespaceOrNewline(c) || c == U'~'
        || c == U'～';
}

bool isSingleCharacterDecoderLoop(QStringView text, int minCoreCount, double dominantRatio)
{
    std::map<char32_t, qint64> counts;
    qint64 core = 0;
    qint64 most = 0;
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (!isPunctuationOrWhitespace(c)) {
            ++core;
            most = std::max(most, ++counts[c]);
        }
        return true;
    });
    // The zero test prevents a division by zero when minCoreCount is 0. Nine equal scalars out of
    // ten give 0.9.
    if (core < qint64(minCoreCount) || core == 0)
        return false;
    return double(most) / double(core) >= dominantRatio;
}

} // namespace velmora::DecoderLoopText
