#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"

#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace velmora {

namespace {

bool isBlank(QStringView text)
{
    return UnicodeProperties::consistsOfScalars(text, &UnicodeProperties::isWhiteSpace);
}

// A unit ends after this character: a sentence mark, a "." before white
// space or at the end of the text, or a line feed. A CR LF pair is one
// character and ends nothing; `next` is empty at the end of the text.
bool endsUnit(QStringView character, QStringView next)
{
    if (character.size() != 1)
        return false;
    switch (character.front().unicode()) {
    case u'。':
    case u'！':
    case u'？':
    case u'!':
    case u'?':
    case u'；':
    case u';':
    case u'\n':
        return true;
    case u'.':
        return next.isEmpty() || isBlank(next);
    default:
        return false;
    }
}

} // namespace

QList<LongSessionSourceUnit> LongSessionSourceSegmenter::sourceUnits(
    const QString& raw, const QString& revisionSHA256)
{
    const GraphemeIndex text(raw);
    QList<LongSessionSourceUnit> units;
    qsizetype start = 0;
    // Every piece takes the next ordinal, a blank one too, so ids follow the
    // text position even where blank pieces are left out.
    qsizetype ordinal = 0;
    const auto close = [&](qsizetype end) {
        const GraphemeIndex::Range range { start, end - start };
        const QStringView unitText = text.view(range);
        start = end;
        if (range.count == 0)
            return;
        ++ordinal;
        if (isBlank(unitText))
            return;
        units.append(LongSessionSourceUnit { QStringLiteral("S%1").arg(ordinal, 6, 10, QLatin1Char('0')),
            revisionSHA256, range.start, range.end(), unitText.toString() });
    };
    for (qsizetype position = 0; position < text.count(); ++position) {
        const QStringView next = position + 1 < text.count() ? text.view({ position + 1, 1 }) : QStringView();
        if (endsUnit(text.view({ position, 1 }), next) || position + 1 - start >= kMaxUnitChars)
            close(position + 1);
    }
    close(text.count());
    return units;
}

QList<LongSessionAnalysisWindow> LongSessionSourceSegmenter::splitWindow(
    const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID, const QString& raw, qint64 context)
{
    QList<LongSessionSourceUnit> units;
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
        piece.coreStartChar = own.front().startChar;
        piece.coreEndChar = own.back().endChar;
        piece.contextBefore = slice(std::max<qint64>(piece.coreStartChar - context, 0), piece.coreStartChar);
        piece.contextAfter = slice(piece.coreEndChar, std::min<qint64>(piece.coreEndChar + context, length));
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
