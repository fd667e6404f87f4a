/*
 * Judges whether a cleaned-up candidate still says what its source said, by comparing lengths,
 * numbers and outline marks, and offers a cautious clean-up of its own as fallback text. Numbers
 * are compared as sets of decimal strings, so a number counts as kept when it changes between
 * Arabic digits and Chinese numerals. Neither function calls the other; the caller decides what a
 * rejection leads to.
 */
#include "VelmoraTrovik/longsession/structure/LongSessionCleanGuard.h"

#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionPipeline.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <map>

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

// Reads a run that holds at least one unit character and collects every value it may stand for.
// `pending` is the last digit not yet used, `group` the sum below the next 万 or 亿, and `total` the
// sum of the closed groups. Results gather in `found` and reach `tokens` only at the end, so an
// overflow on the way leaves no partial values behind.
void collectPositionalChineseNumbers(const QList<char32_t>& run, std::set<QString>& tokens)
{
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
            // A zero rules out the shortened reading at the end: 三千零五 is 3005 only, never 3500.
            if (pending == 0) {
                lastSmallUnit = 0;
                fresh = true;
            }
            continue;
        }
        const qint64 unit = unitMap().at(c);
        if (unit < 10000) {
            // A unit without a digit before it counts once, so 十五 is 15.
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
            // The multiplier is a token of its own, because mixed writing such as "3万" holds only
            // the Arabic token 3. 三万 thus gives both 3 and 30000.
            found.insert(QString::number(multiplier));
            qint64 product = 0;
            if (!mulChecked(multiplier, unit, product) || !addChecked(total, product, total))
                return;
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
    // A digit right after 百 or 千 may stand for the next lower unit. 五百三 has base 500 and gives 530
    // here (3 times 100 / 10), while the plain reading below adds 503; both are accepted.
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

// A run of digits without units is read digit by digit: 二〇二五 gives 2025. With leading zeros both
// forms count, so 零七 gives 07 and 7. A run too long for 64 bits keeps only its digit string.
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

std::set<QString> acceptedTokens(const std::set<QString>& own, QStringView text)
{
    std::set<QString> accepted = own;
    const std::set<QString> spoken = spokenChineseNumberEquivalents(text);
    accepted.insert(spoken.begin(), spoken.end());
    return accepted;
}

// std::includes needs both ranges sorted by the same order, which std::set provides. An empty
// `tokens` is found in any set.
bool allFound(const std::set<QString>& tokens, const std::set<QString>& within)
{
    return std::includes(within.begin(), within.end(), tokens.begin(), tokens.end());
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
    // Leaves the switch for the return below, so every path returns a value.
    case RejectionReason::inventedOutlineStructure:
        break;
    }
    return QStringLiteral("invented-outline-structure");
}

// Counts clusters that carry text, leaving out white space, punctuation, symbols, control and
// format characters. "Hi, 世界!" counts 4, so changed punctuation or spacing does not shift the
// length limits in validate.
qsizetype lexicalCharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (const TextRange& range : Graphemes::clusters(text)) {
        const QStringView cluster = text.mid(range.location, range.length);
        if (isWhiteSpaceCluster(cluster) || UnicodeProperties::consistsOfScalars(cluster, isIgnoredForLength))
            continue;
        ++count;
    }
    return count;
}

// Collects runs of ASCII digits as text, not as values: "3.5" gives 3 and 5, and "1,000" gives 1
// and 000. A number whose grouping or leading zeros change therefore gives different tokens.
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
    if (!run.isEmpty())
        tokens.insert(run);
    return tokens;
}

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

bool containsMarkdownHeading(QStringView text)
{
    for (const QString& line : trimmedLines(text)) {
        qsizetype hashes = 0;
        while (hashes < line.size() && line.at(hashes) == u'#')
            ++hashes;
        // One to six hashes must be followed by something; "#" alone or seven hashes make no
        // heading.
        if (hashes < 1 || hashes > 6 || hashes >= line.size())
            continue;
        // "#tag" is no heading, since white space has to follow the hashes.
        if (!UnicodeProperties::isWhiteSpace(line.at(hashes).unicode()))
            continue;
        if (holdsNonWhiteSpace(QStringView(line).mid(hashes + 1)))
            return true;
    }
    return false;
}

qsizetype bulletLineCount(QStringView text)
{
    qsizetype count = 0;
    for (const QString& line : trimmedLines(text)) {
        // The space belongs to the mark, so "-5" is not a bullet. Numbered lines are not counted.
        const bool marked = line.startsWith(u"- ") || line.startsWith(u"* ") || line.startsWith(u"• ");
        if (marked && holdsNonWhiteSpace(QStringView(line).mid(2)))
            ++count;
    }
    return count;
}

// Returns the first reason that applies, or nullopt when the candidate passes. Lengths are tested
// first, then numbers, then outline marks, so a candidate with several faults reports only the
// earliest.
std::optional<RejectionReason> validate(
    QStringView source, QStringView candidate, const QStringList& protectedTerms)
{
    // Omission is measured against the cleaned source, so disfluencies that the cleaner removes do
    // not count as lost text.
    const QString cleaned
        = ConservativeDisfluencyCleaner::cleanWithReport(source.toString(), std::nullopt, protectedTerms)
              .text;
    const qsizetype sourceCount = lexicalCharacterCount(source);
    const qsizetype cleanedCount = lexicalCharacterCount(cleaned);
    const qsizetype candidateCount = lexicalCharacterCount(candidate);

    // With 100 characters after cleaning, a candidate of 51 is rejected and one of 52 passes.
    // Below 40 characters the test is skipped.
    if (cleanedCount >= 40 && candidateCount < qsizetype(std::floor(double(cleanedCount) * 0.52)))
        return RejectionReason::excessiveOmission;
    const qsizetype base = std::max(sourceCount, cleanedCount);
    // The larger allowance wins: a base of 20 allows 48 characters (20 + 28 against 26), a base of
    // 200 allows 256 (200 times 1.28 against 228). From 100 upward the factor is at least as
    // generous as the fixed 28.
    if (base >= 20 && candidateCount > std::max(qsizetype(std::ceil(double(base) * 1.28)), base + 28))
        return RejectionReason::excessiveExpansion;

    const std::set<QString> sourceOwn = arabicNumberTokens(source);
    const std::set<QString> candidateOwn = arabicNumberTokens(candidate);
    // Only Arabic numbers of the source have to reappear, either as digits or as a Chinese
    // equivalent: 25 may become 二十五. As these are sets, a number that occurs twice needs to appear
    // only once.
    if (!allFound(sourceOwn, acceptedTokens(candidateOwn, candidate)))
        return RejectionReason::missingSourceNumber;
    // The reverse test: each Arabic number of the candidate must come from the source's digits or
    // numerals. For a source with 五百三, both 530 and 503 pass.
    if (!allFound(candidateOwn, acceptedTokens(sourceOwn, source)))
        return RejectionReason::inventedNumber;

    if (!containsMarkdownHeading(source) && containsMarkdownHeading(candidate))
        return RejectionReason::inventedOutlineStructure;
    // A single bullet line is let through; two or more in a candidate whose source had none are
    // rejected.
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
    // When cleaning leaves nothing, the trimmed original is returned, so text that holds more than
    // white space does not vanish.
    if (!normalized.isEmpty())
        return normalized;
    return TextTrimming::trimmedWhitespacesAndNewlines(text);
}

} // namespace velmora::LongSessionCleanGuard
