#include "VelmoraTrovik/longsession/analysis/LongSessionSourceSegmenter.h"

#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/UnicodeProperties.h"

namespace velmora {

namespace {

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A unit ends after this character: a sentence end or a line break.
bool endsUnit(QStringView character)
{
    if (character.size() == 1) {
        switch (character.front().unicode()) {
        case u'。':
        case u'！':
        case u'？':
        case u'!':
        case u'?':
        case u'…':
            return true;
        default:
            break;
        }
    }
    return UnicodeProperties::containsScalar(character, isLineBreak);
}

bool isBlank(QStringView text)
{
    return UnicodeProperties::consistsOfScalars(text, &UnicodeProperties::isWhiteSpace);
}

} // namespace

QList<LongSessionSourceUnit> LongSessionSourceSegmenter::sourceUnits(
    const QString& raw, const QString& revisionSHA256)
{
    const GraphemeIndex text(raw);
    QList<LongSessionSourceUnit> units;
    qsizetype start = 0;
    const auto close = [&](qsizetype end) {
        const GraphemeIndex::Range range { start, end - start };
        const QStringView unitText = text.view(range);
        start = end;
        if (range.count == 0 || isBlank(unitText))
            return;
        units.append(
            LongSessionSourceUnit { QStringLiteral("S%1").arg(units.size() + 1, 6, 10, QLatin1Char('0')),
                revisionSHA256, range.start, range.end(), unitText.toString() });
    };
    for (qsizetype position = 0; position < text.count(); ++position) {
        if (endsUnit(text.view({ position, 1 })) || position + 1 - start >= kMaxUnitChars)
            close(position + 1);
    }
    close(text.count());
    return units;
}

} // namespace velmora
