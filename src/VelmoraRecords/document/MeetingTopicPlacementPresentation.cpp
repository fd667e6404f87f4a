#include "VelmoraRecords/document/MeetingTopicPlacementPresentation.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString MeetingTopicPlacementPresentation::topicHeaderBadge(
    const MeetingTopicPlacement& placement, AppLanguage language)
{
    return localizedLiteral(language, "议题 ", "議題 ", "Topic ") + QString::number(placement.topicIndex);
}

QString MeetingTopicPlacementPresentation::narrativeSectionLabel(
    const MeetingTopicPlacement& /*placement*/, AppLanguage language)
{
    return localizedLiteral(language, "来龙去脉", "來龍去脈", "Context & rationale");
}

QString MeetingTopicPlacementPresentation::outcomeKindBadge(
    const std::optional<QString>& kind, AppLanguage language)
{
    const QString raw = kind.value_or(QStringLiteral("discussion"));
    if (raw == u"decision")
        return localizedLiteral(language, "决策", "決策", "Decision");
    if (raw == u"action")
        return localizedLiteral(language, "待办", "待辦", "Action");
    if (raw == u"pending")
        return localizedLiteral(language, "待确认", "待確認", "Open question");
    return localizedLiteral(language, "要点", "要點", "Note");
}

} // namespace velmora
