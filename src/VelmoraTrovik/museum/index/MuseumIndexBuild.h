#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"

#include <QList>

namespace velmora::MuseumIndex {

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

// The topics with excerpts of the keywords pending review, as `build` with
// `includingCandidates` and without contexts finds them, in its order. The
// maintained keywords still take their stretches of text first, but no
// topic of theirs is made.
Result<QList<MuseumTopic>> candidateTopics(
    const QList<MuseumSource>& sources, const MuseumRules& rules, const CancellationToken& cancellation);

} // namespace velmora::MuseumIndex
