/*
 * Edits the keyword list in place, together with the two stores tied to it: the excluded records,
 * filed by keyword id, and the deleted terms, filed by discovery identity. Saving and merging fold
 * keywords into one another, and carry the folded ones' exclusions over before those leave the
 * list. Saving compares spellings by needle, while deletions are recorded and lifted by identity.
 * Discovery first narrows the sources by the short-recording rules, then hands them to
 * MuseumKeywordDiscovery, which holds back the deleted terms.
 */
#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordRecommendations.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumKeywordDiscovery.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"

#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/CodePointOrder.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <algorithm>

namespace velmora::MuseumIndex {

namespace {

// A keyword that is neither enabled nor pending is not folded in by saveKeyword, even when it
// shares a term.
bool isActive(const MuseumKeyword& keyword)
{
    return keyword.enabled || keyword.isPending();
}

// The target's entry exists afterwards, even when nothing moved into it.
void moveExclusions(const QString& from, const QString& to, MuseumRules& rules)
{
    // The two ids must differ, or the erase below would drop the set just filled; saveKeyword and
    // merge see to that. The entry is made before the search, so no insertion comes between
    // finding the source and using it.
    MuseumStringSet& target = rules.excludedRecords[to];
    const auto source = rules.excludedRecords.find(from);
    if (source == rules.excludedRecords.end())
        return;
    target.insert(source->second.cbegin(), source->second.cend());
    rules.excludedRecords.erase(source);
}

// Trimmed, one alias per needle, none with the name's needle, sorted.
QStringList cleanedAliases(const QStringList& aliases, const QString& name)
{
    const QString nameNeedle = MuseumConceptMatcher::needle(name);
    MuseumStringSet needles;
    QStringList kept;
    for (const QString& alias : aliases) {
        const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(alias);
        if (trimmed.isEmpty())
            continue;
        const QString aliasNeedle = MuseumConceptMatcher::needle(trimmed);
        // The first spelling of a needle wins, so an edit's own aliases beat those folded in after
        // them. With needles that ignore case, "Art" then "ART" under the name "Museum" keeps only
        // "Art".
        if (aliasNeedle == nameNeedle || !needles.insert(aliasNeedle).second)
            continue;
        kept.append(trimmed);
    }
    std::stable_sort(kept.begin(), kept.end(), CodePointOrder());
    return kept;
}

} // namespace

QString saveKeyword(const MuseumKeyword& edited, MuseumRules& rules, const KeywordIDSource& newID)
{
    const QString name = TextTrimming::trimmedWhitespacesAndNewlines(edited.name);
    if (name.isEmpty())
        return edited.id;
    const QString nameNeedle = MuseumConceptMatcher::needle(name);

    MuseumKeyword saved = edited;
    QStringList aliases = edited.aliases;
    const MuseumKeyword* existing = nullptr;
    // The id is looked for first. On that match the stored aliases are not added, so one that the
    // edit dropped is not brought back from here; only a match by name, below, adds them.
    for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
        if (keyword.id == edited.id) {
            existing = &keyword;
            break;
        }
    }
    if (!existing) {
        for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
            if (MuseumConceptMatcher::needle(keyword.name) == nameNeedle) {
                existing = &keyword;
                saved.id = keyword.id;
                aliases.append(keyword.aliases);
                break;
            }
        }
    }
    if (existing) {
        if (MuseumConceptMatcher::needle(existing->name) != nameNeedle)
            aliases.append(existing->name);
        saved.colorSlot = existing->colorSlot;
    } else if (saved.id.isEmpty()) {
        saved.id = UuidText::format(newID());
    }
    saved.enabled = true;
    saved.pendingReview = false;
    saved.automaticallySelected = false;

    // Keywords that share a term with the saved one, and through them with
    // each other, become part of it.
    MuseumStringSet terms { nameNeedle };
    for (const QString& alias : std::as_const(aliases))
        terms.insert(MuseumConceptMatcher::needle(alias));
    QStringList absorbed;
    // A folded keyword can bring in terms that an earlier one in the list shares, so the list is
    // walked until a pass adds nothing. Saving A with X {B, C} listed before Y {A, B}: the first
    // pass takes Y and gains B, the second takes X, the third ends the loop. An id is folded once
    // at most, so the loop terminates.
    for (bool grew = true; grew;) {
        grew = false;
        for (const MuseumKeyword& keyword : std::as_const(rules.keywords)) {
            if (keyword.id == saved.id || absorbed.contains(keyword.id) || !isActive(keyword))
                continue;
            QStringList spellings { keyword.name };
            spellings.append(keyword.aliases);
            const bool shares
                = std::any_of(spellings.cbegin(), spellings.cend(), [&](const QString& spelling) {
                      return terms.contains(MuseumConceptMatcher::needle(spelling));
                  });
            if (!shares)
                continue;
            absorbed.append(keyword.id);
            aliases.append(spellings);
            for (const QString& spelling : std::as_const(spellings))
                terms.insert(MuseumConceptMatcher::needle(spelling));
            grew = true;
        }
    }

    saved.name = name;
    saved.aliases = cleanedAliases(aliases, name);
    for (const QString& id : std::as_const(absorbed))
        moveExclusions(id, saved.id, rules);
    // The removal invalidates `existing`, which points into this list and must not be read from
    // here on.
    rules.keywords.removeIf([&](const MuseumKeyword& keyword) {
        return keyword.id == saved.id || absorbed.contains(keyword.id);
    });
    rules.keywords.append(saved);

    // A term saved again is no longer deleted. Left in the set, it would still be held back by
    // discovery after a later edit took it out of the keyword.
    if (rules.deletedKeywordTerms) {
        rules.deletedKeywordTerms->erase(MuseumKeywordDiscovery::identity(saved.name));
        for (const QString& alias : std::as_const(saved.aliases))
            rules.deletedKeywordTerms->erase(MuseumKeywordDiscovery::identity(alias));
        if (rules.deletedKeywordTerms->empty())
            rules.deletedKeywordTerms.reset();
    }
    return saved.id;
}

void deleteKeyword(const QString& id, MuseumRules& rules)
{
    const auto found = std::find_if(rules.keywords.cbegin(), rules.keywords.cend(),
        [&](const MuseumKeyword& keyword) { return keyword.id == id; });
    if (found == rules.keywords.cend())
        return;
    QStringList spellings { found->name };
    spellings.append(found->aliases);
    // value_or copies the earlier terms before emplace destroys the set that holds them; without a
    // set, an empty one is made to be filled.
    MuseumStringSet& deleted
        = rules.deletedKeywordTerms.emplace(rules.deletedKeywordTerms.value_or(MuseumStringSet()));
    for (const QString& spelling : std::as_const(spellings)) {
        const QString term = MuseumKeywordDiscovery::identity(spelling);
        if (!term.isEmpty())
            deleted.insert(term);
    }
    rules.keywords.removeIf([&](const MuseumKeyword& keyword) { return keyword.id == id; });
    rules.excludedRecords.erase(id);
}

void merge(const QString& sourceID, const QString& targetID, MuseumRules& rules)
{
    // Folding a keyword into itself would remove it from the list.
    if (sourceID == targetID)
        return;
    const auto byID = [&](const QString& id) {
        return std::find_if(rules.keywords.begin(), rules.keywords.end(),
            [&](const MuseumKeyword& keyword) { return keyword.id == id; });
    };
    const auto source = byID(sourceID);
    const auto target = byID(targetID);
    if (source == rules.keywords.end() || target == rules.keywords.end())
        return;

    MuseumStringSet aliases(target->aliases.cbegin(), target->aliases.cend());
    aliases.insert(source->name);
    aliases.insert(source->aliases.cbegin(), source->aliases.cend());
    target->aliases = QStringList(aliases.cbegin(), aliases.cend());
    moveExclusions(sourceID, targetID, rules);
    // The source goes last, since the removal invalidates both iterators.
    rules.keywords.removeIf([&](const MuseumKeyword& keyword) { return keyword.id == sourceID; });
}

bool matchesSearch(const QString& search, const MuseumKeyword& keyword)
{
    // QString::contains finds the empty string in every text, so without this every keyword would
    // match.
    if (search.isEmpty())
        return false;
    if (keyword.name.contains(search, Qt::CaseInsensitive))
        return true;
    return std::any_of(keyword.aliases.cbegin(), keyword.aliases.cend(),
        [&](const QString& alias) { return alias.contains(search, Qt::CaseInsensitive); });
}

Result<void> discover(const QList<MuseumSource>& sources, MuseumRules& rules, const MuseumStringSet& hotwords,
    WordTagger& tagger, const CancellationToken& cancellation)
{
    QList<MuseumSource> kept;
    kept.reserve(sources.size());
    for (const MuseumSource& source : sources) {
        if (isMuseumShortRecordingFolder(source.folder)) {
            if (rules.shortRecordingOverrides) {
                const auto decision = rules.shortRecordingOverrides->find(source.id);
                if (decision != rules.shortRecordingOverrides->end()) {
                    if (decision->second)
                        kept.append(source);
                    // The user's decision is final either way: the policy is not asked, and a kept
                    // record is not appended a second time below.
                    continue;
                }
            }
            if (MuseumShortRecordingPolicy::assess(source.text).decision
                == MuseumShortRecordingPolicy::Assessment::Decision::exclude)
                continue;
        }
        kept.append(source);
    }
    // With false, new keywords are enabled only when the vocabulary was empty before; otherwise
    // they join as pending proposals.
    return MuseumKeywordDiscovery::discover(kept, rules, hotwords, false, tagger, cancellation);
}

} // namespace velmora::MuseumIndex
