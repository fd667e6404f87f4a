/*
 * Removes hesitation fillers and collapses stutters in Chinese and English text, leaving code,
 * URLs, quotations and protected terms as they are. The text is split into characters and a mask
 * of the same length marks those that must not change; the language hint or a detector then
 * decides which language's rules run. FillerPass walks each line from left to right, marks
 * characters for removal and builds the shortened text at the end. The stutter collapsers work on
 * that result, Chinese before English. When no language applies or no lexical character would be
 * left, the input comes back unchanged.
 */
#include "VelmoraTrovik/correction/ConservativeDisfluencyCleaner.h"

#include "VelmoraTrovik/correction/ConservativeDisfluencyText.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"
#include "VelmoraTrovik/correction/LanguageDetector.h"
#include "VelmoraTrovik/llm/StructureOutputSanitizer.h"

#include <QSet>

#include <array>
#include <bitset>
#include <vector>

namespace velmora {

namespace {

using namespace disfluency;

// Trims the terms, drops blank ones and keeps the first spelling of those that differ in case
// alone, then puts the longest first. The list "Foo", " foo ", "Foo Bar" gives "Foo Bar", "Foo".
QStringList normalizeProtectedTerms(const QStringList& terms)
{
    QSet<QString> seen;
    std::vector<std::pair<qsizetype, QString>> kept;
    for (const QString& term : terms) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(term);
        if (trimmed.isEmpty())
            continue;
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // When each code unit stands alone as a character, the string size already is the
        // character count and the grapheme count can be skipped.
        const bool standalone = std::all_of(
            trimmed.begin(), trimmed.end(), [](QChar c) { return Graphemes::isStandaloneUnit(c.unicode()); });
        kept.emplace_back(standalone ? trimmed.size() : Graphemes::count(trimmed), trimmed);
    }
    // The stable sort leaves terms of equal length in the order they were passed in.
    std::stable_sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (auto& [count, term] : kept)
        out.append(term);
    return out;
}

// A protected term split into characters once per clean, not once per pass.
struct ProtectedTerm {
    QString text;
    // Split the same way as the text, so that term and text are compared character by character.
    Text characters;
    // Selects the comparison: ASCII terms match in any case but at word edges, the others match
    // exactly in NFC and at any position.
    bool ascii = false;
    QString folded; // ASCII terms: each code unit case-folded

    explicit ProtectedTerm(const QString& term) : text(term), characters(term), ascii(isAsciiOnly(term))
    {
        // `folded` stays empty for a non-ASCII term, so it may be read only after checking
        // `ascii`.
        if (!ascii)
            return;
        folded.reserve(term.size());
        for (const QChar c : term)
            folded += c.toCaseFolded();
    }
};

std::vector<ProtectedTerm> prepareProtectedTerms(const QStringList& terms)
{
    std::vector<ProtectedTerm> prepared;
    prepared.reserve(size_t(terms.size()));
    for (const QString& term : terms)
        prepared.emplace_back(term);
    return prepared;
}

// Sets the mask for the characters of each match and clears nothing, so marks made earlier for
// code, URLs or quotations remain.
void markProtectedTerms(const std::vector<ProtectedTerm>& terms, const Text& text, Mask& mask)
{
    const qsizetype n = text.size();
    // The positions of each first code unit of a character, case-folded and
    // in NFC, chained in order: a term is compared only where its first unit
    // is.
    struct Chains {
        QHash<char16_t, qsizetype> head; // one past the first position; 0 for none
        std::vector<qsizetype> next; // -1 for none
    };
    Chains folded { {}, std::vector<qsizetype>(static_cast<size_t>(n), -1) };
    Chains composed { {}, std::vector<qsizetype>(static_cast<size_t>(n), -1) };
    // Puts position p in front of its chain. Linking 7 and then 3 gives next[7] = -1, next[3] = 7
    // and head = 4, which reads back as 3, 7, end. A unit seen for the first time gets head 0 from
    // the hash, hence the offset of one.
    const auto link = [](Chains& chains, qsizetype p, char16_t unit) {
        qsizetype& head = chains.head[unit];
        chains.next[static_cast<size_t>(p)] = head - 1;
        head = p + 1;
    };
    // Only the units a term starts with are chained.
    std::bitset<0x10000> foldedFirsts;
    // One bit for each possible UTF-16 unit, so any unit can be tested without a range check.
    std::bitset<0x10000> composedFirsts;
    for (const ProtectedTerm& term : terms) {
        // An empty term has no first unit to read.
        if (term.characters.size() == 0)
            continue;
        if (term.ascii)
            foldedFirsts.set(term.folded.front().unicode());
        else
            composedFirsts.set(term.characters.nfc.front().front().unicode());
    }
    if (foldedFirsts.none() && composedFirsts.none())
        return;
    // Runs backwards because `link` prepends: each chain then lists its positions in ascending
    // order, which the resume check and the early break below rely on.
    for (qsizetype p = n - 1; p >= 0; --p) {
        if (const char16_t unit = text.chars[p].front().toCaseFolded().unicode(); foldedFirsts.test(unit))
            link(folded, p, unit);
        if (const char16_t unit = text.nfc[p].front().unicode(); composedFirsts.test(unit))
            link(composed, p, unit);
    }
    for (const ProtectedTerm& term : terms) {
        const Text& termText = term.characters;
        const qsizetype g = termText.size();
        // An empty term would have no first unit, and one longer than the text cannot match.
        if (g == 0 || g > n)
            continue;
        const bool ascii = term.ascii;
        const QString& foldedTerm = term.folded;
        const char16_t first = ascii ? foldedTerm.front().unicode() : termText.nfc.front().front().unicode();
        const Chains& chains = ascii ? folded : composed;
        // Matches do not overlap: after one, the search resumes past its end.
        qsizetype resume = 0;
        for (qsizetype p = chains.head.value(first) - 1; p >= 0; p = chains.next[static_cast<size_t>(p)]) {
            // With the term "哈哈" in "哈哈哈", the match at 0 sets resume to 2, so position 1 is
            // passed over and the third character stays unprotected.
            if (p < resume)
                continue;
            // Positions ascend, so once the term runs past the end here it does so at the rest of
            // the chain too.
            if (p + g > n)
                break;
            bool match = true;
            if (ascii) {
                // What a case-insensitive comparison of the joined characters
                // would say, without building the string at every position.
                qsizetype unit = 0;
                for (qsizetype k = 0; k < g && match; ++k) {
                    for (const QChar c : text.chars[p + k]) {
                        // The bound on `unit` matters because equal character counts do not mean
                        // equal unit counts: a letter with a combining mark is one character but
                        // two units, and would read past the end of the folded term.
                        match = unit < foldedTerm.size() && c.toCaseFolded() == foldedTerm[unit];
                        ++unit;
                        if (!match)
                            break;
                    }
                }
                match = match && unit == foldedTerm.size();
                // An ASCII word character on either side rejects the match, so the term "api" is
                // not found inside "rapid".
                match
                    = match && !(p > 0 && text.isASCIIWord(p - 1)) && !(p + g < n && text.isASCIIWord(p + g));
            } else {
                for (qsizetype k = 0; k < g && match; ++k)
                    match = text.nfc[p + k] == termText.nfc[k];
            }
            if (match) {
                for (qsizetype k = p; k < p + g; ++k)
                    mask[static_cast<size_t>(k)] = true;
                resume = p + g;
            }
        }
    }
}

// The mask is indexed by character position and fits only the text it was built from. After
// characters have been removed it must be built again.
Mask protectedMask(const Text& text, const std::vector<ProtectedTerm>& terms)
{
    Mask mask(static_cast<size_t>(text.size()), false);
    Sanitizer::markFencedCode(text.chars, mask);
    Sanitizer::markInlineCode(text.chars, mask);
    Sanitizer::markURLs(text.chars, mask);
    Sanitizer::markQuotedSpans(text.chars, mask);
    markProtectedTerms(terms, text, mask);
    return mask;
}

// Says which filler and stutter rules may run. Both can be set for mixed text.
struct LanguageCapabilities {
    bool chinese = false;
    bool english = false;
};

// Judges the unprotected characters alone. One kana or Hangul character rules Chinese out however
// many Han characters there are, since Japanese and Korean text can contain Han characters as
// well.
bool detectUnprotectedChinese(const Text& text, const Mask& prot, const LanguageDetector& detector)
{
    QString han;
    qsizetype hanCount = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (at(prot, i))
            continue;
        if (UnicodeProperties::containsScalar(text.chars[i], isKanaOrHangulScalar))
            return false;
        if (text.isHan(i)) {
            han += text.chars[i];
            ++hanCount;
        }
    }
    if (hanCount == 0)
        return false;
    // A single Han character is accepted without asking the detector.
    if (hanCount == 1)
        return true;
    const auto answer = detector.dominantLanguage(han);
    // No answer counts as Chinese, so the Chinese rules still work when the detector cannot tell.
    return !answer || *answer == LanguageDetector::Language::simplifiedChinese
        || *answer == LanguageDetector::Language::traditionalChinese;
}

// Gives the detector the unprotected letters, with a space for each other unprotected character so
// that words stay apart. Short or undecided text counts as English only next to Chinese.
bool detectUnprotectedEnglish(
    const Text& text, const Mask& prot, bool chinesePresent, const LanguageDetector& detector)
{
    QString probe;
    qsizetype letters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (at(prot, i))
            continue;
        const QString& c = text.chars[i];
        if (!c.isEmpty() && UnicodeProperties::consistsOfScalars(c, isEnglishLetterScalar)) {
            probe += c;
            UnicodeProperties::forEachScalar(c, [&](char32_t) {
                ++letters;
                return true;
            });
        } else {
            probe += u' ';
        }
    }
    // Fewer than two letters are not taken as English, even beside Chinese.
    if (letters < 2)
        return false;
    const bool asciiProbe = isAsciiOnly(probe);
    // The detector is asked from four letters on; two or three go straight to the fallback at the
    // end.
    if (letters >= 4) {
        const auto answer = detector.dominantLanguage(probe);
        if (answer) {
            if (*answer == LanguageDetector::Language::english)
                return true;
            // Another language named by the detector is overruled for one to three ASCII words
            // among Chinese. Two such words still enable the English rules, while four follow the
            // detector's answer.
            return chinesePresent && asciiProbe && probe.split(u' ', Qt::SkipEmptyParts).size() < 4;
        }
    }
    // Reached with two or three letters or with no answer. Without Chinese the result is false, so
    // purely English text needs a detector answer or an "en" hint to be cleaned.
    return chinesePresent && asciiProbe;
}

// A "zh" or "en" hint switches its own language on without detection, while the other is still
// detected because the text may be mixed.
LanguageCapabilities resolveLanguages(const Text& text, const Mask& prot,
    const std::optional<QString>& languageHint, const LanguageDetector& detector)
{
    QString hint;
    // Lower case and hyphens bring the spellings of a tag together: "zh_Hans-CN" becomes
    // "zh-hans-cn", whose first piece is "zh".
    if (languageHint)
        hint = TextTrimming::trimmedWhitespacesAndNewlines(*languageHint).toLower().replace(u'_', u'-');
    if (hint.isEmpty() || hint == u"auto" || hint == u"mixed") {
        // Chinese is settled first because the English check depends on its result.
        const bool chinese = detectUnprotectedChinese(text, prot, detector);
        return { chinese, detectUnprotectedEnglish(text, prot, chinese, detector) };
    }
    const QStringList pieces = hint.split(u'-', Qt::SkipEmptyParts);
    // A hint made of hyphens alone yields no pieces; it is then used whole and matches neither
    // language.
    const QString primary = pieces.isEmpty() ? hint : pieces.first();
    if (primary == u"zh")
        return { true, detectUnprotectedEnglish(text, prot, true, detector) };
    if (primary == u"en")
        return { detectUnprotectedChinese(text, prot, detector), true };
    // A hint for another language turns both rule sets off, whatever the text contains.
    return {};
}

// The nearest index left of a position, within its line, that `skip` does not
// pass over (lineStart - 1 when there is none). Filled as the walk advances:
// everything behind the walk is final, so long runs of blanks are crossed once
// instead of once per position.
class LeftNeighbour {
public:
    // One entry more than there are characters, so the position just past the end has a slot too.
    explicit LeftNeighbour(qsizetype n) : m_before(static_cast<size_t>(n + 1), -1) { }

    // For a given instance, `skip` must follow the same rule at each call, and its answer for
    // positions already filled must not change later, as those entries are not computed again.
    template <class Skip> qsizetype before(qsizetype p, qsizetype lineStart, Skip skip)
    {
        for (qsizetype q = m_filled + 1; q <= p; ++q) {
            // Each entry builds on the one before. For "a", blank, blank, "b" from line start 0
            // the entries are -1, 0, 0, 0: position 3 skips the blank at 2 and takes over the
            // answer of position 2.
            m_before[static_cast<size_t>(q)] = q - 1 < lineStart ? lineStart - 1
                : skip(q - 1)                                    ? m_before[static_cast<size_t>(q - 1)]
                                                                 : q - 1;
        }
        m_filled = std::max(m_filled, p);
        return m_before[static_cast<size_t>(p)];
    }

private:
    std::vector<qsizetype> m_before;
    qsizetype m_filled = -1;
};

// One pass over the text removing fillers.
class FillerPass {
public:
    // Keeps references to the text and the mask, so both must outlive the pass. The text may also
    // be changed in place.
    FillerPass(Text& text, const Mask& prot, LanguageCapabilities languages)
        : m_text(text)
        , m_prot(prot)
        , m_remove(prot.size(), false)
        , m_languages(languages)
        , m_bracketFails(static_cast<size_t>(text.size()), false)
        , m_beforeWhite(text.size())
        , m_beforeBlank(text.size())
        , m_beforeKeptBlank(text.size())
    {
    }
    // Rejects a temporary mask at compile time, since the stored reference would dangle after the
    // constructor call.
    FillerPass(Text& text, const Mask&& prot, LanguageCapabilities languages) = delete;

    // Handles one line at a time. The newline lies outside the range given to `walkLine`, so it is
    // never removed and no rule reaches across lines.
    Text run()
    {
        const qsizetype n = m_text.size();
        qsizetype lineStart = 0;
        for (;;) {
            const qsizetype lineEnd = Sanitizer::indexOfNewline(lineStart, m_text.chars).value_or(n);
            walkLine(lineStart, lineEnd);
            if (lineEnd >= n)
                break;
            lineStart = lineEnd + 1;
        }
        // Characters are dropped only here, so the indices in the masks and caches stay valid
        // during the whole walk.
        return Text::without(m_text, m_remove);
    }

    // The removed fillers in text order, filled by `run`.
    QStringList removed;

private:
    struct Gap {
        qsizetype end = 0;
        bool reachedLineEndInBlanks = false;
    };

    // Passes blanks, at most one separator and the blanks after it. In ", , x" it stops at the
    // second comma. The line-end flag is set only if no separator came first, so a filler followed
    // by a comma at the line end does not set it.
    template <class Separator> Gap trailingGap(qsizetype k, qsizetype lineEnd, Separator isSeparator) const
    {
        qsizetype j = skipBlanks(k, lineEnd);
        if (j >= lineEnd)
            return { j, true };
        if (prot(j) || !isSeparator(j))
            return { j, false };
        return { skipBlanks(j + 1, lineEnd), false };
    }

    // Stops at a protected blank, which must not be swallowed by a removal.
    qsizetype skipBlanks(qsizetype j, qsizetype lineEnd) const
    {
        while (j < lineEnd && !prot(j) && m_text.isBlank(j))
            ++j;
        return j;
    }

    bool prot(qsizetype i) const { return at(m_prot, i); }
    bool removedAt(qsizetype i) const { return m_remove[static_cast<size_t>(i)]; }
    void markRemoved(qsizetype from, qsizetype to)
    {
        for (qsizetype k = from; k < to; ++k)
            m_remove[static_cast<size_t>(k)] = true;
    }

    // `written` receives the spelling found in the text and has meaning only when the result is
    // true.
    bool matchesIgnoringCase(qsizetype from, qsizetype to, const QString& filler, QString& written) const
    {
        // The first units decide most comparisons, without joining anything.
        if (from >= to || m_text.chars[from].isEmpty() || filler.isEmpty()
            || m_text.chars[from].front().toCaseFolded() != filler.front().toCaseFolded())
            return false;
        written = m_text.join(from, to);
        return written.compare(filler, Qt::CaseInsensitive) == 0;
    }

    // Tries the rules in a fixed order: sentence start, between commas, attached 呃, then
    // mid-sentence English. A rule that applies moves the walk past its whole range, so everything
    // behind i is decided for good, as the LeftNeighbour caches require.
    void walkLine(qsizetype lineStart, qsizetype lineEnd)
    {
        const qsizetype prefixEnd = Sanitizer::structuralPrefixEnd(m_text.chars, lineStart, lineEnd);
        qsizetype i = lineStart;
        while (i < lineEnd) {
            if (prot(i)) {
                ++i;
                continue;
            }
            if (isSentenceStart(i, lineStart, prefixEnd)) {
                const auto run = consumeLeadingFillerRun(i, lineEnd);
                // If nothing lexical follows before the sentence ends, the run is not removed by
                // this rule, so a sentence is not emptied here.
                if (run.length > 0 && hasRemainingLexicalContentInSentence(i + run.length, lineEnd)) {
                    markRemoved(i, i + run.length);
                    removed += run.tokens;
                    if (run.capitalizeNext)
                        capitalizeSentenceInitialEnglishWordIfSafe(i + run.length, lineEnd);
                    i += run.length;
                    continue;
                }
            }
            // The indices are listed one by one because the range can have a hole where a space is
            // kept.
            if (const auto run = consumeCommaBracketedFillerRun(i, lineStart, lineEnd); run.length > 0) {
                for (const qsizetype k : run.removeIndices)
                    m_remove[static_cast<size_t>(k)] = true;
                removed += run.tokens;
                i += run.length;
                continue;
            }
            if (m_languages.chinese) {
                if (const auto eh = consumeAttachedChineseEh(i, lineStart, lineEnd)) {
                    markRemoved(i, i + eh->first);
                    removed.append(eh->second);
                    i += eh->first;
                    continue;
                }
            }
            if (m_languages.english) {
                if (const auto mid = consumeUnpunctuatedMidSentenceEnglishFiller(i, lineStart, lineEnd)) {
                    markRemoved(i, mid->first);
                    removed.append(mid->second);
                    i = mid->first;
                    continue;
                }
            }
            ++i;
        }
    }

    // Looks left past white space and characters already removed, so a filler that follows a
    // removed one still counts as the start of the sentence.
    bool isSentenceStart(qsizetype i, qsizetype lineStart, qsizetype prefixEnd)
    {
        // The first position after the line's structural prefix is always a start.
        if (i == prefixEnd)
            return true;
        const auto skipped = [&](qsizetype x) { return removedAt(x) || m_text.isWhite(x); };
        qsizetype k = i - 1;
        // `before` looks strictly to the left of its argument, so k + 1 makes k itself the first
        // candidate.
        const auto skip = [&] { k = m_beforeWhite.before(k + 1, lineStart, skipped); };
        skip();
        // Only white space or removed characters precede i on this line; it is a start unless it
        // lies inside the structural prefix.
        if (k < lineStart)
            return i >= prefixEnd;
        // A protected character does not end a sentence, even if it is a terminator.
        if (prot(k))
            return false;
        if (m_text.isTerminator(k))
            return true;
        if (!m_text.isClosingMark(k))
            return false;
        // Closing marks may stand between the terminator and i. Running into the line start, a
        // protected character or anything else means no sentence ended here.
        for (;;) {
            --k;
            skip();
            if (k < lineStart || prot(k))
                return false;
            if (m_text.isTerminator(k))
                return true;
            if (!m_text.isClosingMark(k))
                return false;
        }
    }

    struct LeadingRunMatch {
        qsizetype length = 0;
        QStringList tokens;
        bool capitalizeNext = false;
    };

    // Collects Chinese and English fillers in any mixture until neither matcher finds another. The
    // length includes the separators and blanks after each of them.
    LeadingRunMatch consumeLeadingFillerRun(qsizetype i, qsizetype lineEnd) const
    {
        LeadingRunMatch run;
        qsizetype e = i;
        for (;;) {
            while (e < lineEnd && !prot(e) && m_languages.chinese) {
                auto match = matchChineseLeadingFiller(e, lineEnd);
                if (!match)
                    break;
                run.tokens += match->second;
                e += match->first;
            }
            if (e >= lineEnd || prot(e) || !m_languages.english)
                break;
            auto match = matchEnglishLeadingFiller(e, lineEnd);
            if (!match)
                break;
            // Only a capital on the very first filler is handed on to the next word, as in "Um, we
            // go" becoming "We go".
            if (e == i && m_text.isUpperASCII(i))
                run.capitalizeNext = true;
            run.tokens.append(match->second);
            e += match->first;
        }
        run.length = e - i;
        return run;
    }

    // Returns the length to remove, counted from `a`, and the fillers in it. The first table entry
    // whose conditions hold wins, so the order of the table matters.
    std::optional<std::pair<qsizetype, QStringList>> matchChineseLeadingFiller(
        qsizetype a, qsizetype lineEnd) const
    {
        const auto isPause = [&](qsizetype k) { return m_text.isPause(k); };
        for (const QString& filler : tables().chineseBoundaryFillers) {
            // Uses the size in UTF-16 units as a number of characters, which holds while each
            // character of a filler is a single unit.
            const qsizetype e = a + filler.size();
            if (e > lineEnd || anyProtected(m_prot, a, e) || !m_text.spells(a, filler, lineEnd))
                continue;
            // These two phrases also take a following 就是 or 是 with them. In "那个什么就是，我" e is 4, 就是
            // ends at 6 and the pause at 6 is passed, so seven characters go.
            if (filler == u"那个什么" || filler == u"那个啥") {
                const qsizetype k = skipBlanks(e, lineEnd);
                if (m_text.spells(k, u"就是"_qs, lineEnd) && !prot(k) && !prot(k + 1))
                    return std::pair { trailingGap(k + 2, lineEnd, isPause).end - a,
                        QStringList { filler, u"就是"_qs } };
                if (k < lineEnd && m_text.is(k, u"是") && !prot(k))
                    return std::pair { trailingGap(k + 1, lineEnd, isPause).end - a,
                        QStringList { filler, u"是"_qs } };
                if (k > e || k == lineEnd)
                    return std::pair { trailingGap(k, lineEnd, isPause).end - a, QStringList { filler } };
                if (m_text.isPause(e))
                    return std::pair { trailingGap(e, lineEnd, isPause).end - a, QStringList { filler } };
                // Directly followed by another word, the phrase may be part of the sentence, as in
                // "那个什么东西", and is kept.
                continue;
            }
            if ((filler == u"呃" || filler == u"呃呃") && e < lineEnd && !m_text.isPause(e)
                && !m_text.isBlank(e)) {
                // 呃 may touch the next word, as in "呃我们". 呃逆 is a word of its own and must
                // survive, and a further 呃 is left to a longer table entry.
                if ((m_text.isHan(e) || m_text.isASCIIWord(e)) && !m_text.is(e, u"逆") && !m_text.is(e, u"了")
                    && !m_text.is(e, u"呃"))
                    return std::pair { e - a, QStringList { filler } };
                continue;
            }
            // The remaining fillers need a pause or blank after them, so at the end of the line
            // they do not match.
            if (e < lineEnd && (m_text.isPause(e) || m_text.isBlank(e)))
                return std::pair { trailingGap(e, lineEnd, isPause).end - a, QStringList { filler } };
        }
        return std::nullopt;
    }

    std::optional<std::pair<qsizetype, QString>> matchEnglishLeadingFiller(
        qsizetype a, qsizetype lineEnd) const
    {
        // After a word character or joiner, `a` lies inside a longer token and not at its start.
        if (a > 0 && (m_text.isASCIIWord(a - 1) || m_text.isJoiner(a - 1)))
            return std::nullopt;
        const auto isSeparator = [&](qsizetype k) {
            return m_text.isPause(k) || m_text.is(k, u"\u2014") || m_text.is(k, u"\u2026");
        };
        for (const QString& filler : tables().englishBoundaryFillers) {
            const qsizetype e = a + filler.size();
            if (e > lineEnd || anyProtected(m_prot, a, e))
                continue;
            QString written;
            if (!matchesIgnoringCase(a, e, filler, written))
                continue;
            // A two-letter filler in capitals is kept, as it may be an abbreviation: "ER," stays
            // while "Er," can go.
            if (filler.size() == 2 && written == written.toUpper())
                continue;
            if (e >= lineEnd || m_text.isASCIIWord(e) || m_text.isJoiner(e))
                continue;
            // "er" must be followed by a comma, whereas the other fillers accept a pause, blank,
            // dash or ellipsis.
            const bool follows = filler == u"er" ? m_text.isComma(e)
                                                 : (m_text.isPause(e) || m_text.isBlank(e)
                                                     || m_text.is(e, u"\u2014") || m_text.is(e, u"\u2026"));
            if (!follows)
                continue;
            return std::pair { trailingGap(e, lineEnd, isSeparator).end - a, written };
        }
        return std::nullopt;
    }

    struct BracketedRunMatch {
        qsizetype length = 0;
        std::vector<qsizetype> removeIndices;
        QStringList tokens;
    };

    // Removes fillers standing between commas, keeping the left comma and dropping the others. In
    // "so, um, we" the range from "um" up to "we" goes, leaving "so, we".
    BracketedRunMatch consumeCommaBracketedFillerRun(qsizetype i, qsizetype lineStart, qsizetype lineEnd)
    {
        // Set when an earlier scan through this position failed, which keeps a long list of
        // fillers from being scanned again from each one.
        if (m_bracketFails[static_cast<size_t>(i)])
            return {};
        qsizetype j = i - 1;
        if (j < lineStart)
            return {};
        if (m_text.isBlank(j) && !removedAt(j)) {
            j = m_beforeKeptBlank.before(
                i, lineStart, [&](qsizetype x) { return m_text.isBlank(x) && !removedAt(x); });
            if (j < lineStart)
                return {};
        }
        // The left comma must survive in the output, because it is the one that separates the
        // remaining parts.
        if (removedAt(j) || prot(j) || !m_text.isComma(j))
            return {};
        const qsizetype leftComma = j;
        const bool adjacent = leftComma == i - 1;

        QStringList tokens;
        std::optional<qsizetype> closingComma;
        bool blanksAfterClosing = false;
        bool endedAtLineEnd = false;
        // A run that fails fails the same way from each of its later fillers,
        // since the scan ahead does not depend on where it started.
        std::vector<qsizetype> starts;
        const auto fail = [&] {
            for (const qsizetype start : starts)
                m_bracketFails[static_cast<size_t>(start)] = true;
            return BracketedRunMatch {};
        };
        j = i;
        while (j < lineEnd && !prot(j)) {
            starts.push_back(j);
            qsizetype end = -1;
            QString token;
            if (m_languages.chinese) {
                for (const QString& filler : tables().chineseBoundaryFillers) {
                    // Not all boundary fillers may be removed between commas; a separate set names
                    // those that may.
                    if (!tables().chineseCommaBracketedFillers.contains(filler))
                        continue;
                    const qsizetype e = j + filler.size();
                    if (e <= lineEnd && !anyProtected(m_prot, j, e) && m_text.spells(j, filler, lineEnd)) {
                        end = e;
                        token = filler;
                        break;
                    }
                }
            }
            if (end < 0 && m_languages.english
                && !(j > 0 && (m_text.isASCIIWord(j - 1) || m_text.isJoiner(j - 1)))) {
                for (const QString& filler : tables().englishBoundaryFillers) {
                    const qsizetype e = j + filler.size();
                    if (e > lineEnd || anyProtected(m_prot, j, e))
                        continue;
                    QString written;
                    if (!matchesIgnoringCase(j, e, filler, written))
                        continue;
                    if (filler.size() == 2 && written == written.toUpper())
                        continue;
                    if (e < lineEnd && (m_text.isASCIIWord(e) || m_text.isJoiner(e)))
                        continue;
                    end = e;
                    token = written;
                    break;
                }
            }
            if (end < 0)
                break;
            tokens.append(token);
            if (end == lineEnd)
                return fail();
            const qsizetype k = skipBlanks(end, lineEnd);
            // Each filler in the run needs its own closing comma. In ", um, uh we" the missing
            // comma after "uh" makes the whole run fail, and "um" stays as well.
            if (k >= lineEnd || prot(k) || !m_text.isComma(k))
                return fail();
            closingComma = k;
            const qsizetype m = skipBlanks(k + 1, lineEnd);
            blanksAfterClosing = m > k + 1;
            // The closing comma ends the line, so the run reaches to the line end and no space has
            // to be kept.
            if (m >= lineEnd) {
                j = lineEnd;
                endedAtLineEnd = true;
                break;
            }
            j = m;
        }
        if (!closingComma || tokens.isEmpty())
            return {};
        BracketedRunMatch run;
        run.tokens = tokens;
        run.length = j - i;
        // Without this the comma would touch the next word. In "so,um, we" the only space is the
        // one after the closing comma; keeping it gives "so, we". If a blank already follows the
        // left comma, that one serves.
        const bool keepOneSpace = m_text.is(leftComma, u",") && adjacent && blanksAfterClosing
            && !endedAtLineEnd && m_text.isASCIIWord(j);
        for (qsizetype k = i; k < j; ++k) {
            if (keepOneSpace && k == *closingComma + 1)
                continue;
            run.removeIndices.push_back(k);
        }
        return run;
    }

    // Handles 呃 written directly after one of the listed starters, along with repeats of it and a
    // following comma.
    std::optional<std::pair<qsizetype, QString>> consumeAttachedChineseEh(
        qsizetype i, qsizetype lineStart, qsizetype lineEnd) const
    {
        if (!m_text.is(i, u"呃") || prot(i))
            return std::nullopt;
        const QString* starter = nullptr;
        for (const QString& s : tables().chineseAttachedEhStarters) {
            const qsizetype start = i - s.size();
            // The limit i makes the starter end right before the 呃.
            if (start >= lineStart && m_text.spells(start, s, i)) {
                starter = &s;
                break;
            }
        }
        if (!starter)
            return std::nullopt;
        // The starter has to remain in the output unprotected, otherwise there is nothing for the
        // 呃 to attach to.
        for (qsizetype k = i - starter->size(); k < i; ++k) {
            if (prot(k) || removedAt(k))
                return std::nullopt;
        }
        qsizetype r = i;
        while (r < lineEnd && m_text.is(r, u"呃") && !prot(r))
            ++r;
        const auto gap = trailingGap(r, lineEnd, [&](qsizetype k) { return m_text.isComma(k); });
        if (gap.reachedLineEndInBlanks)
            return std::nullopt;
        const qsizetype k = gap.end;
        // Besides 呃逆 and 呃了, a 呃 with no further content in its sentence is kept.
        if (k >= lineEnd || m_text.is(k, u"逆") || m_text.is(k, u"了")
            || !hasRemainingLexicalContentInSentence(k, lineEnd))
            return std::nullopt;
        return std::pair { k - i, m_text.join(i, r) };
    }

    // The end of the removed range (also where the walk resumes) and the token.
    std::optional<std::pair<qsizetype, QString>> consumeUnpunctuatedMidSentenceEnglishFiller(
        qsizetype i, qsizetype lineStart, qsizetype lineEnd)
    {
        // The blank before the filler is kept and will separate the words on either side, so it
        // must not have been removed already.
        if (i <= lineStart || !m_text.isBlank(i - 1) || removedAt(i - 1))
            return std::nullopt;
        const qsizetype k = m_beforeBlank.before(
            i, lineStart, [&](qsizetype x) { return m_text.isBlank(x) || removedAt(x); });
        // The nearest kept character to the left must be lexical, which leaves fillers after
        // punctuation to the other rules.
        if (k < lineStart || m_text.isLineBreak(k) || !m_text.isLexical(k))
            return std::nullopt;
        for (const QString& filler : tables().englishMidSentenceFillerOrder) {
            const qsizetype e = i + filler.size();
            if (e >= lineEnd || anyProtected(m_prot, i, e))
                continue;
            QString written;
            // Here a filler of any length written in capitals is kept, not just a two-letter one.
            if (!matchesIgnoringCase(i, e, filler, written) || written == written.toUpper())
                continue;
            if (m_text.isASCIIWord(e) || m_text.isJoiner(e) || !(m_text.isBlank(e) || m_text.isComma(e)))
                continue;
            const auto gap = trailingGap(e, lineEnd, [&](qsizetype x) { return m_text.isComma(x); });
            if (gap.reachedLineEndInBlanks)
                continue;
            const qsizetype h = gap.end;
            if (h >= lineEnd || !m_text.isLexical(h) || !hasRemainingLexicalContentInSentence(h, lineEnd))
                continue;
            // For "we um, go" the filler starts at 3, the comma is at 5 and h is 7. Removing 3 to
            // 6 leaves "we go", with the blank at 2 between the words.
            return std::pair { h, written };
        }
        return std::nullopt;
    }

    // Protected characters count as content too, and a terminator ends the search before the next
    // sentence.
    bool hasRemainingLexicalContentInSentence(qsizetype k, qsizetype lineEnd) const
    {
        for (qsizetype j = k; j < lineEnd; ++j) {
            if (m_text.isTerminator(j))
                return false;
            if (m_text.isLexical(j))
                return true;
        }
        return false;
    }

    void capitalizeSentenceInitialEnglishWordIfSafe(qsizetype k, qsizetype lineEnd)
    {
        qsizetype i = k;
        while (i < lineEnd && m_text.isBlank(i))
            ++i;
        if (i >= lineEnd || m_text.isLineBreak(i) || prot(i))
            return;
        // A lower-case letter followed by a capital, as in "iPhone", is a deliberate spelling and
        // stays.
        if (m_text.isLowerASCII(i) && !(i + 1 < lineEnd && m_text.isUpperASCII(i + 1))) {
            m_text.chars[i] = m_text.chars[i].toUpper();
            // Both forms must change together, since protected terms and other comparisons may
            // read either. One ASCII letter replaces another, so no index shifts.
            m_text.nfc[i] = m_text.chars[i];
        }
    }

    Text& m_text;
    const Mask& m_prot;
    Mask m_remove;
    LanguageCapabilities m_languages;
    std::vector<bool> m_bracketFails;
    // Three caches, because each holds the answers of one skip rule and mixing rules in one would
    // return wrong neighbours.
    LeftNeighbour m_beforeWhite;
    LeftNeighbour m_beforeBlank;
    LeftNeighbour m_beforeKeptBlank;
};

} // namespace

ConservativeDisfluencyCleaner::Result ConservativeDisfluencyCleaner::cleanWithReport(
    const QString& text, const std::optional<QString>& languageHint, const QStringList& protectedTerms)
{
    return cleanWithReport(text, languageHint, protectedTerms, LanguageDetector::system());
}

ConservativeDisfluencyCleaner::Result ConservativeDisfluencyCleaner::cleanWithReport(const QString& text,
    const std::optional<QString>& languageHint, const QStringList& protectedTerms,
    const LanguageDetector& detector)
{
    // Holds the original text with empty reports, and serves each early exit as well as the final
    // fallback.
    const Result unchanged { text, {}, {}, kPolicyVersion };
    if (text.isEmpty())
        return unchanged;
    Text characters(text);
    if (!containsLexicalCharacter(characters))
        return unchanged;
    const std::vector<ProtectedTerm> terms = prepareProtectedTerms(normalizeProtectedTerms(protectedTerms));
    // Needs a name of its own, because the pass keeps a reference to it until `run` has finished.
    Mask prot = protectedMask(characters, terms);
    const LanguageCapabilities languages = resolveLanguages(characters, prot, languageHint, detector);
    if (!languages.chinese && !languages.english)
        return unchanged;

    // Each pass hands the next the characters it keeps.
    FillerPass fillers(characters, prot, languages);
    Text current = fillers.run();
    QStringList collapsed;
    if (languages.chinese) {
        // The filler pass may have shifted positions, so the mask is rebuilt from the current
        // text.
        auto [next, list] = collapseChineseStutters(current, protectedMask(current, terms));
        current = std::move(next);
        collapsed += list;
    }
    if (languages.english) {
        // Rebuilt once more, since collapsing Chinese stutters can shorten the text again.
        auto [next, list] = collapseEnglishStutters(current, protectedMask(current, terms));
        current = std::move(next);
        collapsed += list;
    }
    // If cleaning took away all lexical content, its result and reports are discarded and the
    // caller gets the original text.
    if (!containsLexicalCharacter(current))
        return unchanged;
    return { current.join(0, current.size()), fillers.removed, collapsed, kPolicyVersion };
}

} // namespace velmora
