#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// Where a run stands. planning and running are active; the other four are
// ended. On its own so that what only keeps a run's status (a progress
// report) need not include the run record.
enum class LongSessionAnalysisRunStatus { planning, running, partial, completed, failed, cancelled };
inline constexpr std::array<LongSessionAnalysisRunStatus, 6> kAllLongSessionAnalysisRunStatuses {
    LongSessionAnalysisRunStatus::planning, LongSessionAnalysisRunStatus::running,
    LongSessionAnalysisRunStatus::partial, LongSessionAnalysisRunStatus::completed,
    LongSessionAnalysisRunStatus::failed, LongSessionAnalysisRunStatus::cancelled
};
QString toString(LongSessionAnalysisRunStatus status);
std::optional<LongSessionAnalysisRunStatus> longSessionAnalysisRunStatusFromString(const QString& raw);
inline bool isActive(LongSessionAnalysisRunStatus status)
{
    return status == LongSessionAnalysisRunStatus::planning
        || status == LongSessionAnalysisRunStatus::running;
}

} // namespace velmora
