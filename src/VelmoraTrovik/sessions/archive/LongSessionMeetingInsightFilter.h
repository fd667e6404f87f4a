#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// Which cards of a meeting the insight panel shows. Not persisted.
enum class LongSessionMeetingInsightFilter { allByTopic, decisionsOnly, actionsAndPending };

inline constexpr std::array<LongSessionMeetingInsightFilter, 3> kAllLongSessionMeetingInsightFilters {
    LongSessionMeetingInsightFilter::allByTopic, LongSessionMeetingInsightFilter::decisionsOnly,
    LongSessionMeetingInsightFilter::actionsAndPending
};

// The raw value, which is also the filter's identity: the case name.
QString toString(LongSessionMeetingInsightFilter filter);
std::optional<LongSessionMeetingInsightFilter> longSessionMeetingInsightFilterFromString(const QString& raw);

// The chip title, followed by a space and the count when the filter is not
// `allByTopic` and the count is above zero.
QString title(LongSessionMeetingInsightFilter filter, AppLanguage language, std::optional<qsizetype> count);
// What the panel says when the filter leaves no card.
QString emptyMessage(LongSessionMeetingInsightFilter filter, AppLanguage language);

} // namespace velmora
