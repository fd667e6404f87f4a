#pragma once

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"
#include "VelmoraTrovik/values/StructureMode.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The modes that read a meeting's topics from one window (the scan of a long
// meeting, the single pass of a short one), and how a scan answer's span is
// tied to the window's own units. Pure functions; any thread.
namespace velmora::PostMeetingAnalysis {

// The span scan of one window. The cloud and the local variant send the same
// text; only the local one names its answer shape. The hint changes nothing.
StructureMode makeMeetingTopicScanMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>& transcriptLanguageHint);
// The finished topics of a meeting read in one window.
StructureMode makeSingleWindowMeetingTopicsMode(
    qint64 maxInputCharacters, bool cloudMeeting, const std::optional<QString>& transcriptLanguageHint);

// The source ids of one span entry: the window's core ids from its start to
// its end id (either order; "startSourceID" before "sourceStartID",
// "endSourceID" before "sourceEndID", a present key hiding its alias), then
// its key ids ("keySourceIDs", else "sourceIDs", else "source_ids"). Only
// core ids with a known unit survive, each once at its first place.
QStringList resolveSpanSourceIDs(const QJsonObject& entry, const QStringList& windowCoreIDs,
    const QHash<QString, qsizetype>& coreOrder, const QSet<QString>& allowedSet,
    const LongSessionSourceSegmenter::UnitsByID& unitsByID);

// The span a topic of a topic-form scan answer stands for, numbered by its
// position (from 0) in the answer: its narrative and outcome lines
// ("title：detail") as summary, the topic title when both are empty.
MeetingWindowTopicSpan windowTopicSpan(
    const SynthesizedMeetingTopic& topic, qsizetype index, const LongSessionAnalysisWindow& window);

// The spans that cite at least one of `sourceIDs`, in order.
QList<MeetingWindowTopicSpan> spansTouching(
    const QList<MeetingWindowTopicSpan>& spans, const QSet<QString>& sourceIDs);

// The ids without those of the read-only context blocks ("CONTEXT_…").
QStringList withoutContextIDs(const QStringList& ids);

// "%02d" of a running number, three digits and more from 100 on.
QString twoDigitNumber(qint64 number);

} // namespace velmora::PostMeetingAnalysis
