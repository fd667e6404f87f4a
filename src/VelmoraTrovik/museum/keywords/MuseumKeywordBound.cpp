// The bound of pending proposals and the absorption of entity compounds a
// longer name already covers, applied to the rules after discovery.

#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordIdentities.h"

#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/concurrency/ParallelIndices.h"
#include "VelmoraBase/text/CodePointOrder.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace velmora::MuseumKeywordDiscovery {

bool boundPendingProposals(MuseumRules& rules)
{
    const auto droppable = [&](const MuseumKeyword& keyword) {
        if (!keyword.isPending())
            return false;
        const auto excluded = rules.excludedRecords.find(keyword.id);
        return excluded == rules.excludedRecords.end() || excluded->second.empty();
    };
    // Half the bound is kept for Chinese terms and half for the others,
    // what one of them leaves unused going to the best of the rest: the
    // scores of the two are not alike (capitalised Latin names score far
    // above Chinese phrases), and one ranking over both would keep no
    // Chinese proposal in a library where English terms are many.
    const auto better = [](const MuseumKeyword* a, const MuseumKeyword* b) {
        const double left = a->discoveryScore.value_or(0);
        const double right = b->discoveryScore.value_or(0);
        if (left != right)
            return left > right;
        return CodePointOrder::compare(a->id, b->id) < 0;
    };
    std::array<std::vector<const MuseumKeyword*>, 2> pendingByScript;
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        if (droppable(keyword))
            pendingByScript[containsCJK(keyword.name) ? 1 : 0].push_back(&keyword);
    }
    if (qsizetype(pendingByScript[0].size() + pendingByScript[1].size()) <= kPendingCapacity)
        return false;
    QSet<QString> kept;
    std::vector<const MuseumKeyword*> rest;
    for (std::vector<const MuseumKeyword*>& pending : pendingByScript) {
        std::stable_sort(pending.begin(), pending.end(), better);
        const std::size_t share = std::min(pending.size(), std::size_t(kPendingCapacity / 2));
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (i < share)
                kept.insert(pending[i]->id);
            else
                rest.push_back(pending[i]);
        }
    }
    std::stable_sort(rest.begin(), rest.end(), better);
    for (const MuseumKeyword* keyword : rest) {
        if (kept.size() >= kPendingCapacity)
            break;
        kept.insert(keyword->id);
    }
    rules.keywords.removeIf(
        [&](const MuseumKeyword& keyword) { return droppable(keyword) && !kept.contains(keyword.id); });
    return true;
}

void absorbRedundantEntityCompounds(MuseumRules& rules)
{
    IdentityMemo identityOf;
    // Each keyword's identity is made on several threads, into its own
    // slot; the later of two keywords with one identity stays the base.
    const QList<MuseumKeyword>& keywords = rules.keywords;
    std::vector<std::optional<QString>> baseKeys(static_cast<std::size_t>(keywords.size()));
    ParallelIndices::run(keywords.size(), ParallelIndices::threadCount(keywords.size()), [&] {
        return [&](qsizetype i) {
            const MuseumKeyword& keyword = keywords[i];
            if ((keyword.enabled || keyword.isPending()) && !canonicalEntityBaseName(keyword.name))
                baseKeys[static_cast<std::size_t>(i)] = identity(keyword.name);
        };
    });
    QHash<QString, qsizetype> bases;
    for (qsizetype i = 0; i < keywords.size(); ++i) {
        if (baseKeys[static_cast<std::size_t>(i)])
            bases.insert(*baseKeys[static_cast<std::size_t>(i)], i);
    }

    QSet<QString> absorbed;
    for (qsizetype i = 0; i < rules.keywords.size(); ++i) {
        const MuseumKeyword& candidate = std::as_const(rules.keywords)[i];
        if (!candidate.automaticallySelected.value_or(false) && !candidate.isPending())
            continue;
        const auto base = canonicalEntityBaseName(candidate.name);
        if (!base)
            continue;
        // A copy: the target below is changed in place.
        const MuseumKeyword compound = candidate;
        const auto at = bases.constFind(identityOf(*base));
        if (at == bases.cend())
            continue;
        MuseumKeyword& target = rules.keywords[*at];
        if (target.id == compound.id || (compound.enabled && !target.enabled))
            continue;

        const QString foldedTarget = MuseumIndex::folded(target.name);
        MuseumStringSet aliases;
        QStringList members = target.aliases;
        members.append(compound.name);
        members.append(compound.aliases);
        for (const QString& member : std::as_const(members)) {
            if (MuseumIndex::folded(member) != foldedTarget)
                aliases.insert(member);
        }
        target.aliases = QStringList(aliases.cbegin(), aliases.cend());

        const auto excluded = rules.excludedRecords.find(compound.id);
        if (excluded != rules.excludedRecords.end()) {
            const MuseumStringSet moved = std::move(excluded->second);
            rules.excludedRecords.erase(excluded);
            if (!moved.empty())
                rules.excludedRecords[target.id].insert(moved.cbegin(), moved.cend());
        }
        absorbed.insert(compound.id);
    }
    rules.keywords.removeIf([&](const MuseumKeyword& keyword) { return absorbed.contains(keyword.id); });
}

} // namespace velmora::MuseumKeywordDiscovery
