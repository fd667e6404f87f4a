#pragma once

#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisWindow.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora::PostMeetingAnalysis {

// The spans read from one window's scan answer.
struct WindowTopicScanParseResult {
    QList<MeetingWindowTopicSpan> spans;
    // The answer said the window holds nothing to report.
    bool noValidContent = false;
    // Span entries (or, for a topics-shaped answer, topic entries) left out.
    qint64 droppedCount = 0;
    // Why a topics-shaped answer was refused whole (strict reading only).
    std::optional<QString> parseError;

    bool operator==(const WindowTopicScanParseResult&) const = default;
};

// Reads a {"spans": [...]} answer against the window's own core units: each
// span needs a topic (at most 500 characters), a summary (at most 4,000), at
// least one core unit and no number its units lack, and is numbered "-S01"
// on among the accepted ones. An answer without a "spans" array is read as
// topics, each topic one span. `strictCloudKindCheck` only reaches that
// reading. Pure; never fails.
WindowTopicScanParseResult parseWindowTopicScan(const QString& answer,
    const LongSessionAnalysisWindow& window, const LongSessionSourceSegmenter::UnitsByID& unitsByID,
    bool strictCloudKindCheck);

} // namespace velmora::PostMeetingAnalysis
