#pragma once

#include "VelmoraTrovik/museum/index/MuseumValues.h"

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/WordTagger.h"

#include <QList>

#include <array>

namespace velmora::MuseumKeywordDiscovery {

// The class of a proposed keyword; the automatic selection serves the kinds
// in this order. `conceptWord` is a verb that names a concept ("编程").
enum class Kind { name, phrase, noun, conceptWord };

inline constexpr std::array<Kind, 4> kAllKinds { Kind::name, Kind::phrase, Kind::noun, Kind::conceptWord };

// A keyword proposed by discovery with the evidence behind it.
struct Recommendation {
    // Id is the identity key; disabled and pending review, scored.
    MuseumKeyword keyword;
    // Records the identity occurs in.
    int records = 0;
    // Of those, records whose own (not machine-made) title yields it.
    int titleRecords = 0;
    // Distinct record folders, at least 1.
    int projectCount = 1;
    double score = 0;
    Kind kind = Kind::noun;

    bool operator==(const Recommendation&) const = default;
};

// Every identity the records yield, scored by how many records and titles
// name it, across how many folders, and what kind of term it is; best
// first, equal scores by id. The tagger serves the whole pass. Checks the
// token before each record and fails only with the cancellation error.
Result<QList<Recommendation>> recommendations(const QList<MuseumSource>& sources, bool includesVerbs,
    const MuseumStringSet& hotwords, WordTagger& tagger, const CancellationToken& cancellation);

// The ids, at most `budget` of them, to switch on without asking: terms of
// several folders first, then a quota of each kind, then the best of the
// rest. Broad words, single-record terms and words that mostly stand inside
// a longer proposal are never chosen.
MuseumStringSet automaticSelection(const QList<Recommendation>& recommendations, int budget);

// Appends the proposals that name no known term to the vocabulary, switched
// on where the automatic selection picks them and the vocabulary was empty
// (or `allowInitialFillAlongsideMaintained` says so), else waiting for
// review; then folds compound names into their base keyword, keeps the
// proposals waiting for review within `kPendingCapacity`, half of it kept
// for Chinese terms and half for the others, and stamps the extraction
// revision. Does nothing with discovery switched off. On
// cancellation the rules are left as they were.
Result<void> discover(const QList<MuseumSource>& sources, MuseumRules& rules, const MuseumStringSet& hotwords,
    bool allowInitialFillAlongsideMaintained, WordTagger& tagger, const CancellationToken& cancellation);

// Folds each automatic or pending compound ("GitHub平台") into the active
// keyword of its base name, with its record exclusions.
void absorbRedundantEntityCompounds(MuseumRules& rules);

// Keeps `kPendingCapacity` proposals waiting for review, by discovery
// score and then id, the best half of the bound among the Chinese ones and
// the best half among the others, then the best of the rest, and drops the
// others: they name no known term
// any more, so a later discovery proposes them again when they score high
// enough. A proposal the user excluded records from is the user's and stays,
// as does every keyword not waiting for review. True when any was dropped.
bool boundPendingProposals(MuseumRules& rules);

// The revision discovery stamps on the rules.
inline constexpr int kExtractionRevision = 5;
// Automatically chosen keywords and the user's own together stay within it.
inline constexpr int kSelectionCapacity = 32;
// Proposals waiting for review at most: every one is searched for in every
// record when the vocabulary list is shown, and all are in the rules file.
inline constexpr qsizetype kPendingCapacity = 500;

} // namespace velmora::MuseumKeywordDiscovery
