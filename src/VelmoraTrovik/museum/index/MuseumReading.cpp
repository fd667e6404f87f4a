/*
 * Turns the visible excerpts of one topic into sorted reading cards. The matchers are built once
 * per topic; then each excerpt goes through `cardOf`, which works in two halves. The first takes
 * the keyword's hits, cuts windows of text around them and pairs each window with a viewpoint. The
 * second checks the viewpoints' quotes against the text and picks the viewpoints that concern the
 * keyword. The difference between strong terms and all terms runs through both: strong hits get
 * their windows first, and strong viewpoints can draw in broad ones near them.
 */
#include "VelmoraTrovik/museum/index/MuseumReading.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>
#include <cstdlib>

namespace velmora::MuseumReading {

namespace {

// These lengths are compared with QString positions, so they count UTF-16 units, not visible
// characters. The first four decide whether a whole text or paragraph is shown, the next four how
// far a cut window reaches around a hit.
constexpr qsizetype kShortText = 280;
constexpr qsizetype kWholeContext = 600;
constexpr qsizetype kWholeParagraph = 480;
constexpr qsizetype kParagraphLead = 80;
constexpr qsizetype kExcerptBefore = 60;
constexpr qsizetype kExcerptAfter = 280;
constexpr qsizetype kContextBefore = 240;
constexpr qsizetype kContextAfter = 360;
// Relating broad viewpoints to strong ones by their nouns is only worth
// its tagging on records with few viewpoints.
constexpr qsizetype kTokenJoinLimit = 18;
// A distance between positions in the list of verified viewpoints, not in the record's own list.
constexpr qsizetype kTokenJoinDistance = 2;
constexpr qsizetype kStrongFirstRecords = 21;
constexpr qsizetype kStrongFirstViewpoints = 3;

// Ranges are half-open, so touching is not intersecting: 0 to 5 and 5 to 8 give 5 < 5, which is
// false. An empty range intersects nothing.
bool intersects(TextRange a, TextRange b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

bool intersectsAny(TextRange range, const QList<TextRange>& others)
{
    return std::any_of(
        others.cbegin(), others.cend(), [&](const TextRange& other) { return intersects(range, other); });
}

// The ellipses follow from the window's bounds before trimming, so a window that starts at 0 gets
// none in front even when leading blanks are trimmed away.
QString slice(QStringView text, TextRange window)
{
    QString passage;
    if (window.location > 0)
        passage += QChar(0x2026);
    passage += TextTrimming::trimmedWhitespacesAndNewlines(text.mid(window.location, window.length));
    if (window.end() < text.size())
        passage += QChar(0x2026);
    return passage;
}

// `broad` looks for the name and every alias, `strong` only for the terms that the alias policy
// returns. `foldedTerms` keeps the keyword itself out of the nouns compared between viewpoints, as
// sharing it would prove no relation.
struct Matchers {
    MuseumConceptMatcher strong;
    MuseumConceptMatcher broad;
    QStringList terms;
    MuseumStringSet foldedTerms;
};

// A viewpoint that has no quotes or at least one quote found in the text. `index` is its place in
// the source's `readingInsights`, which differs from its position in the verified list once a
// viewpoint before it was dropped. `insight` points into the excerpt's source and must not outlive
// it.
struct Verified {
    int index = 0;
    const MuseumReadingInsight* insight = nullptr;
    QStringList foundQuotes;
};

struct Windows {
    TextRange excerpt;
    TextRange context;
};

// Cuts one pair of windows per candidate that no earlier excerpt covers, in the candidates' order,
// so the caller's order decides which hits get windows of their own. No candidates give no
// windows.
QList<Windows> cutWindows(QStringView text, const QList<TextRange>& candidates)
{
    const qsizetype size = text.size();
    QList<Windows> taken;
    for (const TextRange& hit : candidates) {
        const TextRange paragraph
            = size > kWholeContext ? Graphemes::paragraphRange(text, hit) : TextRange { 0, size };
        TextRange excerpt = paragraph;
        // A text of up to 280 is shown whole; otherwise a paragraph is shown whole only if it is
        // at most 480 long and the hit starts within its first 80. Take a text of 500 with a hit
        // at 100 of length 2: up to 600 the whole text counts as the paragraph, 500 exceeds 480,
        // and the excerpt runs from 40 to 382.
        if (size > kShortText
            && !(
                paragraph.length <= kWholeParagraph && hit.location - paragraph.location <= kParagraphLead)) {
            const qsizetype from = std::max(paragraph.location, hit.location - kExcerptBefore);
            const qsizetype to = std::min(hit.end() + kExcerptAfter, paragraph.end());
            // Cutting at a plain offset could split a surrogate pair or a combined character, so
            // the bounds are moved to whole grapheme clusters.
            excerpt = Graphemes::wholeClusters(text, TextRange::fromBounds(from, to));
        }
        // Only the hit is tested, not its window, so two excerpts may still overlap. With the text
        // of 500 above, a second hit at 400 lies outside 40 to 382 and gets its own excerpt from
        // 340.
        const bool covered = std::any_of(
            taken.cbegin(), taken.cend(), [&](const Windows& pair) { return intersects(hit, pair.excerpt); });
        if (covered)
            continue;
        TextRange context { 0, size };
        if (size > kWholeContext) {
            const qsizetype from = std::max<qsizetype>(0, excerpt.location - kContextBefore);
            const qsizetype to = std::min(excerpt.end() + kContextAfter, size);
            context = Graphemes::wholeClusters(text, TextRange::fromBounds(from, to));
        }
        taken.append(Windows { excerpt, context });
    }
    return taken;
}

// Every keyword hit that lies in an occurrence of one of the viewpoint's
// quotes.
QList<TextRange> quoteHits(QStringView text, const MuseumReadingInsight& insight,
    const QList<TextRange>& keywordHits, MuseumQuoteVerifier& verifier)
{
    // Partial overlap with a quote is enough for a hit to count, and a hit reached through several
    // quotes or occurrences is kept once.
    QList<TextRange> result;
    for (const QString& quote : insight.quotes) {
        const std::optional<TextRange> first = verifier.firstRange(quote);
        if (!first)
            continue;
        for (TextRange occurrence = *first;;) {
            for (const TextRange& hit : keywordHits) {
                if (intersects(hit, occurrence) && !result.contains(hit))
                    result.append(hit);
            }
            if (occurrence.end() >= text.size())
                break;
            // The verifier gives only the first occurrence; later ones are found by exact search
            // from the end of the last, so they never overlap one another.
            const qsizetype next = text.indexOf(quote, occurrence.end(), Qt::CaseSensitive);
            if (next < 0)
                break;
            occurrence = TextRange { next, quote.size() };
        }
    }
    return result;
}

// Returns positions in `verified`, in ascending order, of the viewpoints that concern the keyword.
// Strong ones win; broad ones are returned alone when there is no strong one, and otherwise join
// only through a noun shared with a strong one nearby. An empty result makes the caller fall back
// to the excerpt's own matched indices.
QList<int> chosenPositions(const QList<Verified>& verified, const Matchers& matchers, WordTagger& tagger)
{
    QList<int> strong;
    QList<int> broad;
    for (qsizetype i = 0; i < verified.size(); ++i) {
        // Only quotes that were found in the text may speak for the viewpoint; a quote that was
        // not found cannot make it match.
        QStringList probeParts { verified[i].insight->text() };
        probeParts += verified[i].foundQuotes;
        const QString probe = probeParts.join(u'\n');
        if (!matchers.strong.ranges(probe).isEmpty())
            strong.append(static_cast<int>(i));
        else if (!matchers.broad.ranges(probe).isEmpty())
            broad.append(static_cast<int>(i));
    }
    if (strong.isEmpty())
        return broad;
    if (broad.isEmpty() || verified.size() > kTokenJoinLimit)
        return strong;
    const auto tokensOf = [&](int position) {
        return subjectTokens(verified[position].insight->point, matchers.foldedTerms, tagger);
    };
    // Runs parallel to `strong`: entry s holds the nouns of the viewpoint at `strong[s]`.
    QList<MuseumStringSet> strongTokens;
    for (int position : std::as_const(strong))
        strongTokens.append(tokensOf(position));
    QList<int> chosen = strong;
    for (int position : std::as_const(broad)) {
        const MuseumStringSet tokens = tokensOf(position);
        if (tokens.empty())
            continue;
        for (qsizetype s = 0; s < strong.size(); ++s) {
            // With a strong viewpoint at 3, a broad one at 5 may join and one at 6 may not. Only
            // the strong ones are compared with, so a broad one that joined does not draw in
            // further ones.
            if (std::abs(position - strong[s]) > kTokenJoinDistance)
                continue;
            const bool shares = std::any_of(tokens.cbegin(), tokens.cend(),
                [&](const QString& token) { return strongTokens[s].contains(token); });
            if (shares) {
                chosen.append(position);
                break;
            }
        }
    }
    // The joined broad positions were appended after the strong ones; sorting restores the order
    // of the record.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

MuseumReadingCard cardOf(const MuseumExcerpt& excerpt, const Matchers& matchers, WordTagger& tagger)
{
    const MuseumSource& source = excerpt.source;
    const QString& text = source.text;
    const qsizetype size = text.size();

    QList<TextRange> keywordHits;
    // Stored ranges are used even when the list is empty, which means no hits. The text is
    // searched only when no ranges were stored at all.
    if (excerpt.hitRanges) {
        // Ranges kept from an older text may no longer lie inside it.
        for (const TextRange& range : *excerpt.hitRanges) {
            if (range.location >= 0 && range.length > 0 && range.end() <= size)
                keywordHits.append(range);
        }
    } else {
        keywordHits = matchers.broad.ranges(text);
    }
    QList<TextRange> strongHits;
    if (!keywordHits.isEmpty()) {
        // A strong term found outside the keyword's own hits does not count: with stored ranges,
        // that stretch of text may have gone to another keyword.
        for (const TextRange& range : matchers.strong.ranges(text)) {
            if (intersectsAny(range, keywordHits))
                strongHits.append(range);
        }
    }
    // Strong hits come first so that they claim their windows before the broad ones. A keyword hit
    // that overlaps a strong hit is left out, as the strong one stands for it. Passages follow
    // this order, not the order of the text.
    QList<TextRange> candidates = strongHits;
    for (const TextRange& hit : std::as_const(keywordHits)) {
        if (!intersectsAny(hit, strongHits))
            candidates.append(hit);
    }

    MuseumReadingCard card;
    card.source = source;
    card.isUnorganizedFallback = excerpt.isUnorganizedFallback;
    MuseumQuoteVerifier verifier(text);

    const QList<Windows> windows = cutWindows(text, candidates);
    if (!windows.isEmpty()) {
        // Runs parallel to `source.readingInsights`, so the index found in the loop below picks
        // the viewpoint directly.
        QList<QList<TextRange>> located;
        for (const MuseumReadingInsight& insight : source.readingInsights)
            located.append(quoteHits(text, insight, keywordHits, verifier));
        bool fallbackTaken = false;
        for (const Windows& pair : windows) {
            std::optional<MuseumReadingInsight> insight;
            // The first viewpoint in record order with a quoted hit inside the excerpt wins. The
            // same viewpoint may go with several passages.
            for (qsizetype i = 0; i < located.size() && !insight; ++i) {
                const bool inWindow = std::any_of(located[i].cbegin(), located[i].cend(),
                    [&](const TextRange& hit) { return intersects(hit, pair.excerpt); });
                if (inWindow)
                    insight = source.readingInsights[i];
            }
            // A viewpoint without quotes cannot be tied to a place in the text, so it is lent to
            // one passage at most, and only to one whose excerpt holds a strong hit.
            if (!insight && !fallbackTaken && intersectsAny(pair.excerpt, strongHits)) {
                for (const MuseumReadingInsight& candidate : source.readingInsights) {
                    if (candidate.quotes.isEmpty() && !matchers.strong.ranges(candidate.text()).isEmpty()) {
                        insight = candidate;
                        fallbackTaken = true;
                        break;
                    }
                }
            }
            card.passages.append(
                MuseumReadingPassage { slice(text, pair.excerpt), slice(text, pair.context), insight });
        }
    }

    QList<Verified> verified;
    for (qsizetype i = 0; i < source.readingInsights.size(); ++i) {
        const MuseumReadingInsight& insight = source.readingInsights[i];
        QStringList found;
        for (const QString& quote : insight.quotes) {
            if (verifier.firstRange(quote))
                found.append(quote);
        }
        // A viewpoint without quotes has nothing to check and passes; one with quotes needs at
        // least one of them in the text.
        if (insight.quotes.isEmpty() || !found.isEmpty())
            verified.append(Verified { static_cast<int>(i), &insight, found });
    }
    const QList<int> positions = chosenPositions(verified, matchers, tagger);
    if (!positions.isEmpty()) {
        for (int position : positions)
            card.viewpoints.append(*verified[position].insight);
    } else {
        // The matched indices refer to the source's list, so they are looked up by `index` and not
        // used as positions. Those of viewpoints that failed the quote check are skipped.
        for (int index : excerpt.matchedInsightIndices) {
            const auto found = std::find_if(verified.cbegin(), verified.cend(),
                [&](const Verified& candidate) { return candidate.index == index; });
            if (found != verified.cend())
                card.viewpoints.append(*found->insight);
        }
    }
    // With at least 21 verified viewpoints and three or more on the card, those whose point itself
    // names a strong term move to the front. The detail is not looked at, and the order within
    // both groups stays.
    if (verified.size() >= kStrongFirstRecords && card.viewpoints.size() >= kStrongFirstViewpoints) {
        std::stable_partition(
            card.viewpoints.begin(), card.viewpoints.end(), [&](const MuseumReadingInsight& insight) {
                return !matchers.strong.ranges(insight.point).isEmpty();
            });
    }

    QStringList cardParts { source.title, source.overview.value_or(QString()) };
    for (const MuseumReadingInsight& insight : std::as_const(card.viewpoints))
        cardParts.append(insight.text());
    const QString cardText = cardParts.join(u'\n');
    // A strong term in the title, the overview or a chosen viewpoint is enough to clear the flag,
    // even when the text has only broad hits.
    card.aliasOnly = strongHits.isEmpty() && matchers.strong.ranges(cardText).isEmpty();

    // Each term is searched on its own, and its hit must overlap a hit of the keyword. The title,
    // overview and viewpoints are consulted only when the card has viewpoints.
    for (const QString& term : matchers.terms) {
        const MuseumConceptMatcher single(QStringList { term });
        bool matched = false;
        for (const TextRange& range : single.ranges(text)) {
            if (intersectsAny(range, keywordHits)) {
                matched = true;
                break;
            }
        }
        if (!matched && !card.viewpoints.isEmpty())
            matched = !single.ranges(cardText).isEmpty();
        if (matched)
            card.matchedTerms.append(term);
    }
    return card;
}

} // namespace

// The name goes first in `terms`, followed by the aliases, and `matchedTerms` keeps that order.
Result<QList<MuseumReadingCard>> cards(
    const MuseumTopic& topic, WordTagger& tagger, const CancellationToken& cancellation)
{
    QStringList terms { topic.keyword.name };
    terms += topic.keyword.aliases;
    Matchers matchers { MuseumConceptMatcher(
                            MuseumAliasPolicy::strongTerms(topic.keyword.name, topic.keyword.aliases)),
        MuseumConceptMatcher(terms), terms, {} };
    for (const QString& term : std::as_const(terms))
        matchers.foldedTerms.insert(MuseumIndex::folded(term));

    QList<MuseumReadingCard> result;
    for (const MuseumExcerpt& excerpt : topic.visible()) {
        // Cancelling discards the cards made so far; no partial list is returned.
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        MuseumReadingCard card = cardOf(excerpt, matchers, tagger);
        if (!card.passages.isEmpty() || !card.viewpoints.isEmpty() || card.isUnorganizedFallback)
            result.append(std::move(card));
    }
    std::stable_sort(
        result.begin(), result.end(), [](const MuseumReadingCard& a, const MuseumReadingCard& b) {
            if (a.isUnorganizedFallback != b.isUnorganizedFallback)
                return !a.isUnorganizedFallback;
            if (a.aliasOnly != b.aliasOnly)
                return !a.aliasOnly;
            if (a.source.date != b.source.date)
                return a.source.date > b.source.date;
            return CodePointOrder::compare(a.source.id, b.source.id) < 0;
        });
    return result;
}

// Words are folded before each test, so `excluding` must hold folded strings too. The length is
// counted in graphemes, so a single character stored as a surrogate pair is still dropped.
// Repeated nouns merge in the set.
MuseumStringSet subjectTokens(QStringView text, const MuseumStringSet& excluding, WordTagger& tagger)
{
    MuseumStringSet tokens;
    for (const TaggedWord& word : tagger.words(text, taggingLanguageOf(text))) {
        if (word.tag != WordClass::noun)
            continue;
        const QString key = MuseumIndex::folded(word.text);
        if (Graphemes::count(key) <= 1 || excluding.contains(key) || MuseumIndex::isStopWord(key)
            || MuseumKeywordDiscovery::isGeneric(key) || MuseumKeywordDiscovery::isBroadAbstract(key))
            continue;
        tokens.insert(key);
    }
    return tokens;
}

} // namespace velmora::MuseumReading
