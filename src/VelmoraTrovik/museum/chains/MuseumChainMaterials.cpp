/*
 * Gathers excerpts from museum records as candidates and turns them into the numbered materials of
 * a chain. One candidates overload starts from reading cards; the other starts from a seed
 * viewpoint and searches other records with the terms seedTerms found in it. Either list can go to
 * finalize, or first through newCandidates, which drops what a saved result already holds. Both of
 * these use materialKey to decide what counts as a repeat. No results are kept between calls.
 */
#include "VelmoraTrovik/museum/chains/MuseumChainMaterials.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace velmora::MuseumChainMaterials {

namespace {

// The role word of a viewpoint: its placement's role, else its own kind.
std::optional<QString> roleOf(const MuseumReadingInsight& insight)
{
    if (insight.placement)
        return PersonalInsightPlacement::toString(insight.placement->role);
    return insight.kind;
}

// Keeps the whole source, because finalize later needs its folder, title and text to name the
// material. Only the first quote is taken, and it stays uncut until finalize.
Candidate viewpointCandidate(const MuseumReadingInsight& insight, const MuseumSource& source, bool isSeed)
{
    Candidate candidate;
    candidate.source = source;
    candidate.kind = MuseumChainMaterial::Kind::viewpoint;
    candidate.role = roleOf(insight);
    candidate.text = viewpointText(insight);
    if (!insight.quotes.isEmpty())
        candidate.quote = insight.quotes.front();
    candidate.date = source.date;
    candidate.isSeed = isSeed;
    return candidate;
}

bool matcherFinds(const QStringList& terms, QStringView text)
{
    return !MuseumConceptMatcher(terms).ranges(text).isEmpty();
}

} // namespace

// The count is taken after trimming, so outer blanks do not use up the limit. With limit 220, a
// text of 220 characters passes whole and one of 221 is truncated with 219.
QString clipped(QStringView text, qsizetype limit)
{
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (Graphemes::count(trimmed) <= limit)
        return trimmed;
    return Graphemes::truncated(trimmed, std::max<qsizetype>(limit - 1, 0));
}

QString viewpointText(const MuseumReadingInsight& insight)
{
    const QString point = MuseumViewpointEditorial::cleanPoint(insight.point);
    QString detail = TextTrimming::trimmedWhitespacesAndNewlines(insight.detail);
    // Removing the speaker framing can leave nothing, so emptiness is tested again below;
    // otherwise the point would end in a bare colon.
    if (!detail.isEmpty())
        detail = TextTrimming::trimmedWhitespacesAndNewlines(
            MuseumViewpointEditorial::withoutInlineSentenceMeta(detail));
    const QString text = detail.isEmpty() ? point : point + u'：' + detail;
    return clipped(text, kTextLimit);
}

int priority(const std::optional<QString>& role)
{
    // Tested first because the lookups below dereference the role. Note candidates carry no role,
    // so they rank here.
    if (!role)
        return 2;
    static const QSet<QString> first { QStringLiteral("condition"), QStringLiteral("question"),
        QStringLiteral("decision"), QStringLiteral("pending") };
    static const QSet<QString> second { QStringLiteral("point"), QStringLiteral("action") };
    static const QSet<QString> third { QStringLiteral("reason"), QStringLiteral("context"),
        QStringLiteral("discussion") };
    if (first.contains(*role))
        return 0;
    if (second.contains(*role))
        return 1;
    if (third.contains(*role))
        return 2;
    return 3;
}

// Nouns are compared with the folded text, so they must arrive folded, while the matcher gets the
// text as it is. With kRelevanceThreshold at 2, a keyword hit is enough alone, two nouns do
// without a keyword, and a single noun scores 1 and fails.
int relevance(QStringView text, const MuseumConceptMatcher& keywordTerms, const MuseumStringSet& nouns)
{
    int score = 0;
    if (!keywordTerms.ranges(text).isEmpty())
        score += 2;
    const QString foldedText = MuseumIndex::folded(text);
    for (const QString& noun : nouns) {
        if (foldedText.contains(noun))
            ++score;
    }
    return score;
}

QList<Candidate> candidates(const QList<MuseumReadingCard>& cards)
{
    QList<const MuseumReadingCard*> selected;
    for (const MuseumReadingCard& card : cards) {
        if (!card.isUnorganizedFallback && !card.aliasOnly)
            selected.append(&card);
    }
    if (selected.isEmpty()) {
        for (const MuseumReadingCard& card : cards) {
            if (!card.isUnorganizedFallback)
                selected.append(&card);
        }
    }
    QList<Candidate> result;
    for (const MuseumReadingCard* card : selected) {
        // Viewpoints win over passages: a card with both gives no note, and a card with neither
        // adds nothing.
        if (!card->viewpoints.isEmpty()) {
            for (const MuseumReadingInsight& viewpoint : card->viewpoints)
                result.append(viewpointCandidate(viewpoint, card->source, false));
        } else if (!card->passages.isEmpty()) {
            Candidate note;
            note.source = card->source;
            note.kind = MuseumChainMaterial::Kind::note;
            note.text = clipped(card->passages.front().excerpt, kTextLimit);
            note.date = card->source.date;
            result.append(std::move(note));
        }
    }
    return result;
}

SeedTerms seedTerms(
    const QString& point, const QString& detail, const QList<MuseumKeyword>& keywords, WordTagger& tagger)
{
    const QString seedText = point + u'\n' + detail;
    SeedTerms terms;
    for (const MuseumKeyword& keyword : keywords) {
        if (!keyword.enabled)
            continue;
        const QStringList strong = MuseumAliasPolicy::strongTerms(keyword.name, keyword.aliases);
        // One hit brings in the keyword's whole strong list, so other records can match by a name
        // or alias the seed itself does not use.
        if (matcherFinds(strong, seedText))
            terms.keywords.append(strong);
    }
    MuseumStringSet foldedTerms;
    for (const QString& term : terms.keywords)
        foldedTerms.insert(MuseumIndex::folded(term));
    terms.nouns = MuseumReading::subjectTokens(seedText, foldedTerms, tagger);
    return terms;
}

QList<Candidate> candidates(const MuseumReadingInsight& seed, const MuseumSource& seedSource,
    const QList<MuseumSource>& sources, const SeedTerms& terms)
{
    const MuseumConceptMatcher matcher(terms.keywords);
    // The seed goes first so that, when finalize removes repeats, its copy is the one kept and the
    // seed flag survives.
    QList<Candidate> result { viewpointCandidate(seed, seedSource, true) };
    const QList<MuseumReadingInsight>& own = seedSource.readingInsights;
    const auto found = std::find_if(own.cbegin(), own.cend(),
        [&](const MuseumReadingInsight& insight) { return insight.point == seed.point; });
    if (found != own.cend()) {
        const qsizetype i = found - own.cbegin();
        // The bounds clamp the window to the list: with five insights and the seed at index 0, j
        // runs from 0 to 2 and adds indexes 1 and 2. Neighbours are taken without a relevance
        // score.
        for (qsizetype j = std::max<qsizetype>(0, i - 2); j <= std::min(i + 2, own.size() - 1); ++j) {
            if (j != i)
                result.append(viewpointCandidate(own[j], seedSource, false));
        }
    }
    for (const MuseumSource& source : sources) {
        if (isMuseumShortRecordingFolder(source.folder) || source.id == seedSource.id
            || source.readingInsights.isEmpty())
            continue;
        for (const MuseumReadingInsight& insight : source.readingInsights) {
            if (relevance(insight.text(), matcher, terms.nouns) >= kRelevanceThreshold)
                result.append(viewpointCandidate(insight, source, false));
        }
    }
    return result;
}

Finalized finalize(const QList<Candidate>& candidates, AppLanguage language, int idOffset)
{
    QList<const Candidate*> unique;
    QSet<QString> seen;
    for (const Candidate& candidate : candidates) {
        // The first of several equal candidates stays, so input order decides which quote and role
        // survive.
        QString key = materialKey(candidate.source.id, candidate.text);
        if (seen.contains(key))
            continue;
        seen.insert(std::move(key));
        unique.append(&candidate);
    }
    std::vector<qsizetype> ranked(static_cast<std::size_t>(unique.size()));
    std::iota(ranked.begin(), ranked.end(), 0);
    // Ranks by seed, then priority, then newest date; the stable sort leaves full ties in input
    // order. The seed has to lead, since the cap below keeps only the front of this order.
    std::stable_sort(ranked.begin(), ranked.end(), [&](qsizetype left, qsizetype right) {
        const Candidate& a = *unique[left];
        const Candidate& b = *unique[right];
        if (a.isSeed != b.isSeed)
            return a.isSeed;
        const int pa = priority(a.role);
        const int pb = priority(b.role);
        if (pa != pb)
            return pa < pb;
        return a.date > b.date;
    });
    if (ranked.size() > static_cast<std::size_t>(kMaterialCap))
        ranked.resize(static_cast<std::size_t>(kMaterialCap));
    // Date order is applied after the cap; applied before it, the cap would cut by age instead of
    // by rank. Equal dates keep their rank order.
    std::stable_sort(ranked.begin(), ranked.end(),
        [&](qsizetype left, qsizetype right) { return unique[left]->date < unique[right]->date; });

    Finalized result;
    // With 75 distinct candidates, 60 are kept and 15 are reported here.
    result.omitted = static_cast<int>(unique.size() - static_cast<qsizetype>(ranked.size()));
    for (std::size_t position = 0; position < ranked.size(); ++position) {
        const Candidate& candidate = *unique[ranked[position]];
        MuseumChainMaterial material;
        // An offset of 12 makes the first material M13, so added materials can continue an earlier
        // numbering.
        material.id = QStringLiteral("M%1").arg(idOffset + static_cast<int>(position) + 1);
        material.sourceID = candidate.source.id;
        material.folder = candidate.source.folder;
        // Short recordings are named by a preview of their text, whatever title they hold; the
        // language matters only for the default title.
        if (isMuseumShortRecordingFolder(candidate.source.folder))
            material.sourceTitle = MuseumShortRecordingPolicy::preview(candidate.source.text);
        else if (candidate.source.usesDefaultTitle)
            material.sourceTitle = MuseumL10n::defaultRecordTitle(language);
        else
            material.sourceTitle = candidate.source.title;
        material.date = candidate.date;
        material.kind = candidate.kind;
        material.role = candidate.role;
        material.text = candidate.text;
        if (candidate.quote) {
            const QString quote = TextTrimming::trimmedWhitespacesAndNewlines(*candidate.quote);
            material.quote = Graphemes::count(quote) > kQuoteLimit
                ? Graphemes::truncated(quote, kQuoteLimit - 1)
                : quote;
        }
        if (candidate.isSeed)
            result.seedID = material.id;
        result.materials.append(std::move(material));
    }
    return result;
}

// The order of the materials counts, and so does exact spelling, as the text is not folded. Ids,
// dates and quotes are left out, so renumbering alone gives the same hash; a missing role hashes
// like an empty one.
QString hash(const QList<MuseumChainMaterial>& materials)
{
    QStringList lines;
    lines.reserve(materials.size());
    for (const MuseumChainMaterial& material : materials)
        lines.append(material.sourceID + u'|' + material.role.value_or(QString()) + u'|' + material.text);
    return LongSessionStableSHA256::hexDigest(lines.join(u'\n'));
}

QList<Candidate> newCandidates(const QList<Candidate>& candidates, const MuseumThinkingChainResult& result)
{
    QSet<QString> keys;
    for (const MuseumChainMaterial& material : result.materials)
        keys.insert(materialKey(material.sourceID, material.text));
    QList<Candidate> kept;
    for (const Candidate& candidate : candidates) {
        const QString key = materialKey(candidate.source.id, candidate.text);
        if (keys.contains(key))
            continue;
        keys.insert(key);
        kept.append(candidate);
    }
    return kept;
}

// Equal texts from two sources stay apart because the id is part of the key. finalize copies the
// source id and text unchanged into each material, so a saved material yields the same key as its
// candidate.
QString materialKey(const QString& sourceID, QStringView text)
{
    return sourceID + u'|' + MuseumIndex::folded(text);
}

} // namespace velmora::MuseumChainMaterials
