#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

// The edits of the keyword vocabulary and its search. Each works on the
// caller's own copy of the rules and touches nothing else.
namespace velmora::MuseumIndex {

// Where the ids of new keywords come from; tests hand in a fixed sequence.
using KeywordIDSource = std::function<QUuid()>;

// Adds or updates a keyword and returns the id it is stored under. A name
// retyped in another case, width or script spacing takes over the keyword
// that already has it; a renamed keyword keeps its old name as an alias;
// other active keywords sharing a term are folded in with their exclusions.
// The saved keyword is enabled, not pending, and goes last. A blank name
// changes nothing.
QString saveKeyword(
    const MuseumKeyword& edited, MuseumRules& rules,
    const KeywordIDSource& newID = [] { return QUuid::createUuid(); });

// Removes a keyword and its exclusions and remembers its spellings as
// deleted, so that discovery does not propose them again.
void deleteKeyword(const QString& id, MuseumRules& rules);

// Folds the keyword `sourceID` into `targetID`: its name and aliases become
// the target's aliases and its exclusions the target's. The target keeps
// its place and its other fields.
void merge(const QString& sourceID, const QString& targetID, MuseumRules& rules);

// The name or an alias contains `search`, ignoring case; an empty search
// matches nothing.
bool matchesSearch(const QString& search, const MuseumKeyword& keyword);

// Keyword discovery over the records that may feed it: a short recording
// takes part as the user decided, else when it states more than an
// acknowledgement, a filler or a command. Fails only when cancelled, and
// leaves the rules as they were then.
Result<void> discover(const QList<MuseumSource>& sources, MuseumRules& rules, const MuseumStringSet& hotwords,
    WordTagger& tagger, const CancellationToken& cancellation);

} // namespace velmora::MuseumIndex
