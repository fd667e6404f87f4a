/*
 * Cuts a transcript into numbered source units and halves analysis windows built from such units.
 * All positions are counted in grapheme clusters through GraphemeIndex, not in UTF-16 units, so a
 * unit's range fits only the raw text it was cut from. The same raw text must therefore be given
 * to splitWindow, which uses those ranges to cut the context around each half.
 */
#include "VelmoraTrovik/longsession/analysis/LongSessionSourceSegmenter.h"

#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <algorithm>
#include <array>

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
    // A cluster of several scalars skips the switch above. CR LF is one such cluster, and it ends
    // the unit once, after both characters.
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
    // Ends the open range at `end` and begins the next one there. The start moves on even when the
    // range is dropped, so blank text is not carried into the next unit. In "你好。 \n再见" the first
    // unit is [0, 3), the blank range [3, 5) is skipped, and "再见" becomes [5, 7) with the id
    // S000002.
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
    // Text after the last sentence end still becomes a unit; when nothing is left, the range is
    // empty and close() drops it.
    close(text.count());
    return units;
}

QList<LongSessionAnalysisWindow> LongSessionSourceSegmenter::splitWindow(
    const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID, const QString& raw, qint64 context)
{
    QList<LongSessionSourceUnit> units;
    // Ids missing from the map are passed over, so the halves are balanced over the known units
    // only.
    for (const QString& id : window.coreSourceIDs) {
        const auto unit = unitsByID.constFind(id);
        if (unit != unitsByID.constEnd())
            units.append(*unit);
    }
    if (units.size() < 2)
        return { window };

    const GraphemeIndex text(raw);
    const qint64 length = text.count();
    // The characters of [start, end); empty when the range is empty or
    // leaves the text.
    const auto slice = [&](qint64 start, qint64 end) -> QString {
        if (start < 0 || end > length || start >= end)
            return {};
        return text.substring({ qsizetype(start), qsizetype(end - start) });
    };
    // Five known units give halves of two and three. At least two units are present here, so
    // neither half is empty and front() and back() below are valid.
    const qsizetype firstCount = units.size() / 2;
    const std::array<QList<LongSessionSourceUnit>, 2> halves { units.mid(0, firstCount),
        units.mid(firstCount) };
    QList<LongSessionAnalysisWindow> pieces;
    for (std::size_t half = 0; half < halves.size(); ++half) {
        const QList<LongSessionSourceUnit>& own = halves[half];
        LongSessionAnalysisWindow piece;
        piece.id = window.id + cformat("-%d", int(half + 1));
        QSet<QString> ownIDs;
        for (const LongSessionSourceUnit& unit : own) {
            piece.coreSourceIDs.append(unit.id);
            ownIDs.insert(unit.id);
        }
        // The range runs from the first to the last unit, so the window must list its ids in text
        // order.
        piece.coreStartChar = own.front().startChar;
        piece.coreEndChar = own.back().endChar;
        piece.contextBefore = slice(std::max<qint64>(piece.coreStartChar - context, 0), piece.coreStartChar);
        piece.contextAfter = slice(piece.coreEndChar, std::min<qint64>(piece.coreEndChar + context, length));
        // A window without a target list gives pieces without one; a window with a list gives each
        // piece a list, which may be empty.
        if (window.recoveryTargetSourceIDs) {
            QStringList targets;
            for (const QString& id : *window.recoveryTargetSourceIDs) {
                if (ownIDs.contains(id))
                    targets.append(id);
            }
            piece.recoveryTargetSourceIDs = targets;
        }
        pieces.append(std::move(piece));
    }
    return pieces;
}

} // namespace velmora
