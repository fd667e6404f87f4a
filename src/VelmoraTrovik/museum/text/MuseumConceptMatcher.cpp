/*
 * Turns keywords into spelling variants once and then finds them in texts by two searches whose
 * hits are merged. Construction derives a folded key for each variant and, where a key joins an
 * ideograph to a Latin letter or digit, a character-by-character form that tolerates blanks at the
 * joint. A search looks up the variants in a folded haystack and walks those special forms over
 * the raw text, so both report positions in the same text. Hits that cut an ASCII word are dropped
 * before sorting and overlap removal. A separate class answers exact quotations from a cache.
 */
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"

#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <algorithm>

namespace velmora {

namespace {

bool isAsciiLetterOrDigit(char32_t c)
{
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9');
}

// One span of the basic plane. Ideographs encoded outside it form no seam, and withoutScriptGaps()
// uses the same bounds, so the two have to change together.
bool isHan(char32_t c)
{
    return c >= 0x3400 && c <= 0x9FFF;
}

// A full-width form counts as its ASCII counterpart.
bool isAsciiWordUnit(QChar unit)
{
    char16_t c = unit.unicode();
    // The full-width forms lie 0xFEE0 above ASCII: 0xFF21 becomes 0x41, the letter A.
    if (c >= 0xFF01 && c <= 0xFF5E)
        c = static_cast<char16_t>(c - 0xFEE0);
    return isAsciiLetterOrDigit(c) || c == u'_';
}

// An edge matters only where the match itself ends in a word unit: "ai" is refused inside "main"
// and in "ai_x", but accepted in "ai助手", since an ideograph is no word unit. An empty range counts
// as broken, which makes the callers drop it and keeps `last` from falling before the range.
bool breaksWordBoundary(QStringView text, TextRange range)
{
    if (range.isEmpty())
        return true;
    const qsizetype start = range.location;
    const qsizetype last = range.end() - 1;
    if (isAsciiWordUnit(text[start]) && start > 0 && isAsciiWordUnit(text[start - 1]))
        return true;
    return isAsciiWordUnit(text[last]) && range.end() < text.size() && isAsciiWordUnit(text[range.end()]);
}

// One ideograph in the cluster is enough, so an ideograph followed by a variation selector still
// counts.
bool hasHanScalar(QStringView character)
{
    for (char32_t c : character.toUcs4()) {
        if (isHan(c))
            return true;
    }
    return false;
}

// Each scalar has to pass, so a letter carrying a combining mark makes no seam. The empty check is
// needed because all_of is true for an empty list.
bool isAsciiAlphanumeric(QStringView character)
{
    const QList<uint> scalars = character.toUcs4();
    return !scalars.isEmpty() && std::all_of(scalars.cbegin(), scalars.cend(), isAsciiLetterOrDigit);
}

// The needle's characters and the seams between an ideograph and a Latin
// letter or digit; none when it has no seam.
std::optional<MuseumConceptMatcher::GappedNeedle> gappedNeedle(const QString& needle)
{
    const QList<TextRange> characters = Graphemes::clusters(needle);
    if (characters.size() < 2)
        return std::nullopt;
    MuseumConceptMatcher::GappedNeedle result;
    bool gapped = false;
    // `characters` and `gapAfter` grow together and stay the same length. "ai助手" gives a, i, 助, 手
    // with a gap allowed after i alone; the last character has no neighbour and so no gap.
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView character = QStringView(needle).mid(characters[i].location, characters[i].length);
        bool gap = false;
        if (i + 1 < characters.size()) {
            const QStringView next
                = QStringView(needle).mid(characters[i + 1].location, characters[i + 1].length);
            gap = (hasHanScalar(character) && isAsciiAlphanumeric(next))
                || (isAsciiAlphanumeric(character) && hasHanScalar(next));
        }
        gapped = gapped || gap;
        result.characters.append(character.toString());
        result.gapAfter.append(gap);
    }
    if (!gapped)
        return std::nullopt;
    return result;
}

// Line breaks are left out, so a match does not run from one line into the next.
bool isGapBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000;
}

// The scalar at `at` and the units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> scalarAt(QStringView text, qsizetype at)
{
    // `at` has to lie inside the text. The width returned is 1 or 2, so a loop that adds it moves
    // on each time.
    const QChar unit = text[at];
    if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return { QChar::surrogateToUcs4(unit, text[at + 1]), 2 };
    return { unit.unicode(), 1 };
}

// Letters compare in any case, as a case-insensitive search compares them:
// by their simple case folding.
bool sameIgnoringCase(char32_t a, char32_t b)
{
    return a == b || QChar::toCaseFolded(a) == QChar::toCaseFolded(b);
}

// Where the character matches at `at` in the text: the end of what it took,
// or none. A Latin letter or digit takes one scalar that is any of its
// cluster's scalars or its own full-width form; any other character takes
// its scalars in order.
std::optional<qsizetype> characterEnd(QStringView character, QStringView text, qsizetype at)
{
    // An empty character takes nothing and matches even at the end of the text.
    if (character.isEmpty())
        return at;
    const char32_t first = scalarAt(character, 0).first;
    if (isAsciiLetterOrDigit(first)) {
        if (at >= text.size())
            return std::nullopt;
        const auto [found, units] = scalarAt(text, at);
        // Case folding covers the full-width forms too: for "a" the sum is 0xFF41, and a
        // full-width capital A, 0xFF21, folds to that same value.
        if (sameIgnoringCase(found, first + 0xFEE0))
            return at + units;
        for (qsizetype i = 0; i < character.size();) {
            const auto [member, width] = scalarAt(character, i);
            if (sameIgnoringCase(found, member))
                return at + units;
            i += width;
        }
        return std::nullopt;
    }
    qsizetype position = at;
    for (qsizetype i = 0; i < character.size();) {
        if (position >= text.size())
            return std::nullopt;
        const auto [wanted, width] = scalarAt(character, i);
        const auto [found, units] = scalarAt(text, position);
        if (!sameIgnoringCase(found, wanted))
            return std::nullopt;
        // Text and character advance by their own widths, each measured where it was read.
        position += units;
        i += width;
    }
    return position;
}

std::optional<qsizetype> needleEnd(
    const MuseumConceptMatcher::GappedNeedle& needle, QStringView text, qsizetype at)
{
    // With "ai助手" on "AI  助手" the position goes 0, 1, 2, skips the two blanks to 4, then 5 and 6;
    // 6 is returned. One failed character ends the attempt, as there is nothing to try again
    // differently.
    qsizetype position = at;
    for (qsizetype i = 0; i < needle.characters.size(); ++i) {
        const std::optional<qsizetype> end = characterEnd(needle.characters[i], text, position);
        if (!end)
            return std::nullopt;
        position = *end;
        // What follows a seam is never a blank, so the blanks are taken whole.
        if (needle.gapAfter[i]) {
            while (position < text.size() && isGapBlank(text[position].unicode()))
                ++position;
        }
    }
    return position;
}

bool isUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

bool isLowerOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

} // namespace

QString MuseumConceptMatcher::withoutScriptGaps(const QString& text)
{
    // A gap lies next to an ideograph of the pattern's range: a text
    // without one has none.
    const auto ideograph = [](char16_t c) { return c >= 0x3400 && c <= 0x9FFF; };
    const auto latin = [](char16_t c) { return isAsciiLetterOrDigit(c); };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return ideograph(c.unicode()); }))
        return text;
    // Each whole run of white space between a Latin letter or digit and an
    // ideograph, either way round, goes; a run that starts elsewhere, or
    // ends before neither, stays. One pass by hand: the index does this to
    // every record.
    const auto blank = [](char16_t c) { return UnicodeProperties::isWhiteSpace(c); };
    QString result;
    // Start of the part not yet copied. It stays 0 until a gap is removed, because a gap needs a
    // unit before it and so ends at 2 or later; that is how the end of the method knows the text
    // is unchanged.
    qsizetype kept = 0;
    // In "用 AI 助手" the blank at 1 copies "用" and sets `kept` to 2, the blank at 4 copies "AI" and
    // sets it to 5, and the tail "助手" follows. A run that opens the text has no letter before it
    // and stays.
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (!blank(text[at].unicode()))
            continue;
        const char16_t before = text[at - 1].unicode();
        qsizetype end = at + 1;
        while (end < text.size() && blank(text[end].unicode()))
            ++end;
        if (end < text.size()) {
            const char16_t after = text[end].unicode();
            if ((latin(before) && ideograph(after)) || (ideograph(before) && latin(after))) {
                if (result.isEmpty())
                    result.reserve(text.size());
                result.append(QStringView(text).mid(kept, at - kept));
                kept = end;
            }
        }
        // The unit at `end` is not white space, so the loop's own increment may pass over it.
        at = end;
    }
    if (kept == 0)
        return text;
    result.append(QStringView(text).mid(kept));
    return result;
}

QString MuseumConceptMatcher::needle(QStringView term)
{
    // Folding comes first, so the gaps are judged on the folded characters.
    return withoutScriptGaps(MuseumIndex::folded(term));
}

QStringList MuseumConceptMatcher::orthographicVariants(const QStringList& terms)
{
    QStringList result;
    QSet<QString> seen;
    const auto append = [&](const QString& spelling) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(spelling);
        if (trimmed.isEmpty())
            return;
        // Duplicates are judged by needle, not by spelling: "AI 助手" and "AI助手" share one, and
        // whichever comes first is kept.
        const QString key = needle(trimmed);
        if (seen.contains(key))
            return;
        seen.insert(key);
        result.append(trimmed);
    };
    for (const QString& term : terms) {
        if (term.isEmpty())
            continue;
        append(term);
        const bool latin = std::all_of(term.cbegin(), term.cend(), [](QChar c) {
            return isAsciiLetterOrDigit(c.unicode()) || c == u' ' || c == u'\t' || c == u'-';
        });
        if (!latin)
            continue;
        QString split = term;
        // Hyphens become blanks before the case split, so "open-source" and "OpenSource" both come
        // apart into two words.
        split.replace(u'-', u' ');
        split = splitCompound(split);
        const QStringList words = TextTrimming::splitAtWhiteSpace(split);
        if (words.size() < 2 || words.size() > 4)
            continue;
        // A one-letter piece means the split is not worth searching: "iPhone" comes apart as "i"
        // and "Phone", so only the spelling given is kept.
        if (std::any_of(words.cbegin(), words.cend(), [](const QString& word) { return word.size() < 2; }))
            continue;
        append(words.join(u' '));
        append(words.join(QString()));
        append(words.join(u'-'));
    }
    return result;
}

MuseumConceptMatcher::MuseumConceptMatcher(const QStringList& given)
{
    QStringList nonEmpty;
    for (const QString& term : given) {
        if (!term.isEmpty())
            nonEmpty.append(term);
    }
    terms = orthographicVariants(nonEmpty);
    for (const QString& term : std::as_const(terms)) {
        const QString key = needle(term);
        // Appended for each term, so `needles` matches `terms` index by index; `gapped` holds
        // fewer entries and does not.
        needles.append(key);
        if (auto seams = gappedNeedle(key))
            gapped.append(*std::move(seams));
    }
}

QList<TextRange> MuseumConceptMatcher::gappedRanges(const GappedNeedle& needle, QStringView text)
{
    QList<TextRange> found;
    if (needle.characters.isEmpty())
        return found;
    // The units a match can start with, folded: most starts are passed over
    // on one look.
    QList<char16_t> starts;
    const QString& first = needle.characters.front();
    for (const QChar unit : first) {
        if (!unit.isSurrogate())
            starts.append(QChar::toCaseFolded(unit.unicode()));
    }
    // A Latin first character can match by any scalar of its cluster or by its full-width form, so
    // all of these are starts. Any other has to match its scalars in order, so only its first unit
    // can start a match. This list must admit whatever characterEnd() accepts, or matches are
    // lost.
    const bool latinFirst = isAsciiLetterOrDigit(first.front().unicode());
    if (latinFirst)
        starts.append(QChar::toCaseFolded(char16_t(first.front().unicode() + 0xFEE0)));
    else
        starts = starts.mid(0, 1);
    for (qsizetype at = 0; at < text.size();) {
        const QChar unit = text[at];
        // Half of a surrogate pair cannot be compared with the starts, so such positions go
        // straight to the full match.
        if (!unit.isSurrogate() && !first.front().isSurrogate()
            && !starts.contains(QChar::toCaseFolded(unit.unicode()))) {
            ++at;
            continue;
        }
        const std::optional<qsizetype> end = needleEnd(needle, text, at);
        // A match that took nothing would leave `at` where it is and the loop would not end.
        if (end && *end > at) {
            found.append(TextRange { at, *end - at });
            at = *end;
            continue;
        }
        // A whole pair is stepped over, so no attempt begins in its middle.
        at += scalarAt(text, at).second;
    }
    return found;
}

QString MuseumConceptMatcher::splitCompound(const QString& term)
{
    const auto blankAfterEach = [](const QString& text, qsizetype width, const auto& boundary) {
        QString result;
        result.reserve(text.size() + text.size() / 2);
        qsizetype at = 0;
        while (at < text.size()) {
            // In "macOSApp" the first pass finds "SAp" and gives "macOS App"; the second finds
            // "cO" and gives "mac OS App".
            if (at + width <= text.size() && boundary(QStringView(text).mid(at, width))) {
                result.append(text[at]);
                result.append(u' ');
                result.append(QStringView(text).mid(at + 1, width - 1));
                at += width;
            } else {
                result.append(text[at]);
                ++at;
            }
        }
        return result;
    };
    // A capital, then a capital that starts a word; then a lower-case letter
    // or digit before a capital. Each boundary found is passed whole, as a
    // search that goes on after each match does.
    const QString acronyms = blankAfterEach(term, 3, [](QStringView three) {
        return isUpper(three[0]) && isUpper(three[1]) && three[2] >= u'a' && three[2] <= u'z';
    });
    return blankAfterEach(
        acronyms, 2, [](QStringView two) { return isLowerOrDigit(two[0]) && isUpper(two[1]); });
}

FoldOptions MuseumConceptMatcher::foldOptions()
{
    return FoldOption::caseFold | FoldOption::width | FoldOption::composed;
}

QList<TextRange> MuseumConceptMatcher::ranges(QStringView text) const
{
    if (terms.isEmpty() || text.isEmpty())
        return {};
    return ranges(TextFolding::haystack(text, foldOptions()), text);
}

// `text` has to be the one the haystack was folded from, because the ranges found are used to
// index it.
QList<TextRange> MuseumConceptMatcher::ranges(const TextFolding::Haystack& haystack, QStringView text) const
{
    if (terms.isEmpty() || text.isEmpty())
        return {};
    QList<TextRange> found;
    for (const QString& term : terms) {
        for (const TextRange& range : TextFolding::findAll(haystack, term)) {
            if (!breaksWordBoundary(text, range))
                found.append(range);
        }
    }
    // These run on the unfolded text. A stretch already found above may turn up again here; the
    // overlap pass below removes it.
    for (const GappedNeedle& needle : gapped) {
        for (const TextRange& range : gappedRanges(needle, text)) {
            if (!breaksWordBoundary(text, range))
                found.append(range);
        }
    }
    std::sort(found.begin(), found.end(), [](const TextRange& a, const TextRange& b) {
        return a.location != b.location ? a.location < b.location : a.length > b.length;
    });
    QList<TextRange> result;
    qsizetype end = 0;
    for (const TextRange& range : std::as_const(found)) {
        // Of 2 to 6, 2 to 4 and 5 to 8 only the first stays, as the others start before 6. A range
        // starting exactly at 6 would be kept: matches may touch.
        if (range.location >= end) {
            result.append(range);
            end = range.end();
        }
    }
    return result;
}

MuseumQuoteVerifier::MuseumQuoteVerifier(QString text) : m_text(std::move(text)) { }

std::optional<TextRange> MuseumQuoteVerifier::firstRange(const QString& quote)
{
    if (quote.isEmpty())
        return std::nullopt;
    // A quote that was not found is cached as an empty answer, so it is not searched again either.
    // The text is not changed after construction, which keeps the answers valid.
    if (const auto cached = m_cache.constFind(quote); cached != m_cache.cend())
        return *cached;
    ++m_searches;
    const qsizetype at = m_text.indexOf(quote, 0, Qt::CaseSensitive);
    // The match is unit for unit, so the range is as long as the quote.
    const std::optional<TextRange> found
        = at < 0 ? std::nullopt : std::optional<TextRange>(TextRange { at, quote.size() });
    m_cache.insert(quote, found);
    return found;
}

} // namespace velmora
