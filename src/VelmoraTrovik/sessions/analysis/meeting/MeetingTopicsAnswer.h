#pragma once

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velmora::PostMeetingAnalysis {

// The topics read from one answer of a topic call.
struct TopicSynthesisParseResult {
    QList<SynthesizedMeetingTopic> topics;
    // The answer said there is nothing to report.
    bool noValidContent = false;
    // Topic, outcome, item and detail entries left out, all levels together.
    qint64 droppedCount = 0;
    // Nothing accepted although something was read and something left out.
    bool allDropped = false;
    // Why a strict reading refused the whole answer; with it nothing else
    // is set but the drops counted before the fault.
    std::optional<QString> parseError;

    bool operator==(const TopicSynthesisParseResult&) const = default;
};

// Reads a topics answer: a {"topics": [...]} object, one topic object, or
// item objects (an "items" array, objects in prose, one per line). Every
// accepted topic and outcome cites allowed, known units and states no number
// its cited text lacks; what breaks that is left out and counted. Topic ids
// are `fallbackTopicPrefix`, "-" and "%02d" of the accepted topics so far;
// indexes start at `defaultTopicIndex`. Strict reading (cloud) refuses a
// whole answer with "conflicting-meeting-envelope",
// "invalid-meeting-outcome-kind:<kind>", "invalid-meeting-item-kind:<kind>"
// or "unknown-outcome-source-id"; lenient reading keeps unknown kinds as
// narrative. Pure; never fails.
TopicSynthesisParseResult parseMeetingTopicsResponse(const QString& answer,
    const QSet<QString>& allowedSourceIDs, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    const QString& fallbackTopicPrefix, const std::optional<QString>& defaultTopicTitle,
    qint64 defaultTopicIndex, bool strictCloudKindCheck);

// Whether the trimmed, lower-cased name is one of the four kinds.
bool isMeetingKindName(const QString& name);

} // namespace velmora::PostMeetingAnalysis
