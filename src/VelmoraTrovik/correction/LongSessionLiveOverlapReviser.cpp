/*
 * Finds where the end of the previous text and the start of the incoming one hold the same tokens,
 * and cuts that repeat from the incoming text. revise() drives it: both texts are split into
 * characters, then into tokens, and the two token lists are compared at each allowed length. A
 * single matching length goes on to a row of checks, and the first one that fails returns the
 * incoming text with no edit. Token positions index characters, and the boundaries table turns
 * them into UTF-16 offsets for the cut. The helpers share no mutable state, so the order of the
 * checks matters only where one relies on an earlier one.
 */
#include "VelmoraTrovik/correction/LongSessionLiveOverlapReviser.h"

#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

using Reviser = LongSessionLiveOverlapReviser;
using Token = Reviser::Token;
using TokenKind = Reviser::TokenKind;
using Match = Reviser::Match;
using Tokens = QList<Token>;

// Pads are counted in characters. The leading limit is for pads before the first repeated token,
// the trailing one for pads after the last, the inner one for each gap between two tokens.
constexpr qsizetype kLeadingPadLimit = 3;
constexpr qsizetype kTrailingPadLimit = 3;
constexpr qsizetype kInnerPadLimit = 2;
constexpr qsizetype kTotalPadLimit = 8;
// Larger than every pad limit: a stretch that is not all pads fails them all.
constexpr qsizetype kNotOnlyPads = std::numeric_limits<qsizetype>::max() / 4;

// The search includes the cap so that a match of that length is seen and then refused in revise().
// Words can therefore be cut at 2 to 7 tokens and CJK at 2 to 23; a single repeated token is never
// enough.
struct LexicalRule {
    TokenKind kind;
    qsizetype smallest;
    qsizetype cap;
};

// Tried in this order; numbers never match.
constexpr LexicalRule kRules[] = { { TokenKind::cjk, 2, 24 }, { TokenKind::word, 2, 8 } };

// A text split into user-perceived characters, with their UTF-16 offsets.
struct Characters {
    QString text;
    QStringList items;
    // Holds one more entry than items: the start of each character and then the end of the text.
    // An "e" with a combining accent followed by "x" gives 0, 2, 3 and two items.
    QList<qsizetype> boundaries;

    explicit Characters(const QString& source) : text(source), boundaries(Graphemes::boundaries(source))
    {
        items.reserve(boundaries.size() - 1);
        for (qsizetype i = 0; i + 1 < boundaries.size(); ++i)
            items.append(text.mid(boundaries[i], boundaries[i + 1] - boundaries[i]));
    }

    qsizetype size() const { return items.size(); }
    // Takes character positions, with the end excluded. `to` may equal size(), because the last
    // boundary is the end of the text.
    QString slice(qsizetype from, qsizetype to) const
    {
        return text.mid(boundaries[from], boundaries[to] - boundaries[from]);
    }
};

// Kana and Hangul lie outside these ranges. They are not pads either, so scanTokens treats them as
// hard barriers.
bool isCJKScalar(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0x20000 && c <= 0x2FA1F);
}

bool isCJK(const QString& character)
{
    return !character.isEmpty() && UnicodeProperties::consistsOfScalars(character, isCJKScalar);
}

// Accented letters do not count, so they end a word and act as a barrier: "café" scanned from the
// front gives the token "caf" and stops.
bool isASCIILetter(const QString& character)
{
    return !character.isEmpty() && UnicodeProperties::consistsOfScalars(character, [](char32_t c) {
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    });
}

bool isASCIIDigit(const QString& character)
{
    return !character.isEmpty()
        && UnicodeProperties::consistsOfScalars(character, [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// What is neither a token nor listed here is a hard barrier. That includes "!", "?" and line
// breaks, so adding a pad lets overlaps reach across it.
bool isOrdinaryPad(const QString& character)
{
    static const QStringList pads { QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("."),
        QStringLiteral(","), QStringLiteral("\uFF0C"), QStringLiteral("\u3002"), QStringLiteral("\u3001"),
        QStringLiteral(":"), QStringLiteral("\uFF1A"), QStringLiteral(";"), QStringLiteral("\uFF1B") };
    return pads.contains(character);
}

// An apostrophe between two ASCII letters ("I'm", "planet's") is part of
// the word, not a quote.
bool isApostropheInWord(const Characters& characters, qsizetype i)
{
    const QString& c = characters.items[i];
    // The bounds are tested before the neighbours are read. An apostrophe at either end of the
    // text, or after the last letter as in "dogs' food", fails the test and counts as a quote.
    return (c == u'\'' || c == u'\u2019') && i > 0 && i + 1 < characters.size()
        && isASCIILetter(characters.items[i - 1]) && isASCIILetter(characters.items[i + 1]);
}

// Looks at the whole text, not just the overlap, so one quote mark far from the repeat is enough
// for revise() to leave the text alone.
bool containsQuote(const Characters& characters)
{
    static const QStringList quotes { QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("\u201C"),
        QStringLiteral("\u201D"), QStringLiteral("\u2018"), QStringLiteral("\u2019"),
        QStringLiteral("\u300C"), QStringLiteral("\u300D"), QStringLiteral("\u300E"),
        QStringLiteral("\u300F"), QStringLiteral("\u300A"), QStringLiteral("\u300B"),
        QStringLiteral("\u3008"), QStringLiteral("\u3009") };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (quotes.contains(characters.items[i]) && !isApostropheInWord(characters, i))
            return true;
    }
    return false;
}

// Reads the token that begins at `start`, which must be a valid position. An empty result means a
// pad or a barrier, and the caller tells them apart. A found token ends past `start`, which keeps
// scanTokens moving forward.
std::optional<Token> token(qsizetype start, const Characters& characters)
{
    const QString& first = characters.items[start];
    if (isCJK(first))
        return Token { first, TokenKind::cjk, start, start + 1 };
    const auto run = [&](bool (*member)(const QString&), bool overApostrophes, TokenKind kind) {
        qsizetype end = start + 1;
        while (end < characters.size()
            && (member(characters.items[end]) || (overApostrophes && isApostropheInWord(characters, end))))
            ++end;
        return Token { characters.slice(start, end), kind, start, end };
    };
    if (isASCIILetter(first))
        return run(isASCIILetter, true, TokenKind::word);
    if (isASCIIDigit(first))
        return run(isASCIIDigit, false, TokenKind::number);
    return std::nullopt;
}

// With `stopAtBarrier` the tokens before the first hard barrier; without it
// the tokens after the last one.
Tokens scanTokens(const Characters& characters, bool stopAtBarrier)
{
    // For "one! two three" the result is "one" when stopping at the barrier, and "two", "three"
    // otherwise.
    Tokens tokens;
    qsizetype i = 0;
    while (i < characters.size()) {
        if (std::optional<Token> found = token(i, characters)) {
            i = found->end;
            tokens.append(*found);
        } else if (isOrdinaryPad(characters.items[i])) {
            ++i;
        } else {
            if (stopAtBarrier)
                break;
            // What was collected before a barrier cannot touch the end of the text without
            // crossing it, so it is dropped and collecting starts again.
            tokens.clear();
            ++i;
        }
    }
    return tokens;
}

Tokens tailTokens(const Characters& characters)
{
    return scanTokens(characters, false);
}

Tokens prefixTokens(const Characters& characters)
{
    return scanTokens(characters, true);
}

// An empty range gives 0. One character that is not a pad gives kNotOnlyPads, which every limit
// check rejects before it could be added to a total.
qsizetype ordinaryPadCount(const Characters& characters, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (!isOrdinaryPad(characters.items[i]))
            return kNotOnlyPads;
    }
    return std::max<qsizetype>(0, to - from);
}

// Two token values as the same words: a sentence's capital letter or the
// typographic apostrophe does not make a word another.
QString comparable(const QString& value)
{
    QString key = value.toLower();
    key.replace(u'\u2019', u'\'');
    return key;
}

bool sameValue(const QString& a, const QString& b)
{
    return comparable(a) == comparable(b);
}

// Compares the last k tokens of the previous text with the first k of the incoming one and returns
// each k that fits. "we go to the" and "to the shop" agree only at k = 2; "a b a b" and "a b a b
// c" agree at 2 and 4, which revise() refuses as ambiguous.
QList<Match> lexicalMatches(const Tokens& previous, const Tokens& incoming)
{
    // No k may exceed the shorter list, or the indexes below would run out of range.
    const qsizetype n = std::min(previous.size(), incoming.size());
    for (const LexicalRule& rule : kRules) {
        QList<Match> matches;
        for (qsizetype k = rule.smallest; k <= std::min(rule.cap, n); ++k) {
            bool equal = true;
            for (qsizetype i = 0; i < k && equal; ++i) {
                const Token& tail = previous[previous.size() - k + i];
                const Token& head = incoming[i];
                // All k tokens on both sides must be of the rule's kind, so an overlap mixing
                // words and CJK characters is not found. As the last previous token has one kind,
                // at most one rule can match.
                equal = tail.kind == rule.kind && head.kind == rule.kind && sameValue(tail.value, head.value);
            }
            if (equal)
                matches.append(Match { k, rule.cap, rule.kind });
        }
        if (!matches.isEmpty())
            return matches;
    }
    return {};
}

// An acronym (2 to 5 upper-case letters) may well be said twice on purpose.
bool candidateIsSafe(const Tokens& candidate)
{
    if (std::ranges::any_of(candidate, [](const Token& t) { return t.kind == TokenKind::number; }))
        return false;
    if (std::ranges::any_of(candidate, [](const Token& t) { return t.kind == TokenKind::cjk; }))
        return true;
    // "NASA" makes the candidate unsafe, while "I" is too short and "PLANET" too long to count as
    // an acronym. One acronym among ordinary words is enough.
    return std::ranges::none_of(candidate, [](const Token& t) {
        return t.value.size() >= 2 && t.value.size() <= 5 && t.value == t.value.toUpper();
    });
}

// Counts the pads around and between the given tokens. An absent `leadingFrom` or `trailingTo`
// leaves that side uncounted; otherwise it is the position where counting starts or ends.
bool ignoredLayoutIsLimited(const Characters& characters, const Tokens& tokens,
    std::optional<qsizetype> leadingFrom, std::optional<qsizetype> trailingTo)
{
    if (tokens.isEmpty())
        return false;
    qsizetype total = 0;
    if (leadingFrom) {
        const qsizetype count = ordinaryPadCount(characters, *leadingFrom, tokens.first().start);
        if (count > kLeadingPadLimit)
            return false;
        total += count;
    }
    if (trailingTo) {
        const qsizetype count = ordinaryPadCount(characters, tokens.last().end, *trailingTo);
        if (count > kTrailingPadLimit)
            return false;
        total += count;
    }
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const qsizetype count = ordinaryPadCount(characters, tokens[i - 1].end, tokens[i].start);
        if (count > kInnerPadLimit)
            return false;
        total += count;
    }
    // Each gap can be within its own limit and the sum still too large: 3 leading pads and three
    // inner gaps of 2 make 9, which is refused.
    return total <= kTotalPadLimit;
}

bool hasBoundaryAfterCandidate(const Token& last, const Token& next, const Characters& characters)
{
    for (qsizetype i = last.end; i < next.start; ++i) {
        if (isOrdinaryPad(characters.items[i]))
            return true;
    }
    return false;
}

// True when the list is a shorter block repeated a whole number of times: "ha ha" with period 1,
// "a b a b" with period 2, but not "a b a". A single value is never periodic.
bool isPeriodic(const QStringList& values)
{
    const qsizetype n = values.size();
    for (qsizetype period = 1; period <= n / 2; ++period) {
        if (n % period != 0)
            continue;
        bool repeats = true;
        for (qsizetype i = period; i < n && repeats; ++i)
            repeats = sameValue(values[i], values[i - period]);
        if (repeats)
            return true;
    }
    return false;
}

QStringList valuesOf(const Tokens& tokens)
{
    QStringList values;
    values.reserve(tokens.size());
    for (const Token& t : tokens)
        values.append(t.value);
    return values;
}

// The same words right after the overlap in the incoming text, or right
// before it in the previous one, mean the speaker repeated themselves.
bool hasAdjacentRepetition(const QStringList& candidate, const Tokens& tail, const Tokens& head, qsizetype k)
{
    // When fewer than k tokens follow the overlap, those few are compared with its beginning. For
    // "to the to" with k = 2 the lone "to" already counts as a repetition.
    const qsizetype after = std::min(k, head.size() - k);
    if (after >= 1) {
        bool same = true;
        for (qsizetype i = 0; i < after && same; ++i)
            same = sameValue(head[k + i].value, candidate[i]);
        if (same)
            return true;
    }
    // On this side the comparison is aligned to the overlap's end, since those tokens stand
    // directly before it. In "the to the" with k = 2 the first "the" is compared with the second
    // one and counts as a repetition.
    const qsizetype beforeCount = tail.size() - k;
    const qsizetype before = std::min(k, beforeCount);
    if (before >= 1) {
        bool same = true;
        for (qsizetype i = 0; i < before && same; ++i)
            same = sameValue(tail[beforeCount - before + i].value, candidate[k - before + i]);
        if (same)
            return true;
    }
    return false;
}

// A term's tokens, when nothing but pads follows its last token.
Tokens wholeTermTokens(const QString& term)
{
    const Characters characters(term);
    const Tokens tokens = prefixTokens(characters);
    if (tokens.isEmpty())
        return {};
    // The scan stops at a barrier, so a term such as "C++" yields only "C" with more text behind
    // it. Such a term is ignored rather than matched by its first part.
    if (ordinaryPadCount(characters, tokens.last().end, characters.size()) >= kNotOnlyPads)
        return {};
    return tokens;
}

// A term that begins the incoming text and is longer than the overlap (or
// as long, and periodic) would be cut in two.
bool glossaryMakesCutUnsafe(const Reviser::GlossarySnapshot& glossary, qsizetype k, const Tokens& head)
{
    for (const QString& term : glossary.terms) {
        const QStringList values = valuesOf(wholeTermTokens(term));
        const qsizetype a = values.size();
        // A term without usable tokens, or with more tokens than the incoming text offers before
        // its first barrier, cannot begin that text.
        if (a == 0 || a > head.size())
            continue;
        bool begins = true;
        for (qsizetype i = 0; i < a && begins; ++i)
            begins = sameValue(head[i].value, values[i]);
        if (!begins)
            continue;
        // With the overlap "new york" and the term "New York City", an incoming "new york city"
        // would be left as "city", so the cut is refused. A shorter term does not block it.
        if (a > k || (a == k && isPeriodic(values)))
            return true;
    }
    return false;
}

// The text's last character other than white space closes a sentence.
bool endsSentence(const QString& text)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (trimmed.isEmpty())
        return false;
    static const QString closers = QStringLiteral(".!?\uFF0E\uFF01\uFF1F");
    return closers.contains(trimmed.back());
}

bool isASCIIUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

bool isASCIILower(QChar c)
{
    return c >= u'a' && c <= u'z';
}

} // namespace

QString toString(LongSessionLiveOverlapReviser::EditReason)
{
    // This text is written by toJson() and compared in fromJson(), so changing it makes edits
    // saved earlier unreadable.
    return QStringLiteral("exactAdjacentAudioOverlap");
}

LongSessionLiveOverlapReviser::GlossarySnapshot::GlossarySnapshot(const QStringList& givenTerms)
{
    for (const QString& term : givenTerms) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(term);
        // Duplicates are compared exactly, so terms differing only in case are both kept.
        if (!trimmed.isEmpty() && !terms.contains(trimmed))
            terms.append(trimmed);
    }
    // Sorting makes snapshots built from the same terms in a different order compare equal.
    std::ranges::stable_sort(terms, CodePointOrder {});
}

QJsonObject LongSessionLiveOverlapReviser::Edit::toJson() const
{
    return QJsonObject {
        { QStringLiteral("policyID"), policyID },
        { QStringLiteral("reason"), toString(reason) },
        { QStringLiteral("incomingUTF16Location"), incomingUTF16Location },
        { QStringLiteral("incomingUTF16Length"), incomingUTF16Length },
        { QStringLiteral("removedText"), removedText },
        { QStringLiteral("matchedLexicalText"), matchedLexicalText },
    };
}

std::optional<LongSessionLiveOverlapReviser::Edit> LongSessionLiveOverlapReviser::Edit::fromJson(
    const QJsonObject& object)
{
    const JsonReader reader(object);
    auto policy = reader.required<QString>(u"policyID");
    auto reason = reader.required<QString>(u"reason");
    auto location = reader.required<qint64>(u"incomingUTF16Location");
    auto length = reader.required<qint64>(u"incomingUTF16Length");
    auto removed = reader.required<QString>(u"removedText");
    auto matched = reader.required<QString>(u"matchedLexicalText");
    if (!policy || !reason || !location || !length || !removed || !matched)
        return std::nullopt;
    // The reason must be the known one, while the policy ID is accepted as read, whatever its
    // value.
    if (*reason != toString(EditReason::exactAdjacentAudioOverlap))
        return std::nullopt;
    return Edit { *policy, EditReason::exactAdjacentAudioOverlap, *location, *length, *removed, *matched };
}

// For "We went to the" and "to the shop today", two tokens match, the cut falls at character 7,
// "to the " is removed and "shop today" remains.
LongSessionLiveOverlapReviser::Result LongSessionLiveOverlapReviser::revise(
    const QString& previousVisibleSegment, const QString& incomingEngineText,
    const GlossarySnapshot& glossary)
{
    const Result unchanged { incomingEngineText, std::nullopt };
    if (previousVisibleSegment.isEmpty() || incomingEngineText.isEmpty())
        return unchanged;
    const Characters previous(previousVisibleSegment);
    const Characters incoming(incomingEngineText);
    if (containsQuote(previous) || containsQuote(incoming))
        return unchanged;

    const Tokens tail = tailTokens(previous);
    const Tokens head = prefixTokens(incoming);
    if (tail.isEmpty() || head.isEmpty())
        return unchanged;

    // Two lengths that both match leave it open which one was heard twice.
    const QList<Match> matches = lexicalMatches(tail, head);
    // No match and several matches both end here, so the code below can rely on exactly one.
    if (matches.size() != 1)
        return unchanged;
    const Match match = matches.first();
    const qsizetype k = match.count;
    const Tokens candidate = head.first(k);
    const Tokens matchedTail = tail.last(k);
    // Both sides are tested because matching ignores case: "nasa" in one text can match "NASA" in
    // the other, and either spelling as an acronym has to stop the cut.
    if (!candidateIsSafe(candidate) || !candidateIsSafe(matchedTail))
        return unchanged;
    // Something must follow the overlap, and the longest overlaps are too
    // long to be only the carried-over audio.
    if (k >= head.size() || k >= match.cap)
        return unchanged;

    // Only the pads before and between the repeated tokens are counted here; those after them are
    // checked separately once the cut is known.
    if (!ignoredLayoutIsLimited(incoming, candidate, qsizetype(0), std::nullopt))
        return unchanged;
    // In the previous text the pads that matter run from the overlap to the end of the text. What
    // stands before the overlap is not limited.
    if (!ignoredLayoutIsLimited(previous, matchedTail, std::nullopt, previous.size()))
        return unchanged;

    // Two or three CJK characters repeat by chance unless both sides set them apart.
    if (match.kind == TokenKind::cjk && k <= 3) {
        // The start of the previous text counts as set apart; elsewhere a pad must stand directly
        // before the overlap. The incoming side then needs a pad between the overlap and its next
        // token, so two characters running straight into a third are kept.
        const qsizetype begin = matchedTail.first().start;
        if (begin != 0 && !isOrdinaryPad(previous.items[begin - 1]))
            return unchanged;
        if (!hasBoundaryAfterCandidate(candidate.last(), head[k], incoming))
            return unchanged;
    }

    const QStringList values = valuesOf(candidate);
    if (isPeriodic(values))
        return unchanged;
    if (hasAdjacentRepetition(values, tail, head, k))
        return unchanged;
    if (glossaryMakesCutUnsafe(glossary, k, head))
        return unchanged;

    // Cutting at the next token's start removes the pads behind the repeat too, so the remaining
    // text does not begin with a stray comma or space.
    const qsizetype cut = head[k].start;
    if (ordinaryPadCount(incoming, candidate.last().end, cut) > kTrailingPadLimit)
        return unchanged;

    // Characters and UTF-16 units can differ: two CJK characters from U+20000 upwards end at
    // character 2 but at offset 4.
    const qsizetype cutOffset = incoming.boundaries[cut];
    Edit edit;
    edit.incomingUTF16Location = 0;
    edit.incomingUTF16Length = cutOffset;
    edit.removedText = incomingEngineText.left(cutOffset);
    // The spelling is that of the incoming text, which can differ from the previous one in case or
    // apostrophe.
    edit.matchedLexicalText = values.join(match.kind == TokenKind::word ? QStringLiteral(" ") : QString());
    // Never empty, because k is below head.size() and the text now begins with token k. Reading
    // its first character below depends on that.
    QString revised = incomingEngineText.mid(cutOffset);
    // The engine begins a segment with a capital. Where the previous text
    // closed a sentence, the removed repeat took the new sentence's capital
    // with it; the first kept word gets it back.
    if (match.kind == TokenKind::word && head[k].kind == TokenKind::word
        && isASCIIUpper(candidate.first().value.front()) && isASCIILower(revised.front())
        && endsSentence(previousVisibleSegment))
        revised[0] = revised.front().toUpper();
    // The edit records the text as it came in, before any capital is restored. After "We go to the
    // shop.", the incoming "The shop is open" becomes "Is open" with "The shop " as the removed
    // text, so joining the two does not always give back the exact input.
    return Result { std::move(revised), edit };
}

} // namespace velmora
