#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/MultiNeedleMatcher.h"
#include "VelmoraBase/text/TextFolding.h"

#include <algorithm>
#include <map>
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

bool isInert(const MuseumSource& source)
{
    return source.readingInsights.isEmpty()
        && (source.isUnorganizedRawTranscript || source.hasCompletedEmptyExtraction);
}

SearchForm searchFormOf(const MuseumSource& source)
{
    SearchForm form;
    form.inert = isInert(source);
    if (form.inert)
        return form;
    form.text = SearchedText(source.text).needleForm;
    if (!source.readingInsights.isEmpty())
        form.insights = SearchedText(insightText(source).text).needleForm;
    return form;
}

// The excerpts one source gives, by word; independent of every other source.
// Leaves the source's search form in `form`.
Result<SourceExcerpts> excerptsOf(const MuseumSource& source, const Words& vocabulary,
    const MuseumRules& rules, bool includesContexts, const CancellationToken& cancellation, SearchForm& form)
{
    const std::vector<Word>& words = vocabulary.list;
    SourceExcerpts found;
    form = SearchForm();
    form.inert = isInert(source);
    if (source.readingInsights.isEmpty()) {
        if (form.inert)
            return found;
        const SearchedText searched(source.text);
        form.text = searched.needleForm;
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
    form.insights = searchedInsights.needleForm;
    auto insightHits = resolveHits(searchedInsights, vocabulary, cancellation);
    if (!insightHits)
        return std::unexpected(insightHits.error());
    const SearchedText searched(source.text);
    form.text = searched.needleForm;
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

Words vocabularyOf(const MuseumRules& rules, bool includingCandidates, bool maintainedTopics)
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
    return vocabulary;
}

// An excerpt with the position of its source in the build's list.
struct Placed {
    qsizetype at = 0;
    MuseumExcerpt excerpt;
};

// The excerpts of the sources at `positions` (all when absent), searched on
// several threads, each into its own slot, and handed out per word in
// source order, so the result does not depend on the threads.
Result<void> searchSources(const QList<MuseumSource>& sources, const std::vector<qsizetype>* positions,
    const Words& vocabulary, const MuseumRules& rules, bool includesContexts,
    std::vector<std::vector<Placed>>& perWord, std::vector<SearchForm>* forms,
    const CancellationToken& cancellation)
{
    const qsizetype count = positions ? qsizetype(positions->size()) : sources.size();
    std::vector<std::optional<Result<SourceExcerpts>>> perSource(static_cast<std::size_t>(count));
    std::vector<SearchForm> made(static_cast<std::size_t>(count));
    ParallelIndices::run(count, ParallelIndices::threadCount(count), [&] {
        return [&](qsizetype slot) {
            const qsizetype at = positions ? (*positions)[static_cast<std::size_t>(slot)] : slot;
            perSource[static_cast<std::size_t>(slot)] = excerptsOf(sources[at], vocabulary, rules,
                includesContexts, cancellation, made[static_cast<std::size_t>(slot)]);
        };
    });
    for (qsizetype slot = 0; slot < count; ++slot) {
        auto& result = perSource[static_cast<std::size_t>(slot)];
        if (!*result)
            return std::unexpected(result->error());
        const qsizetype at = positions ? (*positions)[static_cast<std::size_t>(slot)] : slot;
        for (auto& [word, excerpt] : **result)
            perWord[word].push_back(Placed { at, std::move(excerpt) });
    }
    if (forms)
        *forms = std::move(made);
    return {};
}

// The snapshot of the words' excerpts: per topic the organised excerpts
// first, newest first, then in source order; topics by occurrences, then id.
MuseumSnapshot assembled(const QList<MuseumSource>& sources, const Words& vocabulary,
    std::vector<std::vector<Placed>> perWord, const MuseumRules& rules, int skipped)
{
    const std::vector<Word>& words = vocabulary.list;
    MuseumSnapshot snapshot;
    snapshot.rules = rules;
    snapshot.sourceCount = static_cast<int>(sources.size());
    snapshot.skippedCount = skipped;
    snapshot.sources = sources;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].topic)
            continue;
        std::vector<Placed>& list = perWord[i];
        std::sort(list.begin(), list.end(), [](const Placed& a, const Placed& b) {
            if (a.excerpt.isUnorganizedFallback != b.excerpt.isUnorganizedFallback)
                return !a.excerpt.isUnorganizedFallback;
            if (a.excerpt.source.date != b.excerpt.source.date)
                return a.excerpt.source.date > b.excerpt.source.date;
            return a.at < b.at;
        });
        MuseumTopic topic { words[i].keyword, {} };
        topic.excerpts.reserve(static_cast<qsizetype>(list.size()));
        for (Placed& placed : list)
            topic.excerpts.append(std::move(placed.excerpt));
        snapshot.topics.append(std::move(topic));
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

Result<MuseumSnapshot> buildTopics(const QList<MuseumSource>& sources, const MuseumRules& rules, int skipped,
    bool includingCandidates, bool includesContexts, bool maintainedTopics,
    const CancellationToken& cancellation)
{
    const Words vocabulary = vocabularyOf(rules, includingCandidates, maintainedTopics);
    std::vector<std::vector<Placed>> perWord(vocabulary.list.size());
    if (auto searched = searchSources(
            sources, nullptr, vocabulary, rules, includesContexts, perWord, nullptr, cancellation);
        !searched)
        return std::unexpected(searched.error());
    return assembled(sources, vocabulary, std::move(perWord), rules, skipped);
}

// What decides a maintained keyword's hits: its spellings and whether it is
// the user's own.
bool searchesAlike(const MuseumKeyword& a, const MuseumKeyword& b)
{
    return a.name == b.name && a.aliases == b.aliases && a.isManual() == b.isManual();
}

// The maintained keywords by id; none when two share an id.
std::optional<std::map<QString, const MuseumKeyword*>> maintainedByID(const MuseumRules& rules)
{
    std::map<QString, const MuseumKeyword*> byID;
    for (const MuseumKeyword& keyword : rules.keywords) {
        if (keyword.isMaintained() && !byID.emplace(keyword.id, &keyword).second)
            return std::nullopt;
    }
    return byID;
}

QStringList needlesOf(const MuseumKeyword& keyword)
{
    QStringList terms { keyword.name };
    terms += keyword.aliases;
    return MuseumConceptMatcher(terms).needles;
}

} // namespace

Result<MuseumSnapshot> build(const QList<MuseumSource>& sources, const MuseumRules& rules, int skipped,
    bool includingCandidates, bool includesContexts, const CancellationToken& cancellation)
{
    return buildTopics(sources, rules, skipped, includingCandidates, includesContexts, true, cancellation);
}

Result<MuseumSnapshot> rebuilt(const MuseumSnapshot& previous, const QList<MuseumSource>& sources,
    const MuseumRules& rules, int skipped, SearchForms& forms, const CancellationToken& cancellation,
    qsizetype* searchedAgain)
{
    const Words vocabulary = vocabularyOf(rules, false, true);
    const std::vector<Word>& words = vocabulary.list;
    const auto before = maintainedByID(previous.rules);
    const auto after = maintainedByID(rules);
    std::map<QString, const MuseumTopic*> previousTopics;
    for (const MuseumTopic& topic : previous.topics)
        previousTopics.emplace(topic.keyword.id, &topic);
    std::map<QString, const MuseumSource*> previousSources;
    for (const MuseumSource& source : previous.sources)
        previousSources.emplace(source.id, &source);
    // Without one keyword per id, or with a previous build that lacks a
    // topic, nothing of it is trusted; one without records holds nothing.
    const bool trusted = before && after && !previousSources.empty()
        && previousSources.size() == std::size_t(previous.sources.size());

    // The keywords whose hits may differ, before and after.
    std::vector<bool> touched(words.size(), false);
    QList<MultiNeedleMatcher::Needle> touchedNeedles;
    if (trusted) {
        for (const auto& [id, keyword] : *before) {
            const auto now = after->find(id);
            if (now == after->end() || !searchesAlike(*keyword, *now->second)) {
                for (const QString& needle : needlesOf(*keyword))
                    touchedNeedles.append({ needle, 0 });
            }
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            const auto then = before->find(words[i].keyword.id);
            if (then != before->end() && searchesAlike(*then->second, words[i].keyword)
                && previousTopics.contains(words[i].keyword.id))
                continue;
            touched[i] = true;
            for (const QString& needle : std::as_const(words[i].matcher.needles))
                touchedNeedles.append({ needle, 0 });
        }
    }
    const MultiNeedleMatcher touchedMatcher(touchedNeedles, 1);

    // The records searched again: new or changed ones, and those where a
    // touched keyword may occur. The others lose no hit and gain none, and
    // so keep every excerpt.
    const qsizetype count = sources.size();
    std::vector<char> again(static_cast<std::size_t>(count), 1);
    std::vector<std::optional<SearchForm>> madeForms(static_cast<std::size_t>(count));
    if (trusted) {
        ParallelIndices::run(count, ParallelIndices::threadCount(count), [&] {
            return [&](qsizetype at) {
                const MuseumSource& source = sources[at];
                const auto then = previousSources.find(source.id);
                if (then == previousSources.end() || !(*then->second == source))
                    return;
                const auto known = forms.constFind(source.id);
                const SearchForm* form = nullptr;
                if (known != forms.constEnd()) {
                    form = &*known;
                } else {
                    madeForms[static_cast<std::size_t>(at)] = searchFormOf(source);
                    form = &*madeForms[static_cast<std::size_t>(at)];
                }
                const bool occurs = !form->inert && touchedMatcher.groupCount() > 0
                    && (touchedMatcher.present(form->text)[0]
                        || (!form->insights.isEmpty() && touchedMatcher.present(form->insights)[0]));
                again[static_cast<std::size_t>(at)] = occurs ? 1 : 0;
            };
        });
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
    }
    std::vector<qsizetype> positions;
    std::map<QString, qsizetype> keptAt;
    for (qsizetype at = 0; at < count; ++at) {
        if (again[static_cast<std::size_t>(at)])
            positions.push_back(at);
        else
            keptAt.emplace(sources[at].id, at);
    }
    if (searchedAgain)
        *searchedAgain = qsizetype(positions.size());

    std::vector<std::vector<Placed>> perWord(words.size());
    for (std::size_t i = 0; i < words.size() && !keptAt.empty(); ++i) {
        if (touched[i])
            continue;
        const MuseumTopic& topic = *previousTopics.at(words[i].keyword.id);
        for (const MuseumExcerpt& excerpt : topic.excerpts) {
            const auto kept = keptAt.find(excerpt.source.id);
            if (kept == keptAt.end())
                continue;
            Placed placed { kept->second, excerpt };
            placed.excerpt.excluded = rules.isExcluded(words[i].keyword.id, excerpt.source.id);
            perWord[i].push_back(std::move(placed));
        }
    }
    std::vector<SearchForm> searchedForms;
    if (auto searched
        = searchSources(sources, &positions, vocabulary, rules, true, perWord, &searchedForms, cancellation);
        !searched)
        return std::unexpected(searched.error());

    // The forms follow the sources.
    SearchForms updated;
    updated.reserve(count);
    for (qsizetype at = 0; at < count; ++at) {
        if (madeForms[static_cast<std::size_t>(at)]) {
            updated.insert(sources[at].id, *std::move(madeForms[static_cast<std::size_t>(at)]));
        } else if (!again[static_cast<std::size_t>(at)]) {
            const auto known = forms.constFind(sources[at].id);
            if (known != forms.constEnd())
                updated.insert(sources[at].id, *known);
        }
    }
    for (std::size_t slot = 0; slot < positions.size(); ++slot)
        updated.insert(sources[positions[slot]].id, std::move(searchedForms[slot]));
    forms = std::move(updated);
    return assembled(sources, vocabulary, std::move(perWord), rules, skipped);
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
