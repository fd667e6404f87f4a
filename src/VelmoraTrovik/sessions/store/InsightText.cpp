/*
 * Searches, compares, cuts and counts text by user-perceived character instead of UTF-16 code
 * unit. The functions that do so first ask `isSimple`; if it holds, plain Qt string operations on
 * code units give the answer, otherwise the work goes to grapheme clusters, normalization or
 * folded search. Both routes must agree, so a change to one branch usually needs its counterpart
 * changed as well. Nothing is kept between calls.
 */
#include "VelmoraTrovik/sessions/store/InsightText.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr FoldOptions kCanonical = FoldOption::composed;
constexpr FoldOptions kIgnoringCase = FoldOption::lowercase | FoldOption::composed;

} // namespace

// True when each code unit is a character by itself, so that an index into the units is also a
// character offset. Empty text counts as simple.
bool InsightText::isSimple(QStringView text)
{
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return Graphemes::isStandaloneUnit(c.unicode()); });
}

QStringList InsightText::characters(QStringView text)
{
    QStringList characters;
    if (isSimple(text)) {
        characters.reserve(text.size());
        for (QChar unit : text)
            characters.append(QString(unit));
        return characters;
    }
    const QList<TextRange> clusters = Graphemes::clusters(text);
    characters.reserve(clusters.size());
    for (const TextRange& cluster : clusters)
        characters.append(composedCharacter(text.sliced(cluster.location, cluster.length)));
    return characters;
}

// Gives canonically equal characters the same code units, so set lookups and list comparisons can
// use plain string equality: "e" followed by U+0301 becomes the single unit U+00E9.
QString InsightText::composedCharacter(QStringView character)
{
    if (character.size() == 1 && Graphemes::isStandaloneUnit(character.front().unicode()))
        return character.toString();
    return Normalization::nfc(character);
}

qsizetype InsightText::length(QStringView text)
{
    return isSimple(text) ? text.size() : Graphemes::count(text);
}

QString InsightText::trimmed(QStringView text)
{
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

bool InsightText::isWhitespaceCharacter(QStringView character)
{
    // Only the first scalar of the character decides; an empty view is not white space.
    return !character.isEmpty() && UnicodeProperties::isWhiteSpace(UnicodeProperties::firstScalar(character));
}

bool InsightText::isNewlineScalar(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool InsightText::equal(QStringView a, QStringView b)
{
    if (a == b)
        return true;
    // Two simple texts with different units are taken as different, which spares the normalization
    // below.
    if (isSimple(a) && isSimple(b))
        return false;
    return Normalization::canonicallyEqual(a, b);
}

bool InsightText::contains(QStringView text, QStringView needle)
{
    // `QStringView::contains` would report an empty needle as found; here it is found nowhere.
    if (needle.isEmpty())
        return false;
    if (isSimple(text) && isSimple(needle))
        return text.contains(needle);
    return !TextFolding::findAll(text, needle, kCanonical).isEmpty();
}

bool InsightText::containsIgnoringCase(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return false;
    if (isSimple(text) && isSimple(needle))
        return text.toString().toLower().contains(needle.toString().toLower());
    return !TextFolding::findAll(text, needle, kIgnoringCase).isEmpty();
}

bool InsightText::containsAnyIgnoringCase(QStringView text, const QStringList& needles)
{
    if (needles.isEmpty() || text.isEmpty())
        return false;
    // The text is lowered once for all the needles. A needle that is not simple cannot use that
    // copy and goes through the folded search on the original text.
    if (isSimple(text)) {
        const QString lowered = text.toString().toLower();
        return std::any_of(needles.begin(), needles.end(), [&](const QString& needle) {
            if (needle.isEmpty())
                return false;
            if (isSimple(needle))
                return lowered.contains(needle.toLower());
            return containsIgnoringCase(text, needle);
        });
    }
    // Folding the text once up front avoids repeating that work for each needle.
    const TextFolding::Haystack haystack = TextFolding::haystack(text, kIgnoringCase);
    return std::any_of(needles.begin(), needles.end(),
        [&](const QString& needle) { return !TextFolding::findAll(haystack, needle).isEmpty(); });
}

std::optional<qsizetype> InsightText::firstOffset(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return std::nullopt;
    if (isSimple(text) && isSimple(needle)) {
        // In simple text the code unit index can be returned directly as the character offset.
        const qsizetype at = text.indexOf(needle);
        return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
    }
    const QList<TextRange> found = TextFolding::findAll(text, needle, kCanonical);
    return found.isEmpty() ? std::nullopt : std::optional<qsizetype>(found.front().location);
}

std::optional<qsizetype> InsightText::lastOffset(QStringView text, QStringView needle)
{
    if (needle.isEmpty())
        return std::nullopt;
    if (isSimple(text) && isSimple(needle)) {
        const qsizetype at = text.lastIndexOf(needle);
        return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
    }
    const QList<TextRange> found = TextFolding::findAll(text, needle, kCanonical);
    return found.isEmpty() ? std::nullopt : std::optional<qsizetype>(found.back().location);
}

bool InsightText::hasPrefix(QStringView text, QStringView prefix)
{
    if (isSimple(text) && isSimple(prefix))
        return text.startsWith(prefix);
    // Whole characters are compared, so "e" is not a prefix of "e" followed by U+0301, although
    // the code units alone would match. An empty prefix matches.
    const QStringList head = characters(prefix);
    const QStringList all = characters(text);
    return head.size() <= all.size() && std::equal(head.begin(), head.end(), all.begin());
}

bool InsightText::hasSuffix(QStringView text, QStringView suffix)
{
    if (isSimple(text) && isSimple(suffix))
        return text.endsWith(suffix);
    const QStringList tail = characters(suffix);
    const QStringList all = characters(text);
    // The size test must come first: with a longer suffix, `all.end() - tail.size()` would point
    // before the start of the list.
    return tail.size() <= all.size() && std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

// Empty pieces are kept, so n separators give n + 1 pieces: "a,,b" cut at "," gives "a", "" and
// "b".
QStringList InsightText::split(QStringView text, const InsightCharacterSet& separators)
{
    QStringList pieces;
    QString current;
    if (isSimple(text)) {
        for (QChar unit : text) {
            if (separators.contains(QString(unit)))
                pieces.append(std::exchange(current, QString()));
            else
                current.append(unit);
        }
        pieces.append(current);
        return pieces;
    }
    for (const TextRange& cluster : Graphemes::clusters(text)) {
        const QStringView character = text.sliced(cluster.location, cluster.length);
        // The composed form serves only the lookup; the pieces receive the text's own code units.
        if (separators.contains(composedCharacter(character)))
            pieces.append(std::exchange(current, QString()));
        else
            current.append(character);
    }
    pieces.append(current);
    return pieces;
}

// Going by code unit is enough, as each newline scalar fits in one unit and none is a surrogate.
// CR LF counts as two breaks, so "a\r\nb" gives an empty piece in the middle, which
// `parsedSummaryProtocol` skips.
QStringList InsightText::splitAtNewlines(QStringView text)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewlineScalar(text[i].unicode())) {
            pieces.append(text.sliced(start, i - start).toString());
            start = i + 1;
        }
    }
    pieces.append(text.sliced(start).toString());
    return pieces;
}

} // namespace velmora
