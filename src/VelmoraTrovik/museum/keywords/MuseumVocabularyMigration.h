#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QList>

// Brings a vocabulary made by an earlier discovery up to the present one,
// once: an automatic vocabulary the user never touched is discovered again
// from scratch; one of an earlier extraction revision keeps what the user
// maintains and is rediscovered around it.
namespace velmora::MuseumVocabularyMigration {

// Runs the migration the rules call for, if any, and tells whether one ran
// (when not, the rules are unchanged). Fails only when cancelled; the rules
// may then be cut down already and must be dropped.
Result<bool> migrateUnmaintainedBootstrap(const QList<MuseumSource>& sources, MuseumRules& rules,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation);

} // namespace velmora::MuseumVocabularyMigration
