/*
 * Builds edits to the museum rules as function objects: each call captures its arguments by value
 * and changes nothing until the returned edit is run on a rules object. An edit can therefore be
 * kept and applied later, after the caller's own values are gone.
 */
#include "VelmoraTrovik/museum/model/MuseumRulesEdits.h"

#include "VelmoraTrovik/museum/keywords/MuseumKeywordEdits.h"

namespace velmora::MuseumRulesEdits {

Edit saveKeyword(MuseumKeyword keyword)
{
    return [keyword = std::move(keyword)](MuseumRules& rules) { MuseumIndex::saveKeyword(keyword, rules); };
}

Edit merge(QString sourceID, QString targetID)
{
    return [sourceID = std::move(sourceID), targetID = std::move(targetID)](MuseumRules& rules) {
        // After the merge the surviving target is saved once more through the same path as a
        // user's edit. If no keyword has the target id, that second step is skipped.
        MuseumIndex::merge(sourceID, targetID, rules);
        for (const MuseumKeyword& keyword : rules.keywords) {
            if (keyword.id == targetID) {
                // A copy, because saveKeyword may change the very list this reference points into.
                // The return right after it ends the loop for the same reason.
                const MuseumKeyword target = keyword;
                MuseumIndex::saveKeyword(target, rules);
                return;
            }
        }
    };
}

Edit disable(QString keywordID)
{
    return [keywordID = std::move(keywordID)](MuseumRules& rules) {
        // Only the first keyword with this id is changed, and an unknown id changes nothing. The
        // keyword stays in the list.
        for (MuseumKeyword& keyword : rules.keywords) {
            if (keyword.id == keywordID) {
                keyword.enabled = false;
                keyword.pendingReview = false;
                return;
            }
        }
    };
}

Edit restoreRecords(QString keywordID)
{
    // Indexing creates an empty entry if the keyword had none.
    return
        [keywordID = std::move(keywordID)](MuseumRules& rules) { rules.excludedRecords[keywordID].clear(); };
}

Edit excludeRecord(QString keywordID, QString recordID)
{
    return [keywordID = std::move(keywordID), recordID = std::move(recordID)](
               MuseumRules& rules) { rules.excludedRecords[keywordID].insert(recordID); };
}

// The direction comes from the state the caller saw, not from the rules, so running the edit twice
// gives the same result as once.
Edit toggleRecord(QString keywordID, QString recordID, bool currentlyExcluded)
{
    return [keywordID = std::move(keywordID), recordID = std::move(recordID), currentlyExcluded](
               MuseumRules& rules) {
        if (!currentlyExcluded) {
            rules.excludedRecords[keywordID].insert(recordID);
            return;
        }
        // A missing entry stays missing; an emptied one stays.
        const auto entry = rules.excludedRecords.find(keywordID);
        if (entry != rules.excludedRecords.end())
            entry->second.erase(recordID);
    };
}

Edit setDiscoversKeywords(bool discovers)
{
    return [discovers](MuseumRules& rules) { rules.discoversKeywords = discovers; };
}

Edit setIncludesVerbs(bool includes)
{
    return [includes](MuseumRules& rules) { rules.includesVerbs = includes; };
}

Edit deleteKeyword(QString keywordID)
{
    return [keywordID = std::move(keywordID)](
               MuseumRules& rules) { MuseumIndex::deleteKeyword(keywordID, rules); };
}

} // namespace velmora::MuseumRulesEdits
