#include "VelmoraTrovik/correction/AIHotwordLibrary.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/Transliteration.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr qsizetype windowTokens = 3;
constexpr qsizetype windowCharacters = 40;
constexpr qint64 directBand = 30000;
constexpr qint64 exactCrossScriptBand = 20000;
constexpr qint64 approximateBand = 10000;
constexpr qint64 lengthBonusCap = 1000;

bool isCJKScalar(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool isLatinKeyUnit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z');
}

bool isASCII(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// User-perceived characters; ASCII text, the common case here, needs no
// segmentation.
QList<QStringView> characters(QStringView text)
{
    QList<QStringView> result;
    if (isASCII(text)) {
        result.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            result.append(text.mid(i, 1));
        return result;
    }
    const QList<TextRange> clusters = Graphemes::clusters(text);
    result.reserve(clusters.size());
    for (const TextRange& cluster : clusters)
        result.append(text.mid(cluster.location, cluster.length));
    return result;
}

qsizetype characterCount(QStringView text) { return isASCII(text) ? text.size() : Graphemes::count(text); }

// Latin script, no diacritics, lower case. Han characters are read one at a
// time, as the pronunciation lexicon reads them, because the transform joins
// some syllables of a run; the spaces keep one syllable per token.
QString latinized(QStringView text)
{
    QString prepared;
    prepared.reserve(text.size() * 3);
    UnicodeProperties::forEachScalar(text, [&](char32_t c) {
        if (UnicodeProperties::isHan(c)) {
            if (const std::optional<QString> reading = Transliteration::pinyin(c)) {
                prepared += QLatin1Char(' ') + *reading + QLatin1Char(' ');
                return true;
            }
        }
        if (QChar::requiresSurrogates(c)) {
            prepared += QChar(QChar::highSurrogate(c));
            prepared += QChar(QChar::lowSurrogate(c));
        } else {
            prepared += QChar(char16_t(c));
        }
        return true;
    });
    if (!isASCII(prepared)) {
        if (auto latin = Transliteration::transform(prepared, TransliterationId::anyLatin))
            prepared = std::move(*latin);
    }
    return TextFolding::folded(prepared, FoldOption::diacritics | FoldOption::lowercase);
}

} // namespace

QString AIHotwordLibrary::directKey(QStringView text)
{
    const QString folded = TextFolding::folded(
        text, FoldOption::caseFold | FoldOption::width | FoldOption::diacritics | FoldOption::composed);
    QString key;
    key.reserve(folded.size());
    UnicodeProperties::forEachScalar(folded, [&](char32_t c) {
        if (UnicodeProperties::isLetter(c) || UnicodeProperties::isMark(c) || UnicodeProperties::isNumber(c))
            key += QString::fromUcs4(&c, 1);
        return true;
    });
    return key;
}

QString AIHotwordLibrary::latinKey(QStringView text)
{
    QString key = latinized(text);
    key.removeIf([](QChar c) { return !isLatinKeyUnit(c); });
    return key;
}

QStringList AIHotwordLibrary::latinTokens(QStringView text)
{
    const QString latin = latinized(text);
    QStringList tokens;
    // A character holding anything outside [0-9a-z] separates tokens; since
    // that is every unit outside the set, splitting per unit is the same.
    qsizetype start = -1;
    for (qsizetype i = 0; i <= latin.size(); ++i) {
        const bool inToken = i < latin.size() && isLatinKeyUnit(latin[i]);
        if (inToken && start < 0)
            start = i;
        if (!inToken && start >= 0) {
            tokens.append(latin.mid(start, i - start));
            start = -1;
        }
    }
    return tokens;
}

std::set<QString> AIHotwordLibrary::localLatinWindows(
    const QStringList& tokens, qsizetype maximumTokens, qsizetype maximumCharacters)
{
    std::set<QString> windows;
    for (qsizetype j = 0; j < tokens.size(); ++j) {
        QString window;
        for (qsizetype k = j; k < tokens.size() && k - j < maximumTokens; ++k) {
            window += tokens[k];
            if (characterCount(window) > maximumCharacters)
                break;
            if (characterCount(window) > 2)
                windows.insert(window);
        }
    }
    return windows;
}

std::set<QString> AIHotwordLibrary::trigrams(QStringView text)
{
    std::set<QString> result;
    const QList<QStringView> chars = characters(text);
    for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
        QString trigram;
        for (qsizetype k = i; k < i + 3; ++k)
            trigram += chars[k];
        result.insert(trigram);
    }
    return result;
}

qsizetype AIHotwordLibrary::longestCommonSubstringLength(QStringView a, QStringView b)
{
    const QList<QStringView> left = characters(a);
    const QList<QStringView> right = characters(b);
    if (left.isEmpty() || right.isEmpty())
        return 0;
    QList<qsizetype> previous(right.size() + 1, 0);
    QList<qsizetype> current(right.size() + 1, 0);
    qsizetype best = 0;
    for (qsizetype i = 1; i <= left.size(); ++i) {
        for (qsizetype j = 1; j <= right.size(); ++j) {
            current[j] = left[i - 1] == right[j - 1] ? previous[j - 1] + 1 : 0;
            best = std::max(best, current[j]);
        }
        std::swap(previous, current);
    }
    return best;
}

bool AIHotwordLibrary::containsASCIILetters(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
}

bool AIHotwordLibrary::containsCJK(QStringView text)
{
    return UnicodeProperties::containsScalar(text, isCJKScalar);
}

AIHotwordLibrary::PhoneticEvidence::PhoneticEvidence(QStringView transcript)
    : transcriptHasASCIILetters(containsASCIILetters(transcript))
    , transcriptHasCJK(containsCJK(transcript))
{
    for (const QString& window : localLatinWindows(latinTokens(transcript), windowTokens, windowCharacters))
        for (const QString& trigram : trigrams(window))
            windowsByTrigram[trigram].append(window);
}

bool AIHotwordLibrary::PhoneticEvidence::crossScript(QStringView term) const
{
    return (transcriptHasCJK && containsASCIILetters(term)) || (transcriptHasASCIILetters && containsCJK(term));
}

bool AIHotwordLibrary::PhoneticEvidence::hasExactCrossScriptMatch(QStringView term, QStringView latinTerm) const
{
    if (characterCount(latinTerm) <= 3 || !crossScript(term))
        return false;
    for (const QString& trigram : trigrams(latinTerm)) {
        const auto windows = windowsByTrigram.constFind(trigram);
        if (windows == windowsByTrigram.cend())
            continue;
        for (const QString& window : *windows)
            if (window.contains(latinTerm))
                return true;
    }
    return false;
}

std::optional<qint64> AIHotwordLibrary::PhoneticEvidence::score(QStringView term, QStringView latinTerm) const
{
    const qsizetype n = characterCount(latinTerm);
    if (n < 4 || n > 32 || !crossScript(term))
        return std::nullopt;
    std::set<QString> candidates;
    for (const QString& trigram : trigrams(latinTerm)) {
        const auto windows = windowsByTrigram.constFind(trigram);
        if (windows != windowsByTrigram.cend())
            candidates.insert(windows->begin(), windows->end());
    }
    qint64 best = 0;
    for (const QString& window : candidates) {
        const qsizetype length = characterCount(window);
        if (std::abs(length - n) > n / 2)
            continue;
        const qsizetype common = longestCommonSubstringLength(latinTerm, window);
        if (common < 3)
            continue;
        const double ratio = double(common) / double(n);
        if (ratio < 0.7 || double(common) / double(length) < 0.55)
            continue;
        best = std::max(best, qint64(common) + qint64(ratio * 1000));
    }
    if (best < 1)
        return std::nullopt;
    return best;
}

QStringList AIHotwordLibrary::relevantTerms(
    const QStringList& terms, const QString& transcript, qint64 limit, qint64 characterLimit)
{
    if (limit < 1 || characterLimit < 1)
        return {};
    const QString transcriptKey = directKey(transcript);
    if (transcriptKey.isEmpty())
        return {};
    const PhoneticEvidence evidence(transcript);

    QList<RankedTerm> ranked;
    for (qsizetype index = 0; index < terms.size(); ++index) {
        const QString& term = terms[index];
        const QString direct = directKey(term);
        const QString latin = latinKey(term);
        if (direct.isEmpty() && latin.isEmpty())
            continue;
        const qsizetype directLength = characterCount(direct);
        std::optional<qint64> score;
        if (directLength > 1 && transcriptKey.contains(direct)) {
            score = directBand + std::min<qint64>(directLength, lengthBonusCap);
        } else if (evidence.hasExactCrossScriptMatch(term, latin)) {
            score = exactCrossScriptBand + std::min<qint64>(characterCount(latin), lengthBonusCap);
        } else if (const std::optional<qint64> approximate = evidence.score(term, latin)) {
            score = approximateBand + *approximate;
        }
        if (score)
            ranked.append(RankedTerm { term, *score, index });
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const RankedTerm& a, const RankedTerm& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.originalIndex < b.originalIndex;
    });

    QStringList taken;
    qint64 used = 0;
    for (const RankedTerm& candidate : std::as_const(ranked)) {
        if (taken.size() >= limit)
            break;
        const qint64 cost = characterCount(candidate.term) + (taken.isEmpty() ? 0 : 2);
        if (used + cost <= characterLimit) {
            taken.append(candidate.term);
            used += cost;
        }
    }
    return taken;
}

} // namespace velmora
