#pragma once

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysis.h"

#include <QString>

#include <optional>

namespace velmora::PostMeetingAnalysis {

// The "title" and "summary" strings of the first JSON object the answer
// holds, trimmed; a summary longer than `summaryLimit` characters is none,
// never shortened. Pure; any thread.
LongSessionPostMeetingAnalysis::ParsedPresentation parsePresentation(
    const QString& text, std::optional<qint64> summaryLimit = std::nullopt);

} // namespace velmora::PostMeetingAnalysis
