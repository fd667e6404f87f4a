/*
 * Narrows a finished snapshot to chosen folders, a start date and a kind of source. Sources are
 * filtered first, and the ids that remain then select the excerpts of the existing topics, so the
 * maintained keywords are not searched again. Only keywords pending review need a new search, over
 * the remaining sources. Folder names are compared in folded form throughout.
 */
#include "VelmoraTrovik/museum/index/MuseumIndexBuild.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"
#include "VelmoraTrovik/museum/text/MuseumTextForms.h"

#include <map>

namespace velmora {

// No selection matches every folder, while an empty selection matches none.
bool MuseumSnapshot::folderMatches(const QString& folder, const std::optional<MuseumStringSet>& selection)
{
    if (!selection)
        return true;
    const QString key = MuseumIndex::folded(folder);
    return std::any_of(selection->cbegin(), selection->cend(),
        [&](const QString& name) { return MuseumIndex::folded(name) == key; });
}

// Gives selected names the spelling of the available folders. A name without a counterpart is kept
// as it is, and an empty `available` leaves the selection unchanged. When two available names fold
// alike, the later one is used.
std::optional<MuseumStringSet> MuseumSnapshot::normalizeSelectedFolders(
    const std::optional<MuseumStringSet>& selection, const QStringList& available)
{
    if (!selection || available.isEmpty())
        return selection;
    std::map<QString, QString, CodePointOrder> byKey;
    for (const QString& name : available)
        byKey[MuseumIndex::folded(name)] = name;
    MuseumStringSet result;
    for (const QString& name : *selection) {
        const auto found = byKey.find(MuseumIndex::folded(name));
        result.insert(found == byKey.end() ? name : found->second);
    }
    return result;
}

Result<MuseumSnapshot> MuseumSnapshot::scoped(const std::optional<MuseumStringSet>& folderSelection,
    const std::optional<QDateTime>& since, MuseumSourceFilter sourceFilter, bool showInstructions,
    bool includeCandidates, const CancellationToken& cancellation) const
{
    // Folded once per selected name rather than once per record.
    std::optional<MuseumStringSet> foldedSelection;
    if (folderSelection) {
        foldedSelection.emplace();
        for (const QString& name : *folderSelection)
            foldedSelection->insert(MuseumIndex::folded(name));
    }

    MuseumSnapshot result;
    result.skippedCount = skippedCount;
    result.folders = folders;
    result.includesInstructions = showInstructions;
    MuseumStringSet visibleIDs;
    for (const MuseumSource& source : sources) {
        if (foldedSelection && !foldedSelection->contains(MuseumIndex::folded(source.folder)))
            continue;
        // A record dated exactly at `since` is kept.
        if (since && source.date < *since)
            continue;
        if (!admits(sourceFilter, source.folder))
            continue;
        if (isMuseumShortRecordingFolder(source.folder)) {
            // Listed before the hiding test, so hidden recordings appear here too, though not in
            // `sources`.
            result.shortRecordings.append(source);
            bool hidden = false;
            std::optional<bool> shown;
            if (rules.shortRecordingOverrides) {
                const auto found = rules.shortRecordingOverrides->find(source.id);
                if (found != rules.shortRecordingOverrides->end())
                    shown = found->second;
            }
            // The user's override beats both the switch and the policy: a stored false hides the
            // recording even with `showInstructions` on, and a stored true shows one that the
            // policy would exclude.
            if (shown)
                hidden = !*shown;
            else
                hidden = !showInstructions
                    && MuseumShortRecordingPolicy::assess(source.text).decision
                        == MuseumShortRecordingPolicy::Assessment::Decision::exclude;
            if (hidden) {
                ++result.hiddenShortCount;
                continue;
            }
        }
        result.sources.append(source);
        visibleIDs.insert(source.id);
    }
    result.sourceCount = static_cast<int>(result.sources.size());

    for (const MuseumTopic& topic : topics) {
        // Pending topics are made afresh below when asked for; keeping these as well would list
        // them twice.
        if (topic.keyword.isPending())
            continue;
        MuseumTopic kept { topic.keyword, {} };
        for (const MuseumExcerpt& excerpt : topic.excerpts) {
            // Excluded excerpts are kept as well, so a topic may remain with nothing visible in
            // it.
            if (visibleIDs.contains(excerpt.source.id))
                kept.excerpts.append(excerpt);
        }
        if (!kept.excerpts.isEmpty())
            result.topics.append(std::move(kept));
    }

    const bool anyPending = std::any_of(rules.keywords.cbegin(), rules.keywords.cend(),
        [](const MuseumKeyword& keyword) { return keyword.isPending(); });
    if (includeCandidates && anyPending && !result.sources.isEmpty()) {
        // The full rules are passed, not only the pending keywords, because the maintained ones
        // take their stretches of text first.
        auto candidates = MuseumIndex::candidateTopics(result.sources, rules, cancellation);
        if (!candidates)
            return std::unexpected(candidates.error());
        result.topics += std::move(*candidates);
    }

    MuseumStringSet topicIDs;
    for (const MuseumTopic& topic : std::as_const(result.topics))
        topicIDs.insert(topic.keyword.id);
    result.rules = rules;
    result.rules.keywords.clear();
    // Keeps keywords that have a topic here and those that are switched off without being pending.
    // An enabled or pending keyword without a topic is dropped. The other rules are copied whole.
    for (const MuseumKeyword& keyword : rules.keywords) {
        if (topicIDs.contains(keyword.id) || (!keyword.enabled && !keyword.isPending()))
            result.rules.keywords.append(keyword);
    }
    return result;
}

} // namespace velmora
