#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"

#include "VelmoraTrovik/museum/index/MuseumTextForms.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/MultiNeedleMatcher.h"
#include "VelmoraBase/text/TextFolding.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace velmora::MuseumIndex {

namespace {

struct Word {
    MuseumKeyword keyword;
    MuseumConceptMatcher matcher;
    MuseumConceptMatcher strongMatcher;
    bool maintained = false;
    // False for a keyword that only competes for the text: the candidate
    // pass needs the hits of the maintained keywords, not their topics.
    bool topic = true;
};

// Every word's needles in one automaton, so that a text is read once to
// learn which words may occur in it, however large the vocabulary.
struct Words {
    std::vector<Word> list;
    MultiNeedleMatcher needles;
};

struct Hit {
    qsizetype word = 0;
    TextRange range;
    bool manual = true;
};

// One text folded once, searched by every keyword.
struct SearchedText {
    QStringView text;
    TextFolding::Haystack haystack;
    // The folded text with the blanks between the scripts removed, for the
    // exact prefilter on needles.
    QString needleForm;

    explicit SearchedText(QStringView source)
        : text(source)
        , haystack(TextFolding::haystack(source, MuseumConceptMatcher::foldOptions()))
        , needleForm(MuseumConceptMatcher::withoutScriptGaps(haystack.folded.text))
    {
    }
};

// The excerpts of one source, each with the index of its word.
using SourceExcerpts = std::vector<std::pair<std::size_t, MuseumExcerpt>>;

// Per word, its hits in one text after the competition: the accepted ranges
// of a maintained keyword, the ranges of a candidate that no accepted hit
// covers.
using WordHits = std::vector<QList<TextRange>>;

bool intersects(TextRange a, TextRange b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

bool covers(TextRange outer, TextRange inner)
{
    return outer.location <= inner.location && inner.end() <= outer.end();
}

Result<WordHits> resolveHits(
    const SearchedText& searched, const Words& vocabulary, const CancellationToken& cancellation)
{
    const std::vector<Word>& words = vocabulary.list;
    WordHits result(words.size());
    if (searched.text.isEmpty())
        return result;
    WordHits raw(words.size());
    std::vector<Hit> hits;
    const std::vector<bool> present = vocabulary.needles.present(searched.needleForm);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        const Word& word = words[i];
        if (!present[i])
            continue;
        raw[i] = word.matcher.ranges(searched.haystack, searched.text);
        if (!word.maintained)
            continue;
        for (const TextRange& range : std::as_const(raw[i]))
            hits.push_back(Hit { static_cast<qsizetype>(i), range, word.keyword.isManual() });
    }
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        if (a.range.length != b.range.length)
            return a.range.length > b.range.length;
        if (a.manual != b.manual)
            return a.manual;
        return CodePointOrder::compare(words[a.word].keyword.id, words[b.word].keyword.id) < 0;
    });
    QList<TextRange> envelopes;
    qsizetype cursor = -1;
    for (const Hit& hit : hits) {
        if (hit.range.end() <= cursor)
            continue;
        result[static_cast<std::size_t>(hit.word)].append(hit.range);
        envelopes.append(hit.range);
        cursor = hit.range.end();
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].maintained)
            continue;
        for (const TextRange& range : std::as_const(raw[i])) {
            const bool covered = std::any_of(envelopes.cbegin(), envelopes.cend(),
                [&](const TextRange& envelope) { return covers(envelope, range); });
            if (!covered)
                result[i].append(range);
        }
    }
    return result;
}

struct InsightText {
    QString text;
    QList<int> verified;
    // Per verified insight, the quotes found in the record text.
    QList<QStringList> foundQuotes;
};

InsightText insightText(const MuseumSource& source)
{
    InsightText result;
    QStringList parts;
    if (!MuseumKeywordDiscovery::isGeneratedTitle(
            source.title, source.text, source.usesDefaultTitle, source.folder))
        parts.append(source.title);
    if (source.overview && !source.overview->isEmpty())
        parts.append(*source.overview);
    MuseumQuoteVerifier verifier(source.text);
    for (qsizetype i = 0; i < source.readingInsights.size(); ++i) {
        const MuseumReadingInsight& insight = source.readingInsights[i];
        QStringList found;
        for (const QString& quote : insight.quotes) {
            if (verifier.firstRange(quote))
                found.append(quote);
        }
        if (found.isEmpty())
            continue;
        result.verified.append(static_cast<int>(i));
        result.foundQuotes.append(found);
        const QString text = insight.text();
        if (!text.isEmpty())
            parts.append(text);
        parts.append(found.join(u'\n'));
    }
    result.text = parts.join(QStringLiteral("\n\n"));
    return result;
}

MuseumExcerpt excerptOf(const MuseumSource& source, const Word& word, const MuseumRules& rules)
{
    MuseumExcerpt excerpt;
    excerpt.source = source;
    excerpt.excluded = rules.isExcluded(word.keyword.id, source.id);
    return excerpt;
}

// The excerpts one source gives, by word; independent of every other source.
Result<SourceExcerpts> excerptsOf(const MuseumSource& source, const Words& vocabulary,
    const MuseumRules& rules, bool includesContexts, const CancellationToken& cancellation)
{
    const std::vector<Word>& words = vocabulary.list;
    SourceExcerpts found;
    if (source.readingInsights.isEmpty()) {
        if (source.isUnorganizedRawTranscript || source.hasCompletedEmptyExtraction)
            return found;
        const SearchedText searched(source.text);
        auto hits = resolveHits(searched, vocabulary, cancellation);
        if (!hits)
            return std::unexpected(hits.error());
        for (std::size_t i = 0; i < words.size(); ++i) {
            const QList<TextRange>& ranges = (*hits)[i];
            if (ranges.isEmpty() || !words[i].topic)
                continue;
            MuseumExcerpt excerpt = excerptOf(source, words[i], rules);
            excerpt.count = static_cast<int>(ranges.size());
            if (includesContexts)
                excerpt.contexts = contexts(source.text, ranges);
            excerpt.hitRanges = ranges;
            const QList<TextRange> strong = words[i].strongMatcher.ranges(searched.haystack, source.text);
            excerpt.isBroadAliasOnly = std::none_of(strong.cbegin(), strong.cend(), [&](TextRange s) {
                return std::any_of(
                    ranges.cbegin(), ranges.cend(), [&](TextRange hit) { return intersects(s, hit); });
            });
            found.emplace_back(i, std::move(excerpt));
        }
        return found;
    }

    const InsightText insights = insightText(source);
    const SearchedText searchedInsights(insights.text);
    auto insightHits = resolveHits(searchedInsights, vocabulary, cancellation);
    if (!insightHits)
        return std::unexpected(insightHits.error());
    const SearchedText searched(source.text);
    auto textHits = resolveHits(searched, vocabulary, cancellation);
    if (!textHits)
        return std::unexpected(textHits.error());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        const QList<TextRange>& inInsights = (*insightHits)[i];
        if (inInsights.isEmpty() || !word.topic)
            continue;
        MuseumExcerpt excerpt = excerptOf(source, word, rules);
        for (qsizetype v = 0; v < insights.verified.size(); ++v) {
            const int index = insights.verified[v];
            bool matches = !word.matcher.ranges(source.readingInsights[index].text()).isEmpty();
            for (const QString& quote : insights.foundQuotes[v]) {
                if (matches)
                    break;
                matches = !word.matcher.ranges(quote).isEmpty();
            }
            if (matches)
                excerpt.matchedInsightIndices.append(index);
        }
        if (excerpt.matchedInsightIndices.isEmpty() && !insights.verified.isEmpty())
            excerpt.matchedInsightIndices.append(insights.verified.first());
        const QList<TextRange>& inText = (*textHits)[i];
        excerpt.count
            = static_cast<int>(std::max<qsizetype>(1, inText.isEmpty() ? inInsights.size() : inText.size()));
        if (includesContexts && !inText.isEmpty())
            excerpt.contexts = contexts(source.text, inText);
        if (!inText.isEmpty())
            excerpt.hitRanges = inText;
        excerpt.isBroadAliasOnly
            = word.strongMatcher.ranges(searchedInsights.haystack, insights.text).isEmpty();
        found.emplace_back(i, std::move(excerpt));
    }
    return found;
}

Result<MuseumSnapshot> buildTopics(const QList<MuseumSource>& sources, const MuseumRules& rules, int skipped,
    bool includingCandidates, bool includesContexts, bool maintainedTopics,
    const CancellationToken& cancellation)
{
    Words vocabulary;
    std::vector<Word>& words = vocabulary.list;
    for (const MuseumKeyword& keyword : rules.keywords) {
        const bool selected = keyword.isMaintained() || (includingCandidates && keyword.isPending());
        if (!selected)
            continue;
        QStringList terms { keyword.name };
        terms += keyword.aliases;
        words.push_back(Word { keyword, MuseumConceptMatcher(terms),
            MuseumConceptMatcher(MuseumAliasPolicy::strongTerms(keyword.name, keyword.aliases)),
            keyword.isMaintained(), maintainedTopics || !keyword.isMaintained() });
    }
    QList<MultiNeedleMatcher::Needle> needles;
    for (std::size_t i = 0; i < words.size(); ++i) {
        for (const QString& needle : std::as_const(words[i].matcher.needles))
            needles.append({ needle, qsizetype(i) });
    }
    vocabulary.needles = MultiNeedleMatcher(needles, qsizetype(words.size()));

    // Sources are searched on several threads, each into its own slot, and
    // gathered in source order, so the result does not depend on the threads.
    std::vector<std::optional<Result<SourceExcerpts>>> perSource(static_cast<std::size_t>(sources.size()));
    ParallelIndices::run(sources.size(), ParallelIndices::threadCount(sources.size()), [&] {
        return [&](qsizetype at) {
            perSource[static_cast<std::size_t>(at)]
                = excerptsOf(sources[at], vocabulary, rules, includesContexts, cancellation);
        };
    });
    std::vector<QList<MuseumExcerpt>> excerpts(words.size());
    for (auto& result : perSource) {
        if (!*result)
            return std::unexpected(result->error());
        for (auto& [word, excerpt] : **result)
            excerpts[word].append(std::move(excerpt));
    }

    MuseumSnapshot snapshot;
    snapshot.rules = rules;
    snapshot.sourceCount = static_cast<int>(sources.size());
    snapshot.skippedCount = skipped;
    snapshot.sources = sources;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].topic)
            continue;
        QList<MuseumExcerpt>& list = excerpts[i];
        std::stable_sort(list.begin(), list.end(), [](const MuseumExcerpt& a, const MuseumExcerpt& b) {
            if (a.isUnorganizedFallback != b.isUnorganizedFallback)
                return !a.isUnorganizedFallback;
            return a.source.date > b.source.date;
        });
        snapshot.topics.append(MuseumTopic { words[i].keyword, std::move(list) });
    }
    // Counted once per topic, not at every comparison.
    std::vector<std::pair<int, MuseumTopic>> counted;
    counted.reserve(static_cast<std::size_t>(snapshot.topics.size()));
    for (MuseumTopic& topic : snapshot.topics)
        counted.emplace_back(topic.occurrenceCount(), std::move(topic));
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return CodePointOrder::compare(a.second.keyword.id, b.second.keyword.id) < 0;
    });
    snapshot.topics.clear();
    for (auto& [count, topic] : counted)
        snapshot.topics.append(std::move(topic));
    return snapshot;
}

} // namespace

Result<MuseumSnapshot> build(const QList<MuseumSource>& sources, const MuseumRules& rules, int skipped,
    bool includingCandidates, bool includesContexts, const CancellationToken& cancellation)
{
    return buildTopics(sources, rules, skipped, includingCandidates, includesContexts, true, cancellation);
}

Result<QList<MuseumTopic>> candidateTopics(
    const QList<MuseumSource>& sources, const MuseumRules& rules, const CancellationToken& cancellation)
{
    auto built = buildTopics(sources, rules, 0, true, false, false, cancellation);
    if (!built)
        return std::unexpected(built.error());
    QList<MuseumTopic> topics;
    for (MuseumTopic& topic : built->topics) {
        if (topic.keyword.isPending() && !topic.excerpts.isEmpty())
            topics.append(std::move(topic));
    }
    return topics;
}

} // namespace velmora::MuseumIndex
