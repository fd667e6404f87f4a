#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QHash>
#include <QList>
#include <QString>

namespace velmora::MuseumIndex {

// What a build keeps of each record: its texts in the form the keywords'
// needles are looked up in, so that a later edit learns which records a
// keyword may occur in without folding every text again.
struct SearchForm {
    QString text;
    // Of the title, overview and verified viewpoints; empty for a record
    // without viewpoints.
    QString insights;
    // The record takes part in no topic whatever the keywords.
    bool inert = false;
};
using SearchForms = QHash<QString, SearchForm>;

// The keyword topics of the records: one topic per enabled keyword (and,
// with `includingCandidates`, per keyword pending review), each with an
// excerpt per record the keyword was found in. Keywords compete for each
// stretch of text: the longer hit wins, then the user's own keyword, then
// the smaller id. A record with viewpoints belongs to a keyword only when
// its title, overview or verified viewpoints name it. Pure; checks the
// token before each record and each keyword of each text, and fails only
// with the cancellation error.
Result<MuseumSnapshot> build(const QList<MuseumSource>& sources, const MuseumRules& rules, int skipped,
    bool includingCandidates, bool includesContexts, const CancellationToken& cancellation);

// What `build` gives for `rules` over `sources` with contexts and without
// candidates, `previous` being such a build. Only the records that are new
// or changed, and those a keyword added, removed or re-spelled may occur
// in, are searched again (their number left in `searchedAgain` when
// given); the others keep their excerpts. `forms` holds the search forms of
// `previous`'s records (any missing are made) and is brought up to date
// with `sources`.
Result<MuseumSnapshot> rebuilt(const MuseumSnapshot& previous, const QList<MuseumSource>& sources,
    const MuseumRules& rules, int skipped, SearchForms& forms, const CancellationToken& cancellation,
    qsizetype* searchedAgain = nullptr);

// The topics with excerpts of the keywords pending review, as `build` with
// `includingCandidates` and without contexts finds them, in its order. The
// maintained keywords still take their stretches of text first, but no
// topic of theirs is made.
Result<QList<MuseumTopic>> candidateTopics(
    const QList<MuseumSource>& sources, const MuseumRules& rules, const CancellationToken& cancellation);

} // namespace velmora::MuseumIndex
