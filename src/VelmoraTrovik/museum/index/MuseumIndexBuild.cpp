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
#include <bit>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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
    // The strong spellings are all of them (a keyword without weak
    // aliases): its strong hits are its hits.
    bool strongIsWhole = false;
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

// Per word whose needles occur in the text, every hit it has there before
// the competition.
Result<WordHits> rawHits(
    const SearchedText& searched, const Words& vocabulary, const CancellationToken& cancellation)
{
    const std::vector<Word>& words = vocabulary.list;
    WordHits raw(words.size());
    if (searched.text.isEmpty())
        return raw;
    const std::vector<bool> present = vocabulary.needles.present(searched.needleForm);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        if (present[i])
            raw[i] = words[i].matcher.ranges(searched.haystack, searched.text);
    }
    return raw;
}

// The competition for the stretches of one text: the maintained keywords'
// hits by position, the longer first, then the user's own, then the smaller
// id; a candidate's hit stands where no accepted hit covers it.
WordHits competed(const WordHits& raw, const std::vector<Word>& words)
{
    WordHits result(words.size());
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].maintained)
            continue;
        for (const TextRange& range : std::as_const(raw[i]))
            hits.push_back(Hit { static_cast<qsizetype>(i), range, words[i].keyword.isManual() });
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

Result<WordHits> resolveHits(
    const SearchedText& searched, const Words& vocabulary, const CancellationToken& cancellation)
{
    auto raw = rawHits(searched, vocabulary, cancellation);
    if (!raw)
        return std::unexpected(raw.error());
    return competed(*raw, vocabulary.list);
}

// The hits of `raw` that `accepted` (a subset of them, both in text order)
// leaves out.
QList<TextRange> withoutAccepted(const QList<TextRange>& raw, const QList<TextRange>& accepted)
{
    QList<TextRange> lost;
    qsizetype next = 0;
    for (const TextRange& range : raw) {
        while (next < accepted.size() && accepted[next].location < range.location)
            ++next;
        if (next < accepted.size() && accepted[next] == range)
            continue;
        lost.append(range);
    }
    return lost;
}

// Two lists of hits in text order as one.
QList<TextRange> merged(const QList<TextRange>& a, const QList<TextRange>& b)
{
    QList<TextRange> result;
    result.reserve(a.size() + b.size());
    std::merge(a.cbegin(), a.cend(), b.cbegin(), b.cend(), std::back_inserter(result),
        [](const TextRange& x, const TextRange& y) { return x.location < y.location; });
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

// The excerpt of a word's accepted hits in the text of a record without
// viewpoints.
MuseumExcerpt textExcerpt(const MuseumSource& source, const Word& word, const QList<TextRange>& ranges,
    const SearchedText& searched, const MuseumRules& rules, bool includesContexts)
{
    MuseumExcerpt excerpt = excerptOf(source, word, rules);
    excerpt.count = static_cast<int>(ranges.size());
    if (includesContexts)
        excerpt.contexts = contexts(source.text, ranges);
    excerpt.hitRanges = ranges;
    // Each hit is one of the keyword's strong hits when all its spellings
    // are strong, and meets itself unless it is empty.
    if (word.strongIsWhole) {
        excerpt.isBroadAliasOnly
            = std::none_of(ranges.cbegin(), ranges.cend(), [](TextRange hit) { return hit.length > 0; });
        return excerpt;
    }
    const QList<TextRange> strong = word.strongMatcher.ranges(searched.haystack, source.text);
    excerpt.isBroadAliasOnly = std::none_of(strong.cbegin(), strong.cend(), [&](TextRange s) {
        return std::any_of(ranges.cbegin(), ranges.cend(), [&](TextRange hit) { return intersects(s, hit); });
    });
    return excerpt;
}

// The maintained words' hits that lost the competition.
QList<LostHits> lostHits(const WordHits& raw, const WordHits& accepted, const std::vector<Word>& words)
{
    QList<LostHits> lost;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!words[i].maintained || raw[i].size() == accepted[i].size())
            continue;
        lost.append(LostHits { words[i].keyword.id, withoutAccepted(raw[i], accepted[i]) });
    }
    return lost;
}

// The excerpts one source gives, by word; independent of every other source.
// Leaves the source's search form in `form` when given.
Result<SourceExcerpts> excerptsOf(const MuseumSource& source, const Words& vocabulary,
    const MuseumRules& rules, bool includesContexts, const CancellationToken& cancellation,
    SearchForm* formOut)
{
    SearchForm unused;
    SearchForm& form = formOut ? *formOut : unused;
    const std::vector<Word>& words = vocabulary.list;
    SourceExcerpts found;
    form = SearchForm();
    form.inert = isInert(source);
    if (source.readingInsights.isEmpty()) {
        if (form.inert)
            return found;
        const SearchedText searched(source.text);
        if (formOut)
            form.sketch = sketchOf(searched.needleForm);
        auto raw = rawHits(searched, vocabulary, cancellation);
        if (!raw)
            return std::unexpected(raw.error());
        const WordHits hits = competed(*raw, words);
        if (formOut)
            form.lost = lostHits(*raw, hits, words);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const QList<TextRange>& ranges = hits[i];
            if (ranges.isEmpty() || !words[i].topic)
                continue;
            found.emplace_back(i, textExcerpt(source, words[i], ranges, searched, rules, includesContexts));
        }
        return found;
    }

    const InsightText insights = insightText(source);
    const SearchedText searchedInsights(insights.text);
    if (formOut)
        form.insightSketch = sketchOf(searchedInsights.needleForm);
    auto insightHits = resolveHits(searchedInsights, vocabulary, cancellation);
    if (!insightHits)
        return std::unexpected(insightHits.error());
    const SearchedText searched(source.text);
    if (formOut)
        form.sketch = sketchOf(searched.needleForm);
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
        // Hits in the viewpoints are strong ones when all spellings are.
        excerpt.isBroadAliasOnly = !word.strongIsWhole
            && word.strongMatcher.ranges(searchedInsights.haystack, insights.text).isEmpty();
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
        words.back().strongIsWhole = words.back().strongMatcher.terms == words.back().matcher.terms;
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
    // The forms are made only where they are kept.
    std::vector<SearchForm> made(forms ? static_cast<std::size_t>(count) : 0);
    ParallelIndices::run(count, ParallelIndices::threadCount(count), [&] {
        return [&](qsizetype slot) {
            const qsizetype at = positions ? (*positions)[static_cast<std::size_t>(slot)] : slot;
            perSource[static_cast<std::size_t>(slot)] = excerptsOf(sources[at], vocabulary, rules,
                includesContexts, cancellation, forms ? &made[static_cast<std::size_t>(slot)] : nullptr);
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

quint32 mixed(quint64 value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return quint32(value);
}

// The keys a text sets in a sketch: each character, each pair of adjacent
// characters and each run of three and of four ASCII characters (the pairs
// of English letters stand in nearly every English text; their longer runs
// do not).
template <typename Use> void forEachSketchKey(QStringView text, Use use)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint64 c = text[i].unicode();
        use(mixed(c));
        if (i < 1)
            continue;
        const quint64 b = text[i - 1].unicode();
        use(mixed((quint64(1) << 48) | (b << 16) | c));
        if (i < 2)
            continue;
        const quint64 a = text[i - 2].unicode();
        if (a >= 0x80 || b >= 0x80 || c >= 0x80)
            continue;
        use(mixed((quint64(2) << 48) | (a << 32) | (b << 16) | c));
        if (i < 3 || text[i - 3].unicode() >= 0x80)
            continue;
        use(mixed((quint64(3) << 56) | (quint64(text[i - 3].unicode()) << 48) | (a << 32) | (b << 16) | c));
    }
}

} // namespace

Result<MuseumSnapshot> build(const QList<MuseumSource>& sources, const MuseumRules& rules, int skipped,
    bool includingCandidates, bool includesContexts, const CancellationToken& cancellation)
{
    return buildTopics(sources, rules, skipped, includingCandidates, includesContexts, true, cancellation);
}

QList<quint64> sketchOf(QStringView needleForm)
{
    // Two to four bits a character, at least one word: a Chinese text sets
    // about two keys a character, an English one far fewer distinct ones.
    const std::size_t bits = std::bit_ceil(std::max<std::size_t>(64, 2 * std::size_t(needleForm.size())));
    QList<quint64> sketch(qsizetype(bits / 64), 0);
    const auto set = [&](quint32 key) {
        const std::size_t bit = key & (bits - 1);
        sketch[qsizetype(bit / 64)] |= quint64(1) << (bit % 64);
    };
    forEachSketchKey(needleForm, set);
    return sketch;
}

bool mayContain(const QList<quint64>& sketch, QStringView needle)
{
    if (sketch.isEmpty())
        return false;
    const std::size_t bits = std::size_t(sketch.size()) * 64;
    bool all = true;
    forEachSketchKey(needle, [&](quint32 key) {
        const std::size_t bit = key & (bits - 1);
        all = all && ((sketch[qsizetype(bit / 64)] >> (bit % 64)) & 1);
    });
    return all;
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
    // Of them, the spellings the rules have now, and the ids of the
    // keywords whose spellings before are gone.
    QList<MultiNeedleMatcher::Needle> newNeedles;
    MuseumStringSet respelled;
    if (trusted) {
        for (const auto& [id, keyword] : *before) {
            const auto now = after->find(id);
            if (now == after->end() || !searchesAlike(*keyword, *now->second)) {
                respelled.insert(id);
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
            for (const QString& needle : std::as_const(words[i].matcher.needles)) {
                touchedNeedles.append({ needle, 0 });
                newNeedles.append({ needle, 0 });
            }
        }
    }
    const MultiNeedleMatcher touchedMatcher(touchedNeedles, 1);
    const MultiNeedleMatcher newMatcher(newNeedles, 1);
    const auto mayHoldNew = [&](const QList<quint64>& sketch) {
        return std::any_of(newNeedles.cbegin(), newNeedles.cend(),
            [&](const MultiNeedleMatcher::Needle& needle) { return mayContain(sketch, needle.text); });
    };
    // The records where a keyword spelled otherwise before had hits, found
    // or lost in the competition.
    std::set<QString> hadRespelled;
    for (const QString& id : respelled) {
        if (const auto topic = previousTopics.find(id); topic != previousTopics.end()) {
            for (const MuseumExcerpt& excerpt : topic->second->excerpts)
                hadRespelled.insert(excerpt.source.id);
        }
    }
    const auto mayHoldTouched = [&](const QList<quint64>& sketch) {
        return std::any_of(touchedNeedles.cbegin(), touchedNeedles.cend(),
            [&](const MultiNeedleMatcher::Needle& needle) { return mayContain(sketch, needle.text); });
    };
    const auto holdsTouched = [&](const QString& needleForm) {
        return touchedMatcher.groupCount() > 0 && touchedMatcher.present(needleForm)[0];
    };

    // Per record, the excerpts of the keywords whose hits stay as they were.
    std::map<QString, std::vector<std::pair<std::size_t, const MuseumExcerpt*>>> kept;
    if (trusted) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (touched[i])
                continue;
            for (const MuseumExcerpt& excerpt : previousTopics.at(words[i].keyword.id)->excerpts)
                kept[excerpt.source.id].emplace_back(i, &excerpt);
        }
    }
    std::map<QString, std::size_t> wordAt;
    for (std::size_t i = 0; i < words.size(); ++i)
        wordAt.emplace(words[i].keyword.id, i);

    // Each record is kept, searched again whole (new or changed ones, those
    // with viewpoints where a touched keyword occurs, those without a form)
    // or, without viewpoints, searched again only for the touched keywords:
    // the competition is settled again over their new hits and the others'
    // hits as the last build left them.
    // A record without a form is kept where no touched keyword occurs, its
    // form made by folding its text (`made`).
    enum class Way : char { keep, made, whole, touchedOnly };
    const qsizetype count = sources.size();
    std::vector<Way> ways(static_cast<std::size_t>(count), Way::whole);
    std::vector<std::optional<Result<SourceExcerpts>>> partial(static_cast<std::size_t>(count));
    std::vector<SearchForm> partialForms(static_cast<std::size_t>(count));
    if (trusted) {
        ParallelIndices::run(count, ParallelIndices::threadCount(count), [&] {
            return [&](qsizetype at) {
                const std::size_t slot = static_cast<std::size_t>(at);
                const MuseumSource& source = sources[at];
                const auto then = previousSources.find(source.id);
                if (then == previousSources.end() || !(*then->second == source))
                    return;
                const auto known = forms.constFind(source.id);
                if (known == forms.constEnd()) {
                    // Folded to learn whether a touched keyword occurs; the
                    // form made knows no lost hits.
                    SearchForm& made = partialForms[slot];
                    made.complete = false;
                    made.inert = isInert(source);
                    bool occurs = false;
                    if (!made.inert) {
                        const SearchedText searched(source.text);
                        made.sketch = sketchOf(searched.needleForm);
                        occurs = holdsTouched(searched.needleForm);
                        if (!source.readingInsights.isEmpty()) {
                            const SearchedText searchedInsights(insightText(source).text);
                            made.insightSketch = sketchOf(searchedInsights.needleForm);
                            occurs = occurs || holdsTouched(searchedInsights.needleForm);
                        }
                    }
                    ways[slot] = occurs ? Way::whole : Way::made;
                    return;
                }
                const SearchForm& form = *known;
                ways[slot] = Way::keep;
                if (form.inert || touchedNeedles.isEmpty())
                    return;
                const bool inText = mayHoldTouched(form.sketch);
                const bool inInsights = !form.insightSketch.isEmpty() && mayHoldTouched(form.insightSketch);
                if (!inText && !inInsights)
                    return;
                // A record with viewpoints, or whose lost hits are not known,
                // is searched whole where a touched keyword occurs.
                if (!source.readingInsights.isEmpty() || !form.complete) {
                    const bool occurs = (inText && holdsTouched(SearchedText(source.text).needleForm))
                        || (inInsights && holdsTouched(SearchedText(insightText(source).text).needleForm));
                    ways[slot] = occurs ? Way::whole : Way::keep;
                    return;
                }
                // Without viewpoints: the record's hits change where a
                // keyword spelled otherwise before had hits, or where a
                // touched keyword's spelling now occurs.
                const bool hadHits = hadRespelled.contains(source.id)
                    || std::any_of(form.lost.cbegin(), form.lost.cend(),
                        [&](const LostHits& lost) { return respelled.contains(lost.keywordID); });
                std::optional<SearchedText> searched;
                bool occursNow = false;
                if (mayHoldNew(form.sketch)) {
                    searched.emplace(source.text);
                    occursNow = newMatcher.present(searched->needleForm)[0];
                }
                if (!hadHits && !occursNow)
                    return;
                ways[slot] = Way::touchedOnly;
                if (cancellation.isCancelled()) {
                    partial[slot] = std::unexpected(Error::cancelled());
                    return;
                }
                // Every word's hits before the competition: the touched
                // ones searched, the others as the last build left them.
                WordHits raw(words.size());
                std::vector<const MuseumExcerpt*> before(words.size(), nullptr);
                if (const auto still = kept.find(source.id); still != kept.end()) {
                    for (const auto& [word, excerpt] : still->second) {
                        before[word] = excerpt;
                        raw[word] = excerpt->hitRanges.value_or(QList<TextRange>());
                    }
                }
                for (const LostHits& lost : form.lost) {
                    const auto word = wordAt.find(lost.keywordID);
                    if (word != wordAt.end() && !touched[word->second])
                        raw[word->second] = merged(raw[word->second], lost.ranges);
                }
                if (occursNow) {
                    const std::vector<bool> present = vocabulary.needles.present(searched->needleForm);
                    for (std::size_t i = 0; i < words.size(); ++i) {
                        if (touched[i] && present[i])
                            raw[i] = words[i].matcher.ranges(searched->haystack, searched->text);
                    }
                }
                const WordHits hits = competed(raw, words);
                SourceExcerpts found;
                for (std::size_t i = 0; i < words.size(); ++i) {
                    if (hits[i].isEmpty())
                        continue;
                    if (before[i] && before[i]->hitRanges == hits[i]) {
                        MuseumExcerpt excerpt = *before[i];
                        excerpt.excluded = rules.isExcluded(words[i].keyword.id, source.id);
                        found.emplace_back(i, std::move(excerpt));
                        continue;
                    }
                    // A keyword whose hits changed is looked at in the
                    // folded text, folded once.
                    if (!searched)
                        searched.emplace(source.text);
                    found.emplace_back(i, textExcerpt(source, words[i], hits[i], *searched, rules, true));
                }
                partial[slot] = std::move(found);
                partialForms[slot].sketch = form.sketch;
                partialForms[slot].lost = lostHits(raw, hits, words);
            };
        });
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
    }
    std::vector<qsizetype> positions;
    for (qsizetype at = 0; at < count; ++at) {
        if (ways[static_cast<std::size_t>(at)] == Way::whole)
            positions.push_back(at);
    }
    if (searchedAgain)
        *searchedAgain = qsizetype(std::count_if(ways.cbegin(), ways.cend(),
            [](Way way) { return way == Way::whole || way == Way::touchedOnly; }));

    std::vector<std::vector<Placed>> perWord(words.size());
    for (qsizetype at = 0; at < count; ++at) {
        const std::size_t slot = static_cast<std::size_t>(at);
        if (ways[slot] == Way::keep || ways[slot] == Way::made) {
            const auto still = kept.find(sources[at].id);
            if (still == kept.end())
                continue;
            for (const auto& [word, excerpt] : still->second) {
                Placed placed { at, *excerpt };
                placed.excerpt.excluded = rules.isExcluded(words[word].keyword.id, excerpt->source.id);
                perWord[word].push_back(std::move(placed));
            }
        } else if (ways[slot] == Way::touchedOnly) {
            if (!*partial[slot])
                return std::unexpected(partial[slot]->error());
            for (auto& [word, excerpt] : **partial[slot])
                perWord[word].push_back(Placed { at, std::move(excerpt) });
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
        const std::size_t slot = static_cast<std::size_t>(at);
        if (ways[slot] == Way::touchedOnly || ways[slot] == Way::made) {
            updated.insert(sources[at].id, std::move(partialForms[slot]));
        } else if (ways[slot] == Way::keep) {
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
