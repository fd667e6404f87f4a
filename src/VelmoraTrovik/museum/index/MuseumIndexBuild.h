#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QHash>
#include <QList>
#include <QString>

namespace velmora::MuseumIndex {

// The hits of one maintained keyword in one record's text that another
// keyword's longer or preferred hit covered; with the keyword's excerpt's
// hit ranges they are every hit it has there.
struct LostHits {
    QString keywordID;
    QList<TextRange> ranges;

    bool operator==(const LostHits&) const = default;
};

// What a build keeps of each record besides its excerpts, so that a later
// edit learns which records a keyword may occur in without folding every
// text again, and settles the competition for the text of a record without
// searching it for every keyword again. The texts themselves are not kept.
struct SearchForm {
    // A bit set by each character and each pair of adjacent characters of
    // the folded text (see `mayContain`).
    QList<quint64> sketch;
    // The same of the title, overview and verified viewpoints; empty for a
    // record without viewpoints.
    QList<quint64> insightSketch;
    // Of a record without viewpoints, the maintained keywords' hits that
    // lost the competition, by keyword id.
    QList<LostHits> lost;
    // False for a form made without searching the record, whose lost hits
    // are not known: such a record is searched again whole where a touched
    // keyword occurs.
    bool complete = true;
    // The record takes part in no topic whatever the keywords.
    bool inert = false;

    bool operator==(const SearchForm&) const = default;
};
using SearchForms = QHash<QString, SearchForm>;

// The sketch of a text in the form needles are looked up in; `mayContain`
// is true for every needle that occurs in it, and for a few that do not.
QList<quint64> sketchOf(QStringView needleForm);
bool mayContain(const QList<quint64>& sketch, QStringView needle);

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
// or changed, and those a keyword added, removed or re-spelled occurs in,
// are searched again (their number left in `searchedAgain` when given); the
// others keep their excerpts. A record without viewpoints is searched again
// only for the re-spelled keywords, the others' hits taken from `previous`
// and its search form. `forms` holds the search forms of `previous`'s
// records (any missing are made) and is brought up to date with `sources`.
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
