#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordIdentities.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/text/CodePointOrder.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <compare>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::MuseumKeywordDiscovery {

namespace {

struct Aggregate {
    Evidence evidence;
    int records = 0;
    int titles = 0;
    // The distinct projects (folded folder names) the term stands in, by
    // their number in the pass: a term stands in few, and a set of names
    // would cost the gathering thread an allocation for each new term.
    QVarLengthArray<int, 4> projects;
};

// Hands what a pass leaves behind to a thread of the pool to be freed: a
// large library's terms take a tenth of a second and more to free, which the
// caller need not wait for. Nothing else holds them.
template <typename T> void freedElsewhere(T&& doomed)
{
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(doomed));
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

QString joinedNonEmpty(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(u'\n');
}

// The text discovery reads of a record: with viewpoints, the title, the
// overview and the viewpoints its text bears out; for a record that was
// never organised, only its title; else the whole text.
QString documentOf(const MuseumSource& source, bool generated)
{
    const QString title = generated ? QString() : source.title;
    if (!source.readingInsights.isEmpty()) {
        MuseumQuoteVerifier verifier(source.text);
        QStringList grounded;
        for (const MuseumReadingInsight& insight : source.readingInsights) {
            const bool found = insight.quotes.isEmpty()
                || std::any_of(insight.quotes.cbegin(), insight.quotes.cend(),
                    [&](const QString& quote) { return !quote.isEmpty() && verifier.firstRange(quote); });
            if (found)
                grounded.append(insight.text());
        }
        return joinedNonEmpty({ title, source.overview.value_or(QString()), grounded.join(u'\n') });
    }
    if (source.isUnorganizedRawTranscript || source.hasCompletedEmptyExtraction)
        return title;
    return source.text;
}

QStringList sortedByCodePoint(QStringList list)
{
    std::stable_sort(list.begin(), list.end(), CodePointOrder());
    return list;
}

// The figures of one identity's proposal, without its spellings: what the
// selection and the bound read of every identity the records yield.
struct Scored {
    double score = 0;
    QString name;
    Kind kind = Kind::noun;
    int records = 0;
    int titles = 0;
    int projects = 1;
    // What the automatic selection asks of the name, told here, on the
    // scoring threads: whether it is a broad word, and whether it is a
    // plain word (one Latin word, no name), with its folded form.
    bool broad = false;
    bool plainWord = false;
    QString foldedName;
};

// Tells what the automatic selection asks of a proposal's name.
void tellSelectionFacts(Scored& scored)
{
    scored.broad = isBroadAbstract(scored.name);
    scored.plainWord = !scored.name.contains(u' ') && !containsCJK(scored.name) && scored.kind != Kind::name;
    if (scored.plainWord)
        scored.foldedName = MuseumIndex::folded(scored.name);
}

std::optional<Scored> scoreOf(
    const QString& key, const Aggregate& aggregate, int sourceCount, const MuseumStringSet& hotwords)
{
    const int r = aggregate.records;
    const int t = aggregate.titles;
    const int p = static_cast<int>(aggregate.projects.size());
    const bool hot = hotwords.contains(key);
    const Evidence& evidence = aggregate.evidence;
    if (evidence.phrase && !evidence.named && r == 1 && t == 0 && !hot)
        return std::nullopt;

    const double titleWeight = std::log(1.0 + t);
    double s = 4.0 * titleWeight
        + (std::log(1.0 + r) + 2.0) * std::log(static_cast<double>(std::max(sourceCount, 1)) / r + 1.0)
            * (1.0 + 0.35 * titleWeight);
    if (evidence.phrase)
        s *= 1.12;
    if (evidence.named)
        s *= 1.2;
    if (isConceptVerb(evidence.name))
        s *= 1.15;
    if (p >= 2)
        s *= 1.25 + 0.1 * (std::min(p, 4) - 1);
    if (hot)
        s *= 1.35;
    if (r == 1 && t == 0 && !hot)
        s *= 0.25;

    Scored scored;
    scored.score = s;
    scored.name = preferredName(evidence.variants);
    scored.records = r;
    scored.titles = t;
    scored.projects = std::max(p, 1);
    if (isConceptVerb(scored.name))
        scored.kind = Kind::conceptWord;
    else if (evidence.named)
        scored.kind = Kind::name;
    else if (evidence.phrase)
        scored.kind = Kind::phrase;
    else
        scored.kind = Kind::noun;
    // Only what the selection may pick is asked about: a term of several
    // records, a title or several folders.
    if (scored.records > 1 || scored.titles > 0 || scored.projects > 1)
        tellSelectionFacts(scored);
    return scored;
}

// The proposal without its aliases.
Recommendation bareRecommendation(const QString& key, const Scored& scored)
{
    Recommendation recommendation;
    recommendation.keyword.id = key;
    recommendation.keyword.name = scored.name;
    recommendation.keyword.enabled = false;
    recommendation.keyword.pendingReview = true;
    recommendation.keyword.discoveryScore = scored.score;
    recommendation.records = scored.records;
    recommendation.titleRecords = scored.titles;
    recommendation.projectCount = scored.projects;
    recommendation.score = scored.score;
    recommendation.kind = scored.kind;
    return recommendation;
}

Recommendation recommendationOf(const QString& key, const Aggregate& aggregate, const Scored& scored)
{
    Recommendation recommendation = bareRecommendation(key, scored);
    QStringList spellings { scored.name };
    spellings.append(sortedByCodePoint(aggregate.evidence.variants.spellings()));
    const QString foldedName = MuseumIndex::folded(scored.name);
    MuseumStringSet aliases;
    for (const QString& variant : MuseumConceptMatcher::orthographicVariants(spellings)) {
        if (MuseumIndex::folded(variant) != foldedName)
            aliases.insert(variant);
    }
    recommendation.keyword.aliases = QStringList(aliases.cbegin(), aliases.cend());
    return recommendation;
}

// Sorts distinct texts in code-point order on several threads: each sorts a
// share, and the shares are merged pairwise, the pairs of a round side by
// side. The texts being distinct, the order is the one one sort gives.
void sortedInShares(QStringList& texts)
{
    constexpr qsizetype kShareLeast = 8192;
    const qsizetype count = texts.size();
    const int shares = ParallelIndices::threadCount(count / kShareLeast);
    // Detached here, once, before the threads take their shares.
    QString* const first = texts.data();
    if (shares < 2) {
        std::sort(first, first + count, CodePointOrder());
        return;
    }
    std::vector<qsizetype> bounds(std::size_t(shares) + 1);
    for (int share = 0; share <= shares; ++share)
        bounds[std::size_t(share)] = count * share / shares;
    ParallelIndices::run(shares, shares, [&] {
        return [&](qsizetype share) {
            std::sort(
                first + bounds[std::size_t(share)], first + bounds[std::size_t(share) + 1], CodePointOrder());
        };
    });
    for (int width = 1; width < shares; width *= 2) {
        std::vector<std::array<qsizetype, 3>> pairs;
        for (int share = 0; share + width < shares; share += 2 * width)
            pairs.push_back({ bounds[std::size_t(share)], bounds[std::size_t(share + width)],
                bounds[std::size_t(std::min(share + 2 * width, shares))] });
        const qsizetype pairCount = qsizetype(pairs.size());
        ParallelIndices::run(pairCount, int(pairCount), [&] {
            return [&](qsizetype pair) {
                const std::array<qsizetype, 3>& at = pairs[std::size_t(pair)];
                std::inplace_merge(first + at[0], first + at[1], first + at[2], CodePointOrder());
            };
        });
    }
}

// Every identity the records yield with its aggregate, the identities in
// code-point order, each scored into its own slot, and the slots best
// first, equal scores by id.
struct Gathered {
    QHash<QString, Aggregate> aggregates;
    QStringList keys;
    std::vector<std::optional<Scored>> scores;
    std::vector<std::size_t> order;

    const Aggregate& aggregate(std::size_t at) const
    {
        return *aggregates.constFind(keys[static_cast<qsizetype>(at)]);
    }
};

Result<Gathered> gathered(const QList<MuseumSource>& sources, bool includesVerbs,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation)
{
    // The words of the sources are read on several threads, each with a
    // tagger of its own, and gathered below in source order. Each record's
    // evidence is merged by identity where it is read; only the gathering
    // across records is left to one thread.
    struct Read {
        bool cancelled = false;
        bool empty = false;
        MuseumStringSet titleKeys;
        QList<Evidence> merged;
        QStringList mergedKeys;
    };
    struct Reader {
        TermMemo terms;
    };
    const auto readOne = [&](const MuseumSource& source, WordTagger& tagging, Reader& reader, Read& read) {
        if (cancellation.isCancelled()) {
            read.cancelled = true;
            return;
        }
        const bool generated
            = isGeneratedTitle(source.title, source.text, source.usesDefaultTitle, source.folder);
        QList<Evidence> titleEvidence;
        QStringList titleIdentities;
        if (!generated)
            titleEvidence = extract(source.title, includesVerbs, tagging, reader.terms, &titleIdentities);
        for (const QString& key : std::as_const(titleIdentities))
            read.titleKeys.insert(key);
        const QString document = documentOf(source, generated);
        read.empty = document.isEmpty() && titleEvidence.isEmpty();
        if (read.empty)
            return;
        if (!document.isEmpty())
            read.merged = extract(document, includesVerbs, tagging, reader.terms, &read.mergedKeys);
        // The document's items are one to an identity already; only the
        // title's are merged into them, or follow them where new.
        if (titleEvidence.isEmpty())
            return;
        // A title has few items: each of the document's is looked for
        // among them in turn.
        std::vector<bool> merged(std::size_t(titleEvidence.size()), false);
        for (qsizetype i = 0; i < read.merged.size(); ++i) {
            const auto at = std::find(titleIdentities.cbegin(), titleIdentities.cend(), read.mergedKeys[i]);
            if (at == titleIdentities.cend())
                continue;
            const qsizetype from = at - titleIdentities.cbegin();
            const Evidence& item = titleEvidence[from];
            Evidence& into = read.merged[i];
            for (const Spellings::Entry& spelling : item.variants)
                into.variants[spelling.spelling] += spelling.count;
            into.count += item.count;
            into.phrase = into.phrase || item.phrase;
            into.named = into.named || item.named;
            merged[std::size_t(from)] = true;
        }
        for (qsizetype i = 0; i < titleEvidence.size(); ++i) {
            if (merged[std::size_t(i)])
                continue;
            read.merged.append(titleEvidence[i]);
            read.mergedKeys.append(titleIdentities[i]);
        }
    };
    // Readers of their own, each with a tagger and a memo of its own: as
    // many as the process has processors for beside the one gathering, up to
    // kMostReaders. Reading allocates all the time, and the application
    // gives the allocator two arenas (AllocatorArenas): past four readers
    // they wait on it more than they read, and on a busy machine they take
    // the gathering thread's time.
    constexpr int kMostReaders = 4;
    const int hardware = ParallelIndices::processorCount();
    std::vector<std::unique_ptr<WordTagger>> readers;
    if (hardware > 1 && sources.size() > 1) {
        if (auto first = tagger.independentCopy()) {
            readers.push_back(std::move(first));
            while (static_cast<int>(readers.size())
                < ParallelIndices::threadCount(sources.size(), std::min(kMostReaders, hardware - 1)))
                readers.push_back(tagger.independentCopy());
        }
    }
    std::vector<Reader> memos(std::max<std::size_t>(readers.size(), 1));

    // Hashed while gathering, scored below in the order of the identities,
    // so that nothing depends on hash order.
    Gathered result;
    QHash<QString, Aggregate>& aggregates = result.aggregates;
    QHash<QString, int> projectNumbers;
    // Gathers one record's read; false when the pass was cancelled.
    const auto gatherOne = [&](const MuseumSource& source, const Read& read) {
        if (read.cancelled)
            return false;
        if (read.empty)
            return true;
        const MuseumStringSet& titleKeys = read.titleKeys;
        const QList<Evidence>& merged = read.merged;
        const QStringList& mergedKeys = read.mergedKeys;
        const QString project = MuseumIndex::folded(source.folder);
        int projectNumber = -1;
        if (!project.isEmpty()) {
            auto known = projectNumbers.constFind(project);
            if (known == projectNumbers.cend())
                known = projectNumbers.insert(project, int(projectNumbers.size()));
            projectNumber = *known;
        }
        for (qsizetype i = 0; i < merged.size(); ++i) {
            const Evidence& item = merged[i];
            auto entry = aggregates.find(mergedKeys[i]);
            // A term first seen takes the record's spellings as they are:
            // most terms stand in one record only, written one way, which
            // is copied in place.
            const bool first = entry == aggregates.end();
            if (first)
                entry = aggregates.insert(mergedKeys[i],
                    Aggregate { Evidence { item.name, item.variants, 0, false, false }, 0, 0, {} });
            Aggregate& aggregate = *entry;
            ++aggregate.records;
            if (titleKeys.contains(mergedKeys[i]))
                ++aggregate.titles;
            if (projectNumber >= 0
                && std::find(aggregate.projects.cbegin(), aggregate.projects.cend(), projectNumber)
                    == aggregate.projects.cend())
                aggregate.projects.append(projectNumber);
            aggregate.evidence.phrase = aggregate.evidence.phrase || item.phrase;
            aggregate.evidence.named = aggregate.evidence.named || item.named;
            if (first)
                continue;
            for (const Spellings::Entry& spelling : item.variants)
                aggregate.evidence.variants[spelling.spelling] += spelling.count;
        }
        return true;
    };

    if (readers.empty()) {
        for (const MuseumSource& source : sources) {
            Read read;
            readOne(source, tagger, memos.front(), read);
            if (!gatherOne(source, read))
                return std::unexpected(Error::cancelled());
        }
    } else {
        // The readers take the records in order, each the next one not
        // taken, at most kWindow ahead of the one this thread gathers; this
        // thread gathers them in source order, so that the result does not
        // depend on which reader read what or when. A long record holds
        // every term and phrase it has: the window bounds the reads held at
        // once.
        constexpr qsizetype kWindow = 64;
        const qsizetype count = sources.size();
        std::vector<std::optional<Read>> window(static_cast<std::size_t>(kWindow));
        std::mutex lock;
        std::condition_variable readable;
        std::condition_variable writable;
        // Guarded by `lock`.
        qsizetype nextRead = 0;
        qsizetype taken = 0;
        bool stopped = false;
        const auto readAll = [&](std::size_t slot) {
            for (;;) {
                qsizetype at = 0;
                {
                    std::unique_lock held(lock);
                    writable.wait(
                        held, [&] { return stopped || nextRead >= count || nextRead < taken + kWindow; });
                    if (stopped || nextRead >= count)
                        return;
                    at = nextRead++;
                }
                Read read;
                readOne(sources[at], *readers[slot], memos[slot], read);
                {
                    const std::lock_guard held(lock);
                    window[static_cast<std::size_t>(at % kWindow)] = std::move(read);
                }
                readable.notify_one();
            }
        };
        std::vector<std::thread> threads;
        threads.reserve(readers.size());
        for (std::size_t slot = 0; slot < readers.size(); ++slot)
            threads.emplace_back(readAll, slot);
        bool cancelled = false;
        for (qsizetype at = 0; at < count && !cancelled; ++at) {
            std::optional<Read> read;
            {
                std::unique_lock held(lock);
                std::optional<Read>& place = window[static_cast<std::size_t>(at % kWindow)];
                readable.wait(held, [&] { return place.has_value(); });
                read = std::move(place);
                place.reset();
                taken = at + 1;
            }
            writable.notify_all();
            cancelled = !gatherOne(sources[at], *read);
        }
        {
            const std::lock_guard held(lock);
            stopped = true;
        }
        writable.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        if (cancelled)
            return std::unexpected(Error::cancelled());
    }

    const int sourceCount = static_cast<int>(sources.size());
    result.keys = aggregates.keys();
    sortedInShares(result.keys);
    // Scored on several threads, each key into its own slot.
    const QStringList& keys = result.keys;
    std::vector<std::optional<Scored>>& scores = result.scores;
    scores.resize(static_cast<std::size_t>(keys.size()));
    ParallelIndices::run(keys.size(), ParallelIndices::threadCount(keys.size()), [&] {
        return [&](qsizetype at) {
            const QString& key = keys[at];
            scores[static_cast<std::size_t>(at)]
                = scoreOf(key, *std::as_const(aggregates).constFind(key), sourceCount, hotwords);
        };
    });
    // The slots are in the order of the ids, so positions are sorted
    // rather than the proposals themselves.
    std::vector<std::size_t>& order = result.order;
    order.reserve(scores.size());
    for (std::size_t at = 0; at < scores.size(); ++at) {
        if (scores[at])
            order.push_back(at);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (scores[a]->score != scores[b]->score)
            return scores[a]->score > scores[b]->score;
        return a < b;
    });
    // The readers' taggers and memos hold every word they met.
    freedElsewhere(std::move(readers));
    freedElsewhere(std::move(memos));
    return result;
}

} // namespace

Result<QList<Recommendation>> recommendations(const QList<MuseumSource>& sources, bool includesVerbs,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation)
{
    auto pass = gathered(sources, includesVerbs, hotwords, tagger, cancellation);
    if (!pass)
        return std::unexpected(pass.error());
    const Gathered& found = *pass;
    std::vector<Recommendation> made(found.order.size());
    ParallelIndices::run(qsizetype(made.size()), ParallelIndices::threadCount(qsizetype(made.size())), [&] {
        return [&](qsizetype i) {
            const std::size_t at = found.order[static_cast<std::size_t>(i)];
            made[static_cast<std::size_t>(i)]
                = recommendationOf(found.keys[qsizetype(at)], found.aggregate(at), *found.scores[at]);
        };
    });
    QList<Recommendation> result;
    result.reserve(qsizetype(made.size()));
    for (Recommendation& recommendation : made)
        result.append(std::move(recommendation));
    return result;
}

namespace {

// What the automatic selection reads of a proposal.
struct Proposal {
    const QString* id = nullptr;
    const Scored* scored = nullptr;
};

MuseumStringSet selectionOf(const std::vector<Proposal>& proposals, int budget)
{
    if (budget < 1)
        return {};
    IdentityMemo identityOf;
    QList<const Proposal*> eligible;
    QSet<QString> eligibleIDs;
    eligible.reserve(qsizetype(proposals.size()));
    eligibleIDs.reserve(qsizetype(proposals.size()));
    for (const Proposal& proposal : proposals) {
        const Scored& scored = *proposal.scored;
        if (scored.broad)
            continue;
        if (scored.records > 1 || scored.titles > 0 || scored.projects > 1) {
            eligible.append(&proposal);
            eligibleIDs.insert(*proposal.id);
        }
    }

    // How many records the words of multi-word proposals reach at most.
    QHash<QString, int> wordSpread;
    for (const Proposal* proposal : std::as_const(eligible)) {
        // Most proposals are one word: only an id with a space is split.
        if (!proposal->id->contains(u' '))
            continue;
        const QStringList words = proposal->id->split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        for (const QString& word : words) {
            int& spread = wordSpread[word];
            spread = std::max(spread, proposal->scored->records);
        }
    }

    QList<const Proposal*> candidates;
    for (const Proposal* proposal : std::as_const(eligible)) {
        const Scored& scored = *proposal->scored;
        const auto base = canonicalEntityBaseName(scored.name);
        if (base && eligibleIDs.contains(identityOf(*base)))
            continue;
        if (scored.plainWord && wordSpread.value(scored.foldedName) >= std::ceil(0.8 * scored.records))
            continue;
        candidates.append(proposal);
    }

    MuseumStringSet selection;
    std::map<Kind, int> perKind;
    const auto add = [&](const Proposal* proposal) {
        if (selection.insert(*proposal->id).second)
            ++perKind[proposal->scored->kind];
    };
    const auto size = [&] { return static_cast<int>(selection.size()); };

    for (const Proposal* candidate : std::as_const(candidates)) {
        if (candidate->scored->projects >= 2 && size() < budget / 2)
            add(candidate);
    }
    const int quota = budget < 5 ? 1 : budget / 4;
    for (Kind kind : kAllKinds) {
        for (const Proposal* candidate : std::as_const(candidates)) {
            if (candidate->scored->kind != kind || size() >= budget)
                continue;
            if (perKind[kind] >= quota)
                break;
            add(candidate);
        }
    }
    for (const Proposal* candidate : std::as_const(candidates)) {
        if (size() < budget)
            add(candidate);
    }
    return selection;
}

} // namespace

MuseumStringSet automaticSelection(const QList<Recommendation>& recommendations, int budget)
{
    std::vector<Scored> figures;
    figures.reserve(std::size_t(recommendations.size()));
    for (const Recommendation& recommendation : recommendations) {
        Scored scored;
        scored.name = recommendation.keyword.name;
        scored.kind = recommendation.kind;
        scored.records = recommendation.records;
        scored.titles = recommendation.titleRecords;
        scored.projects = recommendation.projectCount;
        tellSelectionFacts(scored);
        figures.push_back(std::move(scored));
    }
    std::vector<Proposal> proposals;
    proposals.reserve(figures.size());
    for (std::size_t i = 0; i < figures.size(); ++i)
        proposals.push_back(Proposal { &recommendations[qsizetype(i)].keyword.id, &figures[i] });
    return selectionOf(proposals, budget);
}

Result<void> discover(const QList<MuseumSource>& sources, MuseumRules& rules, const MuseumStringSet& hotwords,
    bool allowInitialFillAlongsideMaintained, WordTagger& tagger, const CancellationToken& cancellation)
{
    if (!rules.discoversKeywords)
        return {};
    const int maintained = static_cast<int>(std::count_if(rules.keywords.cbegin(), rules.keywords.cend(),
        [](const MuseumKeyword& keyword) { return keyword.isMaintained(); }));
    const bool wasEmpty = rules.keywords.isEmpty();

    // Hashed: every proposal of the pass is looked up in it.
    QSet<QString> known;
    if (rules.deletedKeywordTerms)
        known = QSet<QString>(rules.deletedKeywordTerms->cbegin(), rules.deletedKeywordTerms->cend());
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        known.insert(identity(keyword.name));
        for (const QString& alias : keyword.aliases)
            known.insert(identity(alias));
    }

    auto pass = gathered(sources, rules.includesVerbs, hotwords, tagger, cancellation);
    if (!pass)
        return std::unexpected(pass.error());
    const Gathered& found = *pass;
    const auto keyAt = [&](std::size_t at) -> const QString& { return found.keys[qsizetype(at)]; };

    // The selection never picks a proposal of one record, no title and one
    // folder: it is handed the others only, by their figures.
    const int budget = std::max(kSelectionCapacity - maintained, 0);
    MuseumStringSet selection;
    if (budget > 0) {
        std::vector<Proposal> eligible;
        for (std::size_t at : found.order) {
            const Scored& scored = *found.scores[at];
            if (scored.records > 1 || scored.titles > 0 || scored.projects > 1)
                eligible.push_back(Proposal { &keyAt(at), &scored });
        }
        selection = selectionOf(eligible, budget);
    }
    const bool mayEnable = wasEmpty || allowInitialFillAlongsideMaintained;

    // The new keywords, best first, as the vocabulary would hold them after
    // the present ones: only their figures, so that what the bound drops is
    // never made into a keyword.
    struct Fresh {
        std::size_t at = 0;
        bool chosen = false;
    };
    std::vector<Fresh> fresh;
    for (std::size_t at : found.order) {
        const QString& id = keyAt(at);
        // The identities of the pass are distinct: only the present
        // vocabulary and the deleted terms need be looked for.
        if (known.contains(id))
            continue;
        fresh.push_back(Fresh { at, mayEnable && selection.contains(id) });
    }
    // Read on several threads below: only through a const view, since a
    // non-const look-up of a list shared with the caller's copy detaches it.
    const QList<MuseumKeyword>& presentKeywords = rules.keywords;
    const qsizetype present = presentKeywords.size();
    const qsizetype total = present + qsizetype(fresh.size());
    const auto nameAt = [&](qsizetype i) -> const QString& {
        return i < present ? presentKeywords[i].name : found.scores[fresh[std::size_t(i - present)].at]->name;
    };
    const auto idAt = [&](qsizetype i) -> const QString& {
        return i < present ? presentKeywords[i].id : keyAt(fresh[std::size_t(i - present)].at);
    };
    const auto enabledAt = [&](qsizetype i) {
        return i < present ? presentKeywords[i].enabled : fresh[std::size_t(i - present)].chosen;
    };
    const auto pendingAt = [&](qsizetype i) {
        return i < present ? presentKeywords[i].isPending() : !fresh[std::size_t(i - present)].chosen;
    };
    const auto automaticAt = [&](qsizetype i) {
        return i < present ? presentKeywords[i].automaticallySelected.value_or(false)
                           : fresh[std::size_t(i - present)].chosen;
    };

    // Which compounds absorbRedundantEntityCompounds folds into which base
    // over the whole list, worked out on the figures alone.
    std::vector<std::optional<QString>> compoundBases(static_cast<std::size_t>(total));
    ParallelIndices::run(total, ParallelIndices::threadCount(total), [&] {
        return [&](qsizetype i) {
            if (enabledAt(i) || pendingAt(i) || automaticAt(i))
                compoundBases[std::size_t(i)] = canonicalEntityBaseName(nameAt(i));
        };
    });
    QSet<QString> wantedBases;
    {
        IdentityMemo identityOf;
        for (qsizetype i = 0; i < total; ++i) {
            auto& base = compoundBases[std::size_t(i)];
            if (base && (automaticAt(i) || pendingAt(i))) {
                base = identityOf(*base);
                wantedBases.insert(*base);
            } else {
                base.reset();
            }
        }
    }
    std::vector<std::optional<QString>> baseKeys(static_cast<std::size_t>(total));
    if (!wantedBases.isEmpty()) {
        ParallelIndices::run(total, ParallelIndices::threadCount(total), [&] {
            return [&](qsizetype i) {
                if ((enabledAt(i) || pendingAt(i)) && !canonicalEntityBaseName(nameAt(i))) {
                    QString key = identity(nameAt(i));
                    if (wantedBases.contains(key))
                        baseKeys[std::size_t(i)] = std::move(key);
                }
            };
        });
    }
    QHash<QString, qsizetype> bases;
    for (qsizetype i = 0; i < total; ++i) {
        if (baseKeys[std::size_t(i)])
            bases.insert(*baseKeys[std::size_t(i)], i);
    }
    std::vector<qsizetype> absorbedInto(static_cast<std::size_t>(total), -1);
    for (qsizetype i = 0; i < total; ++i) {
        const auto& base = compoundBases[std::size_t(i)];
        if (!base)
            continue;
        const auto target = bases.constFind(*base);
        if (target == bases.cend() || idAt(*target) == idAt(i) || (enabledAt(i) && !enabledAt(*target)))
            continue;
        absorbedInto[std::size_t(i)] = *target;
    }

    // A base that takes over a compound's excluded records is the user's.
    const auto excludes = [&](qsizetype i) {
        const auto excluded = rules.excludedRecords.find(idAt(i));
        return excluded != rules.excludedRecords.end() && !excluded->second.empty();
    };
    std::vector<bool> takesExclusions(static_cast<std::size_t>(total), false);
    for (qsizetype i = 0; i < total; ++i) {
        if (absorbedInto[std::size_t(i)] >= 0 && excludes(i))
            takesExclusions[std::size_t(absorbedInto[std::size_t(i)])] = true;
    }

    // The bound over what the absorption leaves, kept while the proposals
    // are read: per script only the best kPendingCapacity can be kept.
    const auto droppable
        = [&](qsizetype i) { return pendingAt(i) && !excludes(i) && !takesExclusions[std::size_t(i)]; };
    const auto scoreAt = [&](qsizetype i) {
        return i < present ? presentKeywords[i].discoveryScore.value_or(0)
                           : found.scores[fresh[std::size_t(i - present)].at]->score;
    };
    const auto better = [&](qsizetype a, qsizetype b) {
        const double left = scoreAt(a);
        const double right = scoreAt(b);
        if (left != right)
            return left > right;
        const std::strong_ordering byID = CodePointOrder::compare(idAt(a), idAt(b));
        return byID != 0 ? byID < 0 : a < b;
    };
    // Each name's script is told on several threads first, into its slot.
    std::vector<char> chinese(static_cast<std::size_t>(total), 0);
    ParallelIndices::run(total, ParallelIndices::threadCount(total),
        [&] { return [&](qsizetype i) { chinese[std::size_t(i)] = containsCJK(nameAt(i)) ? 1 : 0; }; });
    std::array<std::vector<qsizetype>, 2> bestByScript;
    qsizetype droppableCount = 0;
    for (qsizetype i = 0; i < total; ++i) {
        if (absorbedInto[std::size_t(i)] >= 0 || !droppable(i))
            continue;
        ++droppableCount;
        std::vector<qsizetype>& heap = bestByScript[chinese[std::size_t(i)]];
        heap.push_back(i);
        std::push_heap(heap.begin(), heap.end(), better);
        if (qsizetype(heap.size()) > kPendingCapacity) {
            std::pop_heap(heap.begin(), heap.end(), better);
            heap.pop_back();
        }
    }
    std::vector<bool> kept(static_cast<std::size_t>(total), true);
    if (droppableCount > kPendingCapacity) {
        for (qsizetype i = 0; i < total; ++i)
            kept[std::size_t(i)] = absorbedInto[std::size_t(i)] >= 0 || !droppable(i);
        std::vector<qsizetype> rest;
        qsizetype keptCount = 0;
        for (std::vector<qsizetype>& best : bestByScript) {
            std::sort_heap(best.begin(), best.end(), better);
            const std::size_t share = std::min(best.size(), std::size_t(kPendingCapacity / 2));
            for (std::size_t n = 0; n < best.size(); ++n) {
                if (n < share) {
                    kept[std::size_t(best[n])] = true;
                    ++keptCount;
                } else {
                    rest.push_back(best[n]);
                }
            }
        }
        std::sort(rest.begin(), rest.end(), better);
        for (qsizetype i : rest) {
            if (keptCount >= kPendingCapacity)
                break;
            kept[std::size_t(i)] = true;
            ++keptCount;
        }
    }
    // A compound goes with the base it is folded into.
    for (qsizetype i = 0; i < total; ++i) {
        if (absorbedInto[std::size_t(i)] >= 0)
            kept[std::size_t(i)] = kept[std::size_t(absorbedInto[std::size_t(i)])];
    }

    // A compound folded into a new keyword the bound drops goes with it,
    // its (empty) exclusions too.
    QSet<QString> gone;
    for (qsizetype i = 0; i < total; ++i) {
        if (absorbedInto[std::size_t(i)] < 0 || kept[std::size_t(i)])
            continue;
        rules.excludedRecords.erase(idAt(i));
        if (i < present)
            gone.insert(idAt(i));
    }
    if (!gone.isEmpty())
        rules.keywords.removeIf([&](const MuseumKeyword& keyword) { return gone.contains(keyword.id); });

    // Only the new keywords that stay are made, with their aliases.
    std::vector<std::size_t> made;
    for (std::size_t n = 0; n < fresh.size(); ++n) {
        if (kept[std::size_t(present + qsizetype(n))])
            made.push_back(n);
    }
    std::vector<MuseumKeyword> keywords(made.size());
    ParallelIndices::run(qsizetype(made.size()), ParallelIndices::threadCount(qsizetype(made.size())), [&] {
        return [&](qsizetype slot) {
            const Fresh& entry = fresh[made[std::size_t(slot)]];
            MuseumKeyword keyword
                = recommendationOf(keyAt(entry.at), found.aggregate(entry.at), *found.scores[entry.at])
                      .keyword;
            keyword.enabled = entry.chosen;
            keyword.pendingReview = !entry.chosen;
            keyword.automaticallySelected = entry.chosen;
            keywords[std::size_t(slot)] = std::move(keyword);
        };
    });
    for (MuseumKeyword& keyword : keywords)
        rules.keywords.append(std::move(keyword));
    absorbRedundantEntityCompounds(rules);
    boundPendingProposals(rules);
    rules.extractionRevision = kExtractionRevision;
    freedElsewhere(*std::move(pass));
    return {};
}

} // namespace velmora::MuseumKeywordDiscovery
