#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionMeetingCandidate.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// How the analysis thins out overlapping cards: without a model by removing
// duplicates, and the mode of the merge calls that let a model combine them.
// Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// NFC, lower case, without outer blanks, one leading list marker, with
// full-width punctuation made ASCII, blank runs as one space and no outer
// ".,;:!".
QString normalizedLocalDuplicateText(const QString& text);

// The cards of a local meeting run with equal kind, normalised title and
// normalised details folded into the earliest one, which gains the later
// cards' sources (details paired by text and occurrence). Sorted by first
// source position; `unitsByID` is not consulted.
QList<LongSessionMeetingCandidate> deduplicateLocalMeetingCandidates(
    const QList<LongSessionMeetingCandidate>& candidates,
    const std::optional<LongSessionSourceSegmenter::UnitsByID>& unitsByID = std::nullopt);

// The cards without those that repeat an earlier one exactly (kind, title,
// detail texts and sources, unchanged), in input order.
QList<LongSessionMeetingCandidate> deduplicateExactCandidates(
    const QList<LongSessionMeetingCandidate>& candidates);

// The lower-case Latin words of three letters or more (stop words left
// out) and the adjacent pairs of every Han run of the text.
QSet<QString> comparisonTokens(const QString& text);

// The detail texts joined by " / ".
QString localMergeDetailText(const QList<LongSessionMeetingCandidateDetail>& details);

// The mode of one merge call, by purpose and by whether the model may only
// name the cards to merge (local) or rewrite them (cloud).
StructureMode makeMergeMode(qint64 maxInputCharacters, bool idOnly, LongSessionPromptPurpose purpose);

} // namespace velmora::PostMeetingAnalysis
