#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"

#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/sessions/analysisrecords/PostMeetingCapabilityProfile.h"

#include "VelmoraBase/format/CFormat.h"
#include "VelmoraBase/text/GraphemeIndex.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

namespace velmora {

namespace {

bool isBlank(QStringView text)
{
    return UnicodeProperties::consistsOfScalars(text, &UnicodeProperties::isWhiteSpace);
}

// Whether a piece is nothing but a note's Markdown: the number of a
// numbered heading or list item alone ("## 2.", "1."), the "!" that opens
// an image, or marks alone once links count with their label and tags not
// at all (a rule, a table rule, a fence, an image without a label).
// Sentence marks alone, emoji and symbols are speech and stay units.
bool isMarkdownOnly(QStringView piece, QStringView next)
{
    static const QRegularExpression numbering(QStringLiteral(R"(^\s*(?:#{1,6}\s*)?\d{1,9}[.)]\s*$)"));
    static const QRegularExpression link(QStringLiteral(R"(!?\[([^\]]*)\]\([^)]*\))"));
    static const QRegularExpression tag(QStringLiteral(R"(<[^>]*>)"));
    static const QRegularExpression marksOnly(QStringLiteral(R"(^[\s#>*+\-_=|~`\[\]():!]*$)"));
    static const QRegularExpression markdownMark(QStringLiteral(R"([#*\-_=|~`\[\]])"));
    QString text = piece.toString();
    if (numbering.match(text).hasMatch())
        return true;
    if (text.trimmed() == u"!" && next == u"[")
        return true;
    const bool hadMarkup = text.contains(link) || text.contains(tag);
    text.replace(link, QStringLiteral("\\1"));
    text.remove(tag);
    if (!marksOnly.match(text).hasMatch())
        return false;
    return hadMarkup || markdownMark.match(text).hasMatch();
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

QString slice(const GraphemeIndex& text, qint64 start, qint64 end)
{
    if (start < 0 || end > text.count() || start >= end)
        return {};
    return text.substring({ qsizetype(start), qsizetype(end - start) });
}

// A window over consecutive units with `context` characters of the text on
// either side of its core.
LongSessionAnalysisWindow windowOver(
    QString id, const QList<LongSessionSourceUnit>& units, const GraphemeIndex& text, qint64 context)
{
    LongSessionAnalysisWindow window;
    window.id = std::move(id);
    for (const LongSessionSourceUnit& unit : units)
        window.coreSourceIDs.append(unit.id);
    window.coreStartChar = units.front().startChar;
    window.coreEndChar = units.back().endChar;
    window.contextBefore
        = slice(text, std::max<qint64>(window.coreStartChar - context, 0), window.coreStartChar);
    window.contextAfter
        = slice(text, window.coreEndChar, std::min<qint64>(window.coreEndChar + context, text.count()));
    return window;
}

QList<LongSessionAnalysisWindow> split(const LongSessionAnalysisWindow& window,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID, const GraphemeIndex& text, qint64 context)
{
    QList<LongSessionSourceUnit> units;
    for (const QString& id : window.coreSourceIDs) {
        const auto unit = unitsByID.constFind(id);
        if (unit != unitsByID.constEnd())
            units.append(*unit);
    }
    if (units.size() < 2)
        return { window };

    const qsizetype firstCount = units.size() / 2;
    const std::array<QList<LongSessionSourceUnit>, 2> halves { units.mid(0, firstCount),
        units.mid(firstCount) };
    QList<LongSessionAnalysisWindow> pieces;
    for (std::size_t half = 0; half < halves.size(); ++half) {
        LongSessionAnalysisWindow piece
            = windowOver(window.id + cformat("-%d", int(half + 1)), halves[half], text, context);
        if (window.recoveryTargetSourceIDs) {
            const QSet<QString> ownIDs(piece.coreSourceIDs.begin(), piece.coreSourceIDs.end());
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

// The largest rendered input a window may have before it is split.
qint64 inputLimit(const PostMeetingCapabilityProfile& profile)
{
    if (profile.supportsWholeTranscript)
        return std::max<qint64>(profile.wholeTranscriptCharacterLimit, 6000);
    if (profile.extractionCoreHardLimitCharacters <= 1800)
        return 2600;
    return profile.extractionCoreHardLimitCharacters + 2 * profile.contextCharactersPerSide + 1000;
}

QString windowID(qsizetype ordinal)
{
    return QStringLiteral("W%1").arg(ordinal, 4, 10, QLatin1Char('0'));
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
        const QStringView next = end < text.count() ? text.view({ end, 1 }) : QStringView();
        if (isBlank(unitText) || isMarkdownOnly(unitText, next))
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

LongSessionSourceSegmenter::UnitsByID LongSessionSourceSegmenter::unitsByID(
    const QList<LongSessionSourceUnit>& units)
{
    UnitsByID byID;
    byID.reserve(units.size());
    for (const LongSessionSourceUnit& unit : units)
        byID.insert(unit.id, unit);
    return byID;
}

QList<LongSessionAnalysisWindow> LongSessionSourceSegmenter::windows(
    const QList<LongSessionSourceUnit>& units, const QString& raw,
    const PostMeetingCapabilityProfile& profile)
{
    if (units.isEmpty())
        return {};
    const qint64 limit = inputLimit(profile);
    const UnitsByID byID = unitsByID(units);
    const GraphemeIndex text(raw);

    if (profile.supportsWholeTranscript && text.count() <= profile.wholeTranscriptCharacterLimit) {
        const LongSessionAnalysisWindow whole = windowOver(windowID(1), units, text, 0);
        if (extractionInputCharacterCount(whole, byID) <= limit)
            return { whole };
    }

    QList<LongSessionAnalysisWindow> packed;
    QList<LongSessionSourceUnit> group;
    qint64 size = 0;
    const auto close = [&] {
        packed.append(windowOver(windowID(packed.size() + 1), group, text, profile.contextCharactersPerSide));
        group.clear();
        size = 0;
    };
    for (const LongSessionSourceUnit& unit : units) {
        const qint64 unitSize = unit.endChar - unit.startChar;
        if (!group.isEmpty() && size + unitSize > profile.extractionCoreTargetCharacters)
            close();
        group.append(unit);
        size += unitSize;
        if (size >= profile.extractionCoreHardLimitCharacters)
            close();
    }
    if (!group.isEmpty())
        close();

    // Windows still to fit, the next one last.
    QList<LongSessionAnalysisWindow> pending(packed.rbegin(), packed.rend());
    QList<LongSessionAnalysisWindow> accepted;
    while (!pending.isEmpty()) {
        LongSessionAnalysisWindow window = pending.takeLast();
        if (extractionInputCharacterCount(window, byID) > limit) {
            const QList<LongSessionAnalysisWindow> halves
                = split(window, byID, text, profile.contextCharactersPerSide);
            if (halves.size() > 1) {
                pending.append(halves.back());
                pending.append(halves.front());
                continue;
            }
        }
        accepted.append(std::move(window));
    }
    for (qsizetype index = 0; index < accepted.size(); ++index)
        accepted[index].id = windowID(index + 1);
    return accepted;
}

QList<LongSessionAnalysisWindow> LongSessionSourceSegmenter::splitWindow(
    const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID, const QString& raw, qint64 context)
{
    return split(window, unitsByID, GraphemeIndex(raw), context);
}

qint64 LongSessionSourceSegmenter::extractionInputCharacterCount(
    const LongSessionAnalysisWindow& window, const UnitsByID& unitsByID)
{
    // "[CORE_SOURCE_UNITS]" and its line feed.
    qint64 count = 20;
    for (qsizetype index = 0; index < window.coreSourceIDs.size(); ++index) {
        const QString& id = window.coreSourceIDs.at(index);
        const auto unit = unitsByID.constFind(id);
        if (unit == unitsByID.constEnd())
            continue;
        // "[id] text", and the line feed before every line but the first
        // entry of the list.
        count += Graphemes::count(id) + (unit->endChar - unit->startChar) + 3 + (index > 0 ? 1 : 0);
    }
    if (!window.contextBefore.isEmpty())
        count += 27 + Graphemes::count(window.contextBefore) + 2;
    if (!window.contextAfter.isEmpty())
        count += 26 + Graphemes::count(window.contextAfter) + 2;
    return count;
}

QString LongSessionSourceSegmenter::substring(const QString& raw, qint64 start, qint64 end)
{
    return slice(GraphemeIndex(raw), start, end);
}

} // namespace velmora
