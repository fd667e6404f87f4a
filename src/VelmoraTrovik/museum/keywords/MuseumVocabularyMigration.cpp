/*
 * Rebuilds a stored museum vocabulary with the present keyword discovery while carrying over what
 * is tied to the old keywords. The public function at the end picks one of two paths by the
 * extraction revision in the rules. Without a revision, the vocabulary must first equal what the
 * old discovery would make of the same sources, and is then replaced. With a revision up to 4,
 * maintained keywords stay in the rules while discovery runs around them. Both paths can put
 * keywords with record exclusions back under their old ids, because rules.excludedRecords is
 * looked up by keyword id.
 */
#include "VelmoraTrovik/museum/keywords/MuseumVocabularyMigration.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include "VelmoraBase/text/CodePointOrder.h"

#include <QHash>

#include <algorithm>
#include <map>

namespace velmora::MuseumVocabularyMigration {

namespace {

using MuseumKeywordDiscovery::identity;

// The old discovery kept at most this many keywords switched on.
constexpr qsizetype kLegacyTopCount = 48;

// An id listed with an empty set of records counts as having no exclusions, so its keyword is not
// carried over on that account.
bool hasExclusions(const MuseumRules& rules, const QString& id)
{
    const auto found = rules.excludedRecords.find(id);
    return found != rules.excludedRecords.end() && !found->second.empty();
}

// Going through a set drops aliases that both lists hold; the result has the set's order, not that
// of `a` followed by `b`.
QStringList unitedAliases(const QStringList& a, const QStringList& b)
{
    MuseumStringSet united(a.cbegin(), a.cend());
    united.insert(b.cbegin(), b.cend());
    return QStringList(united.cbegin(), united.cend());
}

// `kept` takes over the fresh keyword `match` of its name.
void takeOver(MuseumKeyword& kept, const MuseumKeyword& match)
{
    // The id is not copied: the exclusions are found by it, and under the fresh id they would no
    // longer apply.
    kept.name = match.name;
    kept.aliases = unitedAliases(kept.aliases, match.aliases);
    kept.enabled = match.enabled;
    kept.discoveryScore = match.discoveryScore;
    kept.pendingReview = false;
}

// The result points into `keywords` and is valid until that list changes, so callers must be done
// with it, or hold a copy, before they remove entries. Null when no name has this identity.
const MuseumKeyword* firstWithIdentity(const QList<MuseumKeyword>& keywords, const QString& key)
{
    for (const MuseumKeyword& keyword : keywords) {
        if (identity(keyword.name) == key)
            return &keyword;
    }
    return nullptr;
}

// The first generation's vocabulary is the ids of its keywords: each id was
// the folded name, and only the suggestions carried the pending mark.
bool isUntouchedBootstrap(const MuseumRules& rules)
{
    return std::all_of(rules.keywords.cbegin(), rules.keywords.cend(), [](const MuseumKeyword& keyword) {
        // A disabled keyword must still be pending and an enabled one must not be. One keyword
        // that breaks this makes the whole vocabulary count as touched; an empty list passes.
        const bool stateAsMade = keyword.enabled ? !keyword.isPending() : keyword.isPending();
        return keyword.aliases.isEmpty() && keyword.id == MuseumIndex::folded(keyword.name) && stateAsMade;
    });
}

// Repeats the old ranking: counts the folded candidates over the sources and takes the most
// frequent ones. With fewer words than the limit, the set holds every word found.
Result<MuseumStringSet> legacyTopSet(const QList<MuseumSource>& sources, bool includesVerbs,
    WordTagger& tagger, const CancellationToken& cancellation)
{
    std::map<QString, int, CodePointOrder> counts;
    for (const MuseumSource& source : sources) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        for (const QString& candidate : MuseumIndex::legacyCandidates(source.text, includesVerbs, tagger))
            ++counts[MuseumIndex::folded(candidate)];
    }
    // The map yields words in code point order and the stable sort keeps that order among equal
    // counts, which settles the last places. With 47 words counted twice and "a" and "b" once
    // each, "a" takes place 48 and "b" is left out.
    QList<std::pair<QString, int>> ranked(counts.cbegin(), counts.cend());
    std::stable_sort(
        ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    MuseumStringSet top;
    for (qsizetype i = 0; i < std::min(ranked.size(), kLegacyTopCount); ++i)
        top.insert(ranked[i].first);
    return top;
}

// Whether the old discovery found any word at all; stops at the first.
Result<bool> anyLegacyCandidate(const QList<MuseumSource>& sources, bool includesVerbs, WordTagger& tagger,
    const CancellationToken& cancellation)
{
    for (const MuseumSource& source : sources) {
        if (cancellation.isCancelled())
            return std::unexpected(Error::cancelled());
        if (!MuseumIndex::legacyCandidates(source.text, includesVerbs, tagger).isEmpty())
            return true;
    }
    return false;
}

// Returns false with the keywords untouched unless the enabled ids equal the recomputed top set.
// From the clearing of the list onwards an error leaves the rules partly rebuilt.
Result<bool> replaceBootstrap(const QList<MuseumSource>& sources, MuseumRules& rules,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation)
{
    if (!isUntouchedBootstrap(rules))
        return false;
    // The ids can be compared with the folded words of the top set because isUntouchedBootstrap
    // has checked that each id is its folded name.
    MuseumStringSet enabled;
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        if (keyword.enabled)
            enabled.insert(keyword.id);
    }
    // The old top set has as many words as it found, up to its limit: a
    // vocabulary larger than that, or empty where the records hold a word,
    // is not its own, which spares reading every record with it (an empty
    // vocabulary is what a new library starts with).
    if (qsizetype(enabled.size()) > kLegacyTopCount)
        return false;
    if (enabled.empty()) {
        const auto any = anyLegacyCandidate(sources, rules.includesVerbs, tagger, cancellation);
        if (!any)
            return std::unexpected(any.error());
        if (*any)
            return false;
    } else {
        const auto top = legacyTopSet(sources, rules.includesVerbs, tagger, cancellation);
        if (!top)
            return std::unexpected(top.error());
        if (enabled != *top)
            return false;
    }

    // Copied out before the list is cleared, as their ids would otherwise be lost with it.
    QList<MuseumKeyword> kept;
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        if (hasExclusions(rules, keyword.id))
            kept.append(keyword);
    }
    rules.keywords.clear();
    if (auto discovered
        = MuseumKeywordDiscovery::discover(sources, rules, hotwords, false, tagger, cancellation);
        !discovered)
        return std::unexpected(discovered.error());

    for (MuseumKeyword keyword : std::as_const(kept)) {
        const QString key = identity(keyword.name);
        if (const MuseumKeyword* match = firstWithIdentity(rules.keywords, key)) {
            // Has to run before the removal below, since `match` points into the list that
            // removeIf changes.
            takeOver(keyword, *match);
        } else {
            // Discovery no longer finds the word, so the keyword stays, switched off, as the
            // holder of its exclusions.
            keyword.enabled = false;
            keyword.pendingReview = false;
        }
        rules.keywords.removeIf([&](const MuseumKeyword& other) { return identity(other.name) == key; });
        // migrateToViewpointVocabularyV4 counts a keyword with this mark set to false as
        // maintained.
        keyword.automaticallySelected = false;
        rules.keywords.append(std::move(keyword));
    }
    return true;
}

// Pending keywords are dropped; those switched off or not chosen automatically stay in the rules
// during discovery; enabled ones marked automatic that have exclusions are set aside and merged in
// afterwards.
Result<bool> migrateToViewpointVocabularyV4(const QList<MuseumSource>& sources, MuseumRules& rules,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation)
{
    // Remembered by name identity, and from pending keywords too, because a rediscovered keyword
    // is recognised by its name and not by its id.
    QHash<QString, int> rememberedSlots;
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        if (keyword.colorSlot)
            rememberedSlots.insert(identity(keyword.name), *keyword.colorSlot);
    }
    QList<MuseumKeyword> maintained;
    QList<MuseumKeyword> bearers;
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        if (keyword.isPending())
            continue;
        // An absent mark counts as automatic here, while the bearer test below asks for an
        // explicit true. An enabled keyword without the mark therefore enters neither list.
        const bool automatic = keyword.automaticallySelected.value_or(true);
        if (!keyword.enabled || !automatic)
            maintained.append(keyword);
        else if (keyword.automaticallySelected == true && hasExclusions(rules, keyword.id))
            bearers.append(keyword);
    }

    rules.keywords = maintained;
    if (auto discovered
        = MuseumKeywordDiscovery::discover(sources, rules, hotwords, true, tagger, cancellation);
        !discovered)
        return std::unexpected(discovered.error());

    for (MuseumKeyword& keyword : rules.keywords) {
        if (keyword.colorSlot)
            continue;
        const auto slot = rememberedSlots.constFind(identity(keyword.name));
        if (slot != rememberedSlots.cend())
            keyword.colorSlot = *slot;
    }

    for (MuseumKeyword bearer : std::as_const(bearers)) {
        const MuseumKeyword* match = firstWithIdentity(rules.keywords, identity(bearer.name));
        // A maintained keyword of the same name is neither automatic nor pending as a match, and
        // is left as it is.
        if (match && (match->automaticallySelected.value_or(false) || match->isPending())) {
            // A copy, because the removal destroys the entry behind `match` before takeOver reads
            // it.
            const MuseumKeyword fresh = *match;
            rules.keywords.removeIf([&](const MuseumKeyword& other) { return other.id == fresh.id; });
            takeOver(bearer, fresh);
        } else if (std::any_of(rules.keywords.cbegin(), rules.keywords.cend(),
                       [&](const MuseumKeyword& other) { return other.id == bearer.id; })) {
            // The maintained list already brought this id in; appending the bearer would give two
            // keywords the same id.
            continue;
        } else {
            bearer.enabled = false;
            bearer.pendingReview = false;
        }
        bearer.automaticallySelected = false;
        rules.keywords.append(std::move(bearer));
    }
    rules.extractionRevision = MuseumKeywordDiscovery::kExtractionRevision;
    return true;
}

} // namespace

Result<bool> migrateUnmaintainedBootstrap(const QList<MuseumSource>& sources, MuseumRules& rules,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation)
{
    if (!rules.extractionRevision) {
        if (rules.networkRevision == MuseumRules::kNetworkRevision && rules.discoversKeywords)
            return replaceBootstrap(sources, rules, hotwords, tagger, cancellation);
        return false;
    }
    // Revision 4 is still migrated, 5 is not; with discovery switched off neither path runs.
    if (*rules.extractionRevision <= 4 && rules.discoversKeywords)
        return migrateToViewpointVocabularyV4(sources, rules, hotwords, tagger, cancellation);
    return false;
}

} // namespace velmora::MuseumVocabularyMigration
