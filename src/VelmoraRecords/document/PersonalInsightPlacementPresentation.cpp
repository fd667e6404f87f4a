#include "VelmoraRecords/document/PersonalInsightPlacementPresentation.h"

#include "VelmoraRecords/document/PlacementLanguage.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString PersonalInsightPlacementPresentation::topicLabel(
    const PersonalInsightPlacement& placement, QStringView language)
{
    const AppLanguage chosen = placementLabelLanguage(language);
    if (placement.isPrimary)
        return localizedLiteral(chosen, "主线", "主線", "Main theme");
    return localizedLiteral(chosen, "其他主题", "其他主題", "Other theme");
}

QString PersonalInsightPlacementPresentation::roleLabel(
    const PersonalInsightPlacement& placement, QStringView language)
{
    using Role = PersonalInsightPlacement::Role;
    const AppLanguage chosen = placementLabelLanguage(language);
    switch (placement.role) {
    case Role::point:
        return localizedLiteral(chosen, "观点", "觀點", "Point");
    case Role::reason:
        return localizedLiteral(chosen, "依据", "依據", "Reason");
    case Role::condition:
        return localizedLiteral(chosen, "条件与限定", "條件與限定", "Condition or limit");
    case Role::example:
        return localizedLiteral(chosen, "例子", "例子", "Example");
    case Role::question:
        return localizedLiteral(chosen, "未决问题", "未決問題", "Open question");
    case Role::context:
        break;
    }
    return localizedLiteral(chosen, "背景", "背景", "Context");
}

} // namespace velmora
