/*
 * Gives the meeting insight filters their stored names and the texts shown for them in the chosen
 * language. The stored names do not depend on the language and are read back by comparing with
 * toString, while the shown texts come from the localization functions. It picks names and
 * messages but does not filter insights itself.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionMeetingInsightFilter.h"

#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

namespace velmora {

QString toString(LongSessionMeetingInsightFilter filter)
{
    switch (filter) {
    case LongSessionMeetingInsightFilter::allByTopic:
        return QStringLiteral("allByTopic");
    case LongSessionMeetingInsightFilter::decisionsOnly:
        return QStringLiteral("decisionsOnly");
    case LongSessionMeetingInsightFilter::actionsAndPending:
        break;
    }
    // Placed after the switch so that a value matching no case still returns a name.
    return QStringLiteral("actionsAndPending");
}

std::optional<LongSessionMeetingInsightFilter> longSessionMeetingInsightFilterFromString(const QString& raw)
{
    // Comparison is exact and case-sensitive, so "DecisionsOnly" gives no value.
    for (LongSessionMeetingInsightFilter filter : kAllLongSessionMeetingInsightFilters) {
        if (toString(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

QString title(LongSessionMeetingInsightFilter filter, AppLanguage language, std::optional<qsizetype> count)
{
    switch (filter) {
    case LongSessionMeetingInsightFilter::allByTopic:
        // Returns before the count is looked at, so a count passed for this filter is ignored.
        return LongSessionL10n::meetingFilterAllByTopic(language);
    case LongSessionMeetingInsightFilter::decisionsOnly:
    case LongSessionMeetingInsightFilter::actionsAndPending:
        break;
    }
    const QString name = filter == LongSessionMeetingInsightFilter::decisionsOnly
        ? LongSessionL10n::meetingFilterDecisionsOnly(language)
        : LongSessionL10n::meetingFilterActionsAndPending(language);
    // An absent, zero or negative count leaves the bare name; a count of 3 appends a space and
    // "3".
    if (!count || *count <= 0)
        return name;
    return name + u' ' + QString::number(*count);
}

QString emptyMessage(LongSessionMeetingInsightFilter filter, AppLanguage language)
{
    switch (filter) {
    case LongSessionMeetingInsightFilter::allByTopic:
        return LongSessionL10n::meetingFilterAllByTopicEmpty(language);
    case LongSessionMeetingInsightFilter::decisionsOnly:
        return LongSessionL10n::meetingFilterDecisionsOnlyEmpty(language);
    case LongSessionMeetingInsightFilter::actionsAndPending:
        break;
    }
    return LongSessionL10n::meetingFilterActionsAndPendingEmpty(language);
}

} // namespace velmora
