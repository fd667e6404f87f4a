/*
 * Removes spoken fillers from a text and reports which ones went. A language hint or, failing
 * that, a script check with a recogniser chooses the filler list; without a list the text comes
 * back unchanged. Otherwise the text is split into user-perceived characters, and a Walk marks the
 * protected spans, visits each line and flags the characters to drop. Nothing is erased during the
 * walk, so positions stay valid and tests to the left still see the original text. The result is
 * joined from the unflagged characters at the end.
 */
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>

namespace velmora {

namespace {

using Characters = StructureOutputSanitizer::Characters;
using Mask = StructureOutputSanitizer::Mask;

Characters splitCharacters(const QString& text)
{
    Characters characters;
    const auto clusters = Graphemes::clusters(text);
    characters.reserve(clusters.size());
    for (const TextRange& range : clusters)
        characters.append(text.mid(range.location, range.length));
    return characters;
}

bool isWhite(const QString& c)
{
    return !c.isEmpty() && UnicodeProperties::isWhiteSpace(UnicodeProperties::firstScalar(c));
}

bool isHorizontalWhite(const QString& c)
{
    // A CR LF pair is a single character after splitting, so it needs its own comparison.
    return isWhite(c) && c != u"\n" && c != u"\r" && c != u"\r\n";
}

bool isOneOf(const QString& c, QStringView set)
{
    // A character of more than one UTF-16 unit is in none of these sets, for example a mark
    // followed by a variation selector.
    return c.size() == 1 && set.contains(c[0]);
}

bool isSentenceTerminator(const QString& c)
{
    return isOneOf(c, u".!?\u3002\uFF01\uFF1F");
}

bool isClosingMark(const QString& c)
{
    return isOneOf(c, u"\"'\u201D\u2019\u300D\u300F\uFF09\u300B\u3011\u3015\uFF3D)\u3009");
}

bool isBoundaryPunctuation(const QString& c)
{
    return isOneOf(c, u"\uFF0C,\u3001\uFF1A:\uFF1B;\u3002.!\uFF01\uFF1F?");
}

bool isClauseComma(const QString& c)
{
    return isOneOf(c, u"\uFF0C,\u3001");
}

bool isInterjectionMark(const QString& c)
{
    return isOneOf(c, u"\uFF01\uFF1F!?");
}

bool isBoundaryCharacter(const QString& c)
{
    // The ellipsis ends a filler but is not boundary punctuation, so consumeRun leaves it in
    // place: "嗯…好" becomes "…好".
    return isWhite(c) || isBoundaryPunctuation(c) || c == u"\u2026" || c == u"\n" || c == u"\r";
}

bool isASCIIWordCharacter(const QString& c)
{
    if (c.size() != 1)
        return false;
    const char16_t u = c[0].unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

bool isPhraseFiller(const QString& filler)
{
    // These phrases may run straight into 就是 or 是 without a boundary. matchingFiller allows for
    // that, and consumeRun removes the linking word as well.
    return filler == u"\u90A3\u4E2A\u4EC0\u4E48" || filler == u"\u90A3\u4E2A\u5565"; // 那个什么, 那个啥
}

bool isInterjectionFiller(const QString& filler)
{
    // isCommaEnclosed starts no run at these two, and matchingFiller rejects them before an
    // exclamation or question mark, so "啊！" stays.
    return filler == u"\u554A" || filler == u"\u54E6"; // 啊, 哦
}

struct Candidate {
    QString filler;
    Characters characters;
};

// One sanitizer run over one text.
class Walk {
public:
    Walk(const Characters& characters, const QStringList& fillers)
        : m_characters(characters)
        , m_n(characters.size())
        , m_protected(static_cast<size_t>(characters.size()), false)
        , m_remove(static_cast<size_t>(characters.size()), false)
    {
        // An empty filler could match without consuming anything, and consumeRun would then never
        // advance.
        for (const QString& filler : fillers) {
            if (!filler.isEmpty())
                m_candidates.push_back({ filler, splitCharacters(filler) });
        }
        // Longest first; equal lengths keep their list order.
        std::ranges::stable_sort(m_candidates, std::greater<> {},
            [](const Candidate& candidate) { return candidate.characters.size(); });
    }
    // The text is held by reference, so a temporary list is refused at compile time.
    Walk(const Characters&& characters, const QStringList& fillers) = delete;

    // Meant for one call per Walk: a second one would append the removed tokens again.
    StructureOutputSanitizer::Result run()
    {
        // The order matters, since the later passes skip what the earlier ones have protected.
        StructureOutputSanitizer::markFencedCode(m_characters, m_protected);
        StructureOutputSanitizer::markInlineCode(m_characters, m_protected);
        StructureOutputSanitizer::markURLs(m_characters, m_protected);
        StructureOutputSanitizer::markQuotedSpans(m_characters, m_protected);
        qsizetype lineStart = 0;
        while (lineStart < m_n) {
            const qsizetype lineEnd
                = StructureOutputSanitizer::indexOfNewline(lineStart, m_characters).value_or(m_n);
            walkLine(lineStart, lineEnd);
            if (lineEnd >= m_n)
                break;
            lineStart = lineEnd + 1;
        }
        StructureOutputSanitizer::Result result;
        for (qsizetype i = 0; i < m_n; ++i) {
            if (!m_remove[static_cast<size_t>(i)])
                result.text += m_characters[i];
        }
        result.removedTokens = m_removedTokens;
        result.policyVersion = StructureOutputSanitizer::kPolicyVersion;
        return result;
    }

private:
    bool isProtected(qsizetype i) const { return m_protected[static_cast<size_t>(i)]; }
    const QString& at(qsizetype i) const { return m_characters[i]; }

    void walkLine(qsizetype lineStart, qsizetype lineEnd)
    {
        // The first content character after the markers counts as a sentence start, so the filler
        // in "- um, milk" is found.
        const qsizetype prefixEnd
            = StructureOutputSanitizer::structuralPrefixEnd(m_characters, lineStart, lineEnd);
        qsizetype i = lineStart;
        while (i < lineEnd) {
            if (isProtected(i)) {
                ++i;
                continue;
            }
            if (isSentenceStart(i, lineStart, prefixEnd)) {
                // A match consumes at least one character, so the loop always advances. Without a
                // match the position is tested for the comma case next.
                if (const qsizetype consumed = consumeRun(i, lineEnd); consumed > 0) {
                    i += consumed;
                    continue;
                }
            }
            if (isCommaEnclosed(i, lineStart)) {
                if (const qsizetype consumed = consumeRun(i, lineEnd); consumed > 0) {
                    i += consumed;
                    continue;
                }
            }
            ++i;
        }
    }

    // The first non-whitespace position left of `i`, not before `lineStart`.
    std::optional<qsizetype> previousNonWhite(qsizetype i, qsizetype lineStart) const
    {
        qsizetype j = i - 1;
        while (j >= lineStart && isWhite(at(j)))
            --j;
        return j >= lineStart ? std::optional(j) : std::nullopt;
    }

    bool isSentenceStart(qsizetype i, qsizetype lineStart, qsizetype prefixEnd) const
    {
        // Tested first, because this position may be the line's very first character, which has
        // nothing to its left.
        if (i == prefixEnd)
            return true;
        if (i <= lineStart)
            return false;
        std::optional<qsizetype> j = previousNonWhite(i, lineStart);
        // A protected character to the left is not read as the end of a sentence, so a full stop
        // inside code or a link does not count.
        if (!j || isProtected(*j))
            return false;
        if (isSentenceTerminator(at(*j)))
            return true;
        if (!isClosingMark(at(*j)))
            return false;
        // Closing quotes and brackets after a terminator: 。” 嗯
        qsizetype k = *j - 1;
        // Steps back over closing marks and white space together until something else turns up;
        // only an unprotected terminator there makes a sentence start.
        while (k >= lineStart && !isProtected(k) && (isWhite(at(k)) || isClosingMark(at(k))))
            --k;
        return k >= lineStart && !isProtected(k) && isSentenceTerminator(at(k));
    }

    bool isCommaEnclosed(qsizetype i, qsizetype lineStart) const
    {
        const std::optional<qsizetype> before = previousNonWhite(i, lineStart);
        // The comma on the left is the cheaper test, so the filler lookup is done only behind one.
        if (!before || isProtected(*before) || !isClauseComma(at(*before)))
            return false;
        const Candidate* filler = matchingFiller(i);
        if (!filler || isInterjectionFiller(filler->filler))
            return false;
        qsizetype k = i + filler->characters.size();
        // The bound is the end of the text, but a line break is not horizontal white space, so the
        // search cannot reach a comma on the next line.
        while (k < m_n && isHorizontalWhite(at(k)))
            ++k;
        return k < m_n && !isProtected(k) && isClauseComma(at(k));
    }

    bool continuesWith(qsizetype from, qsizetype limit, QStringView word) const
    {
        qsizetype k = from;
        for (QChar c : word) {
            // Compares one character with one UTF-16 unit, which suits words made of single-unit
            // characters such as 就是.
            if (k >= limit || at(k) != QString(c))
                return false;
            ++k;
        }
        return true;
    }

    const Candidate* matchingFiller(qsizetype i) const
    {
        if (i >= m_n)
            return nullptr;
        // The candidates are sorted longest first, so 嗯嗯 is tried before 嗯 and the first hit is
        // the longest.
        for (const Candidate& candidate : m_candidates) {
            const qsizetype end = i + candidate.characters.size();
            if (end > m_n)
                continue;
            QString here;
            for (qsizetype k = i; k < end; ++k)
                here += at(k);
            // Case is ignored, so "Um" matches the list entry "um".
            if (!TextFolding::equal(here, candidate.filler, FoldOption::caseFold))
                continue;
            if (end < m_n) {
                const bool phraseGoesOn = isPhraseFiller(candidate.filler)
                    && (continuesWith(end, std::min(m_n, end + 3), u"\u5C31\u662F")
                        || continuesWith(end, std::min(m_n, end + 3), u"\u662F"));
                // A filler must be a whole word: "um" in "umbrella" and "uh" in "uh-huh" are
                // followed by no boundary and stay. The end of the text counts as a boundary.
                if (!isBoundaryCharacter(at(end)) && !phraseGoesOn)
                    continue;
                if (isInterjectionFiller(candidate.filler) && isInterjectionMark(at(end)))
                    continue;
            }
            // The same rule on the left side, for ASCII only: "um" directly after a letter, digit
            // or underscore is part of a longer word. Chinese fillers are not held to it.
            if (i > 0 && isASCIIWordCharacter(at(i - 1))
                && isASCIIWordCharacter(candidate.characters.front()))
                continue;
            return &candidate;
        }
        return nullptr;
    }

    void removeAt(qsizetype k) { m_remove[static_cast<size_t>(k)] = true; }

    qsizetype skipHorizontalWhite(qsizetype q, qsizetype lineEnd)
    {
        // Stops at protected characters and line breaks, so neither is removed.
        while (q < lineEnd && !isProtected(q) && isHorizontalWhite(at(q)))
            removeAt(q++);
        return q;
    }

    // Removes the filler at `start` and every filler directly after it, each
    // with its trailing space and one boundary mark; the consumed count.
    qsizetype consumeRun(qsizetype start, qsizetype lineEnd)
    {
        if (start >= lineEnd || isProtected(start))
            return 0;
        const Candidate* filler = matchingFiller(start);
        if (!filler)
            return 0;
        qsizetype q = start;
        // For "Um, uh, yes" the first round removes positions 0 to 3 and the second 4 to 7. No
        // filler starts at 8, so 8 is returned and "yes" remains.
        for (;;) {
            for (qsizetype k = 0; k < filler->characters.size(); ++k)
                removeAt(q + k);
            // Reports the spelling from the list, so "Um" is recorded as "um".
            m_removedTokens.append(filler->filler);
            q = skipHorizontalWhite(q + filler->characters.size(), lineEnd);
            if (isPhraseFiller(filler->filler) && q < lineEnd && !isProtected(q)) {
                for (const QString& word : { QStringLiteral("\u5C31\u662F"), QStringLiteral("\u662F") }) {
                    // In "那个什么就是我们" the phrase takes four characters and 就是 two more, which leaves
                    // "我们" and two entries in the report. At most one linking word goes with each
                    // phrase.
                    if (continuesWith(q, lineEnd, word)) {
                        for (qsizetype k = 0; k < word.size(); ++k)
                            removeAt(q + k);
                        m_removedTokens.append(word);
                        q = skipHorizontalWhite(q + word.size(), lineEnd);
                        break;
                    }
                }
            }
            // The mark after the filler goes with it, while the one before stays: "we, um, go"
            // becomes "we, go" with a single comma.
            if (q < lineEnd && !isProtected(q) && isBoundaryPunctuation(at(q))) {
                removeAt(q++);
                while (q < lineEnd && !isProtected(q) && isWhite(at(q)))
                    removeAt(q++);
            }
            // The "\n" at lineEnd is never removed, so a line made up of fillers leaves an empty
            // line behind.
            if (q >= lineEnd || isProtected(q))
                return q - start;
            filler = matchingFiller(q);
            if (!filler)
                return q - start;
        }
    }

    // Refers to the caller's list, which must outlive the Walk.
    const Characters& m_characters;
    const qsizetype m_n;
    // Both masks have one flag per character and share the positions of m_characters.
    Mask m_protected;
    Mask m_remove;
    std::vector<Candidate> m_candidates;
    QStringList m_removedTokens;
};

bool isHanScalar(char32_t c)
{
    // Covers the ideograph blocks only. Kana and Hangul fall outside, so they count as other
    // letters in detectedKnownLanguage.
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x2FA1F);
}

} // namespace

const QStringList& StructureOutputSanitizer::chineseBoundaryFillers()
{
    // Walk sorts by length, so the order here decides only between fillers of equal length.
    static const QStringList fillers { QStringLiteral("那个什么"), QStringLiteral("那个啥"),
        QStringLiteral("嗯嗯"), QStringLiteral("嗯"), QStringLiteral("呃"), QStringLiteral("额"),
        QStringLiteral("唔"), QStringLiteral("啊"), QStringLiteral("哦"), QStringLiteral("诶") };
    return fillers;
}

const QStringList& StructureOutputSanitizer::englishBoundaryFillers()
{
    static const QStringList fillers { QStringLiteral("erm"), QStringLiteral("hmm"), QStringLiteral("uh"),
        QStringLiteral("um"), QStringLiteral("er") };
    return fillers;
}

std::optional<QString> StructureOutputSanitizer::detectedKnownLanguage(
    const QString& text, const LanguageRecognizer& recognizer)
{
    // Code, links and quotations say nothing about the speaker's language.
    static const QStringList patterns { QStringLiteral("```[\\s\\S]*?```"), QStringLiteral("`[^`]*`"),
        QStringLiteral("https?://\\S+"),
        QStringLiteral("[\u201C\u300C\u300E][^\u201D\u300D\u300F]*[\u201D\u300D\u300F]") };
    QString cleaned = text;
    // Fenced blocks have to go first: the single-backtick pattern would take two ticks of a fence
    // as an empty span and break the fence up. Each match becomes a space, which keeps the words
    // on both sides apart.
    for (const QString& pattern : patterns) {
        const auto expression = RegularExpression::compile(pattern);
        if (!expression)
            return std::nullopt;
        const auto replaced = expression->replaceAll(cleaned, u" ");
        // A text that cannot be read is of no known language, and no
        // boundary filler is then removed from it.
        if (!replaced)
            return std::nullopt;
        cleaned = *replaced;
    }
    bool han = false;
    bool otherLetter = false;
    qsizetype letters = 0;
    UnicodeProperties::forEachScalar(cleaned, [&](char32_t c) {
        // Marks count as letters too, so scripts that write vowels as combining marks are not
        // underrated.
        const bool letterOrMark = UnicodeProperties::isLetter(c) || UnicodeProperties::isMark(c);
        if (isHanScalar(c))
            han = true;
        else if (letterOrMark)
            otherLetter = true;
        if (letterOrMark)
            ++letters;
        return true;
    });
    // Mixed text such as "用 Qt 写" is given no language, so neither filler list is applied to it.
    if (han && otherLetter)
        return std::nullopt;
    // Fewer than four letters are too little to judge, so "Hi" yields nothing. Han text has no
    // such minimum.
    if (!han && letters < 4)
        return std::nullopt;
    if (!recognizer)
        return std::nullopt;
    const std::optional<DominantLanguage> language = recognizer(cleaned);
    // Script and recogniser must agree. Han text that the recogniser calls English yields nothing,
    // and so does an empty answer from it.
    if (!han && language == DominantLanguage::english)
        return QStringLiteral("en");
    if (han && language == DominantLanguage::chinese)
        return QStringLiteral("zh");
    return std::nullopt;
}

QStringList StructureOutputSanitizer::boundaryFillers(
    const std::optional<QString>& languageHint, const QString& text, const LanguageRecognizer& recognizer)
{
    std::optional<QString> code;
    // A usable hint wins without a look at the text, even when the text is in another language.
    if (languageHint && !TextTrimming::isBlank(*languageHint) && languageHint->toLower() != u"auto")
        code = languageHint;
    else
        code = detectedKnownLanguage(text, recognizer);
    if (!code)
        return {};
    QString normalized = TextTrimming::trimmedWhitespacesAndNewlines(*code).toLower();
    // Both separators are accepted: "en_US" becomes "en-us" and splits into "en" and "us", of
    // which only the first part counts.
    normalized.replace(u'_', u'-');
    const QStringList parts = normalized.split(u'-', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    if (parts.front() == u"zh")
        return chineseBoundaryFillers();
    if (parts.front() == u"en")
        return englishBoundaryFillers();
    // A hint for any other language, such as "fr", selects no fillers, and sanitizeWithReport then
    // returns the text unchanged.
    return {};
}

StructureOutputSanitizer::Result StructureOutputSanitizer::sanitizeWithReport(const QString& text, Policy,
    const std::optional<QString>& languageHint, const LanguageRecognizer& recognizer)
{
    if (text.isEmpty())
        return Result { QString(), {}, kPolicyVersion };
    // Chosen before the text is split, so text without a filler list is spared that work.
    const QStringList fillers = boundaryFillers(languageHint, text, recognizer);
    if (fillers.isEmpty())
        return Result { text, {}, kPolicyVersion };
    // A named local, because the Walk refers to it until run has returned.
    const Characters characters = splitCharacters(text);
    Walk walk(characters, fillers);
    return walk.run();
}

} // namespace velmora
