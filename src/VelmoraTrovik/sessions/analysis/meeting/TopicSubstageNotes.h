#pragma once

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The stage notes of a topic too long for one synthesis call: the mode of
// one stage-note call, the reader of its answer, and the rendering of notes
// as model input. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// One part of an over-long topic. The cloud and the local variant send the
// same text; only the local one names its answer shape.
StructureMode makeMeetingTopicSubstageMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>& transcriptLanguageHint);

// The note of a stage-note (or note merge) answer: a "summary" (else
// "narrative") of at most 4,000 characters and the points that cite allowed,
// known units and state no number their units lack. Strict reading refuses
// the whole note for any bad point and for the envelope of another stage;
// lenient reading leaves the point out. None when there is no usable note.
std::optional<TopicSubstageNote> parseTopicSubstageNote(const QString& answer, qint64 partIndex,
    const QSet<QString>& allowedSourceIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    bool strictCloudCheck);

// The ids, each once, cut to `limit`: its first half (rounded up) and last
// half when it has more, at least the first one.
QStringList compactSourceIDPreview(const QStringList& ids, qint64 limit);

// "[PART_n] summary=… | sourceIDs=…" and one "  - type=… | … | sourceIDs=…"
// line per point, for each note, joined by line feeds.
QString formatSubstageNotes(const QList<TopicSubstageNote>& notes);

} // namespace velmora::PostMeetingAnalysis
