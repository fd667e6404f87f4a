/*
 * Decides whether a cleaned-up transcript is still faithful to its source, and supplies a plain
 * clean-up to use in its place. The check compares lengths, wording paragraph by paragraph,
 * numbers, and headings or bullets, in that order, and reports the first rule that is broken.
 * Lengths and wording are measured against the source with its disfluencies removed, so that
 * dropping fillers is not held against the candidate. Numbers are compared as sets of strings,
 * into which spoken Chinese numerals are also translated. The functions keep no state between
 * calls apart from two constant tables.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"

#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace velmora::LongSessionCleanGuard {

namespace {

const std::map<char32_t, qint64>& digitMap()
{
    static const std::map<char32_t, qint64> map {
        { U'零', 0 },
        { U'〇', 0 },
        { U'一', 1 },
        { U'幺', 1 },
        { U'二', 2 },
        { U'两', 2 },
        { U'兩', 2 },
        { U'三', 3 },
        { U'四', 4 },
        { U'五', 5 },
        { U'六', 6 },
        { U'七', 7 },
        { U'八', 8 },
        { U'九', 9 },
    };
    return map;
}

// Units below 10000 build up a group; 万 and 亿 multiply the whole group before them.
// collectPositionalChineseNumbers tells the two kinds apart by that limit.
const std::map<char32_t, qint64>& unitMap()
{
    static const std::map<char32_t, qint64> map {
        { U'十', 10 },
        { U'拾', 10 },
        { U'百', 100 },
        { U'佰', 100 },
        { U'千', 1000 },
        { U'仟', 1000 },
        { U'万', 10000 },
        { U'萬', 10000 },
        { U'亿', 100000000 },
        { U'億', 100000000 },
    };
    return map;
}

// A character of the maps is one scalar standing alone as a cluster.
std::optional<char32_t> singleScalar(QStringView cluster)
{
    const QList<uint> scalars = cluster.toUcs4();
    if (scalars.size() != 1)
        return std::nullopt;
    return char32_t(scalars.front());
}

bool isDigitCharacter(char32_t c)
{
    return digitMap().contains(c);
}

bool isNumeralCharacter(char32_t c)
{
    return digitMap().contains(c) || unitMap().contains(c);
}

// Overflow-checked arithmetic: a numeral run too long for 64 bits yields
// no positional token rather than a wrapped one.
bool addChecked(qint64 a, qint64 b, qint64& out)
{
    return !__builtin_add_overflow(a, b, &out);
}

bool mulChecked(qint64 a, qint64 b, qint64& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

// Reads a run that holds at least one unit and adds every number it may stand for. 三十万 gives 30
// and 300000, so both "30万" and "300000" match it. Readings are gathered in `found` and handed
// over only at the end, so an overflow on the way adds nothing at all.
void collectPositionalChineseNumbers(const QList<char32_t>& run, std::set<QString>& tokens)
{
    // `total` holds the finished 万 and 亿 parts, `group` the part below the next such unit, and
    // `pending` the last digit not yet multiplied. `fresh` is true while no smaller unit directly
    // governs what follows.
    qint64 total = 0;
    qint64 group = 0;
    qint64 pending = 0;
    bool digitBefore = false;
    qint64 lastSmallUnit = 0;
    bool fresh = true;
    std::set<QString> found;
    for (const char32_t c : run) {
        if (const auto digit = digitMap().find(c); digit != digitMap().end()) {
            pending = digit->second;
            digitBefore = true;
            // A zero ends the short form: in 一千零五 the 五 means 5 and not 500, so the run gives 1005
            // alone.
            if (pending == 0) {
                lastSmallUnit = 0;
                fresh = true;
            }
            continue;
        }
        const qint64 unit = unitMap().at(c);
        if (unit < 10000) {
            // A unit with no digit in front counts once: 十五 makes 10 and then 15.
            const qint64 multiplier = digitBefore && pending > 1 ? pending : 1;
            qint64 product = 0;
            if (!mulChecked(multiplier, unit, product) || !addChecked(group, product, group))
                return;
            lastSmallUnit = unit;
            fresh = false;
        } else {
            qint64 multiplier = group;
            if (digitBefore && !addChecked(multiplier, pending, multiplier))
                return;
            multiplier = std::max(multiplier, qint64(1));
            // The multiplier is recorded by itself because text often keeps the large unit as a
            // character: 五万 may be written "5万", whose digits are just 5.
            found.insert(QString::number(multiplier));
            qint64 product = 0;
            if (!mulChecked(multiplier, unit, product) || !addChecked(total, product, total))
                return;
            // The group has moved into the total, so the next part starts from zero: 三万二千 is 30000
            // plus a new group of 2000.
            group = 0;
            lastSmallUnit = 0;
            fresh = true;
        }
        pending = 0;
        digitBefore = false;
    }
    qint64 base = 0;
    if (!addChecked(total, group, base))
        return;
    // After 百 or 千 a closing digit may stand for the next lower unit. 二百五 gives 200 + 5 * (100 /
    // 10) = 250 here and 205 below, and both are accepted. After 十 there is no such form, so 二十五
    // is only 25.
    if (digitBefore && pending >= 1 && pending <= 9 && !fresh
        && (lastSmallUnit == 100 || lastSmallUnit == 1000)) {
        qint64 abbreviated = 0;
        if (addChecked(base, pending * (lastSmallUnit / 10), abbreviated))
            found.insert(QString::number(abbreviated));
    }
    qint64 plain = 0;
    if (!addChecked(base, digitBefore ? pending : 0, plain))
        return;
    found.insert(QString::number(plain));
    tokens.insert(found.begin(), found.end());
}

// The run must not be empty, or an empty token would be added; the caller checks this. A run of
// digits alone is read one by one: 二零二五 gives "2025".
void collectChineseSpanEquivalents(const QList<char32_t>& run, std::set<QString>& tokens)
{
    if (!std::all_of(run.begin(), run.end(), isDigitCharacter)) {
        collectPositionalChineseNumbers(run, tokens);
        return;
    }
    QString digits;
    for (const char32_t c : run)
        digits += QString::number(digitMap().at(c));
    tokens.insert(digits);
    // The value is added without its leading zeros as well: 零五 gives "05" and "5". A run too long
    // for 64 bits keeps only its spelled-out digits.
    bool parsed = false;
    const qint64 value = digits.toLongLong(&parsed);
    if (parsed)
        tokens.insert(QString::number(value));
}

bool isIgnoredForLength(char32_t c)
{
    return UnicodeProperties::isPunctuation(c) || UnicodeProperties::isSymbol(c)
        || UnicodeProperties::isControl(c) || UnicodeProperties::isFormat(c);
}

bool isWhiteSpaceCluster(QStringView cluster)
{
    return UnicodeProperties::consistsOfScalars(
        cluster, [](char32_t c) { return UnicodeProperties::isWhiteSpace(c); });
}

QStringList trimmedLines(QStringView text)
{
    QStringList lines;
    for (const QStringView line : text.split(u'\n'))
        lines.append(TextTrimming::trimmedSpacesAndTabs(line));
    return lines;
}

bool holdsNonWhiteSpace(QStringView text)
{
    return UnicodeProperties::containsScalar(
        text, [](char32_t c) { return !UnicodeProperties::isWhiteSpace(c); });
}

// The digits of a text together with the digit forms of its spoken numbers, which is what a number
// on the other side may be matched with.
std::set<QString> acceptedTokens(const std::set<QString>& own, QStringView text)
{
    std::set<QString> accepted = own;
    const std::set<QString> spoken = spokenChineseNumberEquivalents(text);
    accepted.insert(spoken.begin(), spoken.end());
    return accepted;
}

// std::includes needs both ranges sorted in the same order, which std::set provides.
bool allFound(const std::set<QString>& tokens, const std::set<QString>& within)
{
    return std::includes(within.begin(), within.end(), tokens.begin(), tokens.end());
}

// A cluster is left out of the count only when it is wholly white space or wholly punctuation,
// symbols, control and format characters. One letter among them is enough to count it.
bool isLexicalCluster(QStringView cluster)
{
    return !isWhiteSpaceCluster(cluster)
        && !UnicodeProperties::consistsOfScalars(cluster, isIgnoredForLength);
}

// Scripts written without spaces between words: each character reads as a
// unit of its own.
bool isUnitPerCharacter(QStringView cluster)
{
    const char32_t c = UnicodeProperties::firstScalar(cluster);
    return UnicodeProperties::isHan(c) || UnicodeProperties::isInScript(c, u"Hira")
        || UnicodeProperties::isInScript(c, u"Kana") || UnicodeProperties::isInScript(c, u"Hang");
}

// The text as a sequence of reading units: one per Han, kana or Hangul
// character, one per case-folded word of any other letters and digits.
// White space, punctuation and symbols only separate units.
QStringList readingUnits(QStringView text)
{
    QStringList units;
    QString word;
    const auto closeWord = [&] {
        if (!word.isEmpty())
            units.append(TextFolding::folded(word, FoldOption::caseFold));
        word.clear();
    };
    for (const TextRange& range : Graphemes::clusters(text)) {
        const QStringView cluster = text.mid(range.location, range.length);
        if (!isLexicalCluster(cluster)) {
            closeWord();
        } else if (isUnitPerCharacter(cluster)) {
            // The open word is closed first so that the units stay in reading order.
            closeWord();
            units.append(cluster.toString());
        } else {
            word += cluster;
        }
    }
    closeWord();
    return units;
}

// Being a set, it counts a repeated pair once. The separator keeps the units apart: without it
// "ab" with "c" and "a" with "bc" would be the same entry. Fewer than two units give no pairs.
QSet<QString> adjacentPairs(const QStringList& units)
{
    QSet<QString> pairs;
    for (qsizetype i = 1; i < units.size(); ++i)
        pairs.insert(units[i - 1] + QChar(u'\x1f') + units[i]);
    return pairs;
}

// The source's paragraphs: runs of lines that are not blank.
QStringList paragraphsOf(QStringView text)
{
    QStringList paragraphs;
    QString current;
    for (const QStringView line : text.split(u'\n')) {
        if (TextTrimming::isBlank(line)) {
            if (!current.isEmpty())
                paragraphs.append(current);
            current.clear();
            continue;
        }
        if (!current.isEmpty())
            current += u'\n';
        current += line;
    }
    if (!current.isEmpty())
        paragraphs.append(current);
    return paragraphs;
}

// A paragraph is judged from this many distinct adjacent unit pairs on.
constexpr qsizetype kJudgedParagraphPairs = 12;

// Whether the candidate leaves out a paragraph of the source: fewer than a
// third of the adjacent unit pairs of that paragraph, disfluencies removed,
// appear anywhere in the candidate. A light clean-up keeps most of every
// paragraph's wording, even when it regroups the sentences; a whole
// paragraph dropped or replaced keeps almost none, so the overall length
// alone cannot tell the two apart.
bool leavesOutAParagraph(QStringView source, QStringView candidate, const QStringList& protectedTerms)
{
    // The pairs come from the whole candidate, not from a matching paragraph, so text that moved
    // to another paragraph still counts as kept.
    const QSet<QString> kept = adjacentPairs(readingUnits(candidate));
    for (const QString& paragraph : paragraphsOf(source)) {
        const QString cleaned
            = ConservativeDisfluencyCleaner::cleanWithReport(paragraph, std::nullopt, protectedTerms).text;
        const QSet<QString> pairs = adjacentPairs(readingUnits(cleaned));
        // A short paragraph has too few pairs for a ratio to mean much, so it is passed over.
        if (pairs.size() < kJudgedParagraphPairs)
            continue;
        const qsizetype found = std::count_if(
            pairs.cbegin(), pairs.cend(), [&](const QString& pair) { return kept.contains(pair); });
        // Multiplying avoids the rounding of a division. Of 12 pairs, 3 found give 9 < 12 and the
        // paragraph is missing; 4 found give 12, which is enough.
        if (found * 3 < pairs.size())
            return true;
    }
    return false;
}

} // namespace

QString toString(RejectionReason reason)
{
    switch (reason) {
    case RejectionReason::excessiveOmission:
        return QStringLiteral("excessive-omission");
    case RejectionReason::excessiveExpansion:
        return QStringLiteral("excessive-expansion");
    case RejectionReason::missingSourceNumber:
        return QStringLiteral("missing-source-number");
    case RejectionReason::inventedNumber:
        return QStringLiteral("invented-number");
    case RejectionReason::inventedOutlineStructure:
        break;
    }
    return QStringLiteral("invented-outline-structure");
}

qsizetype lexicalCharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (const TextRange& range : Graphemes::clusters(text)) {
        if (isLexicalCluster(text.mid(range.location, range.length)))
            ++count;
    }
    return count;
}

// Only ASCII digits count, and anything else ends a run: "3.14" gives "3" and "14", and "05" stays
// "05". Tokens are strings, so leading zeros matter when they are compared.
std::set<QString> arabicNumberTokens(QStringView text)
{
    std::set<QString> tokens;
    QString run;
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (c >= U'0' && c <= U'9') {
            run.append(QChar(char16_t(c)));
        } else if (!run.isEmpty()) {
            tokens.insert(run);
            run.clear();
        }
        return true;
    });
    // A number at the very end of the text has no character after it to close the run.
    if (!run.isEmpty())
        tokens.insert(run);
    return tokens;
}

// Neighbouring numeral characters form one run, and anything else, a space included, ends it. The
// last run is closed after the loop.
std::set<QString> spokenChineseNumberEquivalents(QStringView text)
{
    std::set<QString> tokens;
    QList<char32_t> run;
    const auto close = [&] {
        if (!run.isEmpty())
            collectChineseSpanEquivalents(run, tokens);
        run.clear();
    };
    for (const TextRange& range : Graphemes::clusters(text)) {
        const std::optional<char32_t> c = singleScalar(text.mid(range.location, range.length));
        if (c && isNumeralCharacter(*c))
            run.append(*c);
        else
            close();
    }
    close();
    return tokens;
}

// "# Plan" is a heading; "#plan", a line of hashes alone and seven hashes before a text are not.
// The length test in the loop's first condition also guards the read of the character after the
// hashes.
bool containsMarkdownHeading(QStringView text)
{
    for (const QString& line : trimmedLines(text)) {
        qsizetype hashes = 0;
        while (hashes < line.size() && line.at(hashes) == u'#')
            ++hashes;
        if (hashes < 1 || hashes > 6 || hashes >= line.size())
            continue;
        if (!UnicodeProperties::isWhiteSpace(line.at(hashes).unicode()))
            continue;
        if (holdsNonWhiteSpace(QStringView(line).mid(hashes + 1)))
            return true;
    }
    return false;
}

// The blank after the mark is part of the test, so "-5" is no bullet. Numbered lines such as "1. "
// are not counted.
qsizetype bulletLineCount(QStringView text)
{
    qsizetype count = 0;
    for (const QString& line : trimmedLines(text)) {
        const bool marked = line.startsWith(u"- ") || line.startsWith(u"* ") || line.startsWith(u"• ");
        if (marked && holdsNonWhiteSpace(QStringView(line).mid(2)))
            ++count;
    }
    return count;
}

// Returns the first broken rule, or none when the candidate may be used. Since the order decides
// which reason is reported, a candidate that is too short and also loses a number is reported as
// an omission.
std::optional<RejectionReason> validate(
    QStringView source, QStringView candidate, const QStringList& protectedTerms)
{
    const QString cleaned
        = ConservativeDisfluencyCleaner::cleanWithReport(source.toString(), std::nullopt, protectedTerms)
              .text;
    const qsizetype sourceCount = lexicalCharacterCount(source);
    const qsizetype cleanedCount = lexicalCharacterCount(cleaned);
    const qsizetype candidateCount = lexicalCharacterCount(candidate);

    // At 90 cleaned characters the limit is floor(46.8) = 46, so 45 are rejected and 46 pass this
    // test. Below 40 no omission is judged, since a few words more or less would swing the ratio.
    if (cleanedCount >= 40 && candidateCount < qsizetype(std::floor(double(cleanedCount) * 0.52)))
        return RejectionReason::excessiveOmission;
    // Enough length can remain with a whole paragraph gone.
    if (cleanedCount >= 40 && leavesOutAParagraph(source, candidate, protectedTerms))
        return RejectionReason::excessiveOmission;
    // The larger count is the base. The fixed allowance of 28 matters for short texts and the
    // ratio for long ones: a base of 50 allows 78 characters, a base of 205 allows ceil(262.4) =
    // 263. Below 20 the growth is not judged.
    const qsizetype base = std::max(sourceCount, cleanedCount);
    if (base >= 20 && candidateCount > std::max(qsizetype(std::ceil(double(base) * 1.28)), base + 28))
        return RejectionReason::excessiveExpansion;

    // Each side's digits are looked up among the other side's digits and spoken numbers, so a
    // source "250" may become 二百五 and the reverse. The tokens are sets, so how often a number
    // occurs is not compared.
    const std::set<QString> sourceOwn = arabicNumberTokens(source);
    const std::set<QString> candidateOwn = arabicNumberTokens(candidate);
    if (!allFound(sourceOwn, acceptedTokens(candidateOwn, candidate)))
        return RejectionReason::missingSourceNumber;
    if (!allFound(candidateOwn, acceptedTokens(sourceOwn, source)))
        return RejectionReason::inventedNumber;

    if (!containsMarkdownHeading(source) && containsMarkdownHeading(candidate))
        return RejectionReason::inventedOutlineStructure;
    // One bullet line is let through; it takes two to count as an outline the source did not have.
    if (bulletLineCount(source) == 0 && bulletLineCount(candidate) > 1)
        return RejectionReason::inventedOutlineStructure;
    return std::nullopt;
}

QString conservativeFallbackText(const QString& text, const QStringList& protectedTerms)
{
    const QString cleaned
        = ConservativeDisfluencyCleaner::cleanWithReport(text, std::nullopt, protectedTerms).text;
    const QString normalized = TextTrimming::trimmedWhitespacesAndNewlines(
        LongSessionTranscriptRevisionPipeline::normalizeRedundantPausePunctuation(cleaned));
    // When the clean-up removes everything, as it may with a text of fillers alone, the trimmed
    // original is returned. The result is therefore empty only when the text itself is blank.
    if (!normalized.isEmpty())
        return normalized;
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

} // namespace velmora::LongSessionCleanGuard
