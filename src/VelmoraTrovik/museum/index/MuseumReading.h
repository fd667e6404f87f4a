#pragma once

#include "VelmoraTrovik/museum/index/MuseumReadingInsight.h"
#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace velmora {

// One passage of a record around a mention of the keyword.
struct MuseumReadingPassage {
    // The window around the mention, trimmed, with "…" where it does not
    // reach the start or the end of the text.
    QString excerpt;
    // A wider window made the same way.
    QString context;
    // The viewpoint whose quote the passage covers, or the card's one
    // fallback viewpoint.
    std::optional<MuseumReadingInsight> insight;

    bool operator==(const MuseumReadingPassage&) const = default;
};

// What the reading view shows of one record under one keyword. Identity is
// the record's id.
struct MuseumReadingCard {
    MuseumSource source;
    QList<MuseumReadingPassage> passages;
    // The keyword's name and aliases that link the record, in the keyword's
    // order.
    QStringList matchedTerms;
    // Linked only through a broad alias.
    bool aliasOnly = false;
    QList<MuseumReadingInsight> viewpoints;
    // Stands in for an unorganized record; kept without passages and
    // viewpoints and listed last.
    bool isUnorganizedFallback = false;

    bool operator==(const MuseumReadingCard&) const = default;
};

namespace MuseumReading {

// The cards of a topic's visible excerpts: passages around the keyword's
// mentions, each with the viewpoint it supports, and the record's
// viewpoints about the keyword. Cards with neither are left out (unless
// they stand in for an unorganized record). Pure; checks the token before
// each card and fails only with the cancellation error. The tagger reads
// viewpoint points when broad and strong viewpoints must be related.
Result<QList<MuseumReadingCard>> cards(
    const MuseumTopic& topic, WordTagger& tagger, const CancellationToken& cancellation);

// The folded content nouns of a text longer than one character, without
// the excluded ones, stop words and too general or abstract words. The
// text is tagged as Simplified Chinese when it holds an ideograph, else as
// English.
MuseumStringSet subjectTokens(QStringView text, const MuseumStringSet& excluding, WordTagger& tagger);

} // namespace MuseumReading

} // namespace velmora
