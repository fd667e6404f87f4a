/*
 * Each label is chosen by one field of the placement and passed to localizedLiteral as Simplified
 * Chinese, Traditional Chinese and English wordings, from which the language argument selects. The
 * two functions are independent and keep no state.
 */
#include "VelmoraRecords/document/PersonalInsightPlacementPresentation.h"

#include "VelmoraBase/core/LocalizedLiteral.h"

namespace velmora {

QString PersonalInsightPlacementPresentation::topicLabel(
    const PersonalInsightPlacement& placement, AppLanguage language)
{
    if (placement.isPrimary)
        return localizedLiteral(language, "主线", "主線", "Main theme");
    return localizedLiteral(language, "其他主题", "其他主題", "Other theme");
}

QString PersonalInsightPlacementPresentation::roleLabel(
    const PersonalInsightPlacement& placement, AppLanguage language)
{
    using Role = PersonalInsightPlacement::Role;
    switch (placement.role) {
    case Role::point:
        return localizedLiteral(language, "观点", "觀點", "Point");
    case Role::reason:
        return localizedLiteral(language, "依据", "依據", "Reason");
    case Role::condition:
        return localizedLiteral(language, "条件与限定", "條件與限定", "Condition or limit");
    case Role::example:
        return localizedLiteral(language, "例子", "例子", "Example");
    case Role::question:
        return localizedLiteral(language, "未决问题", "未決問題", "Open question");
    // Context leaves the switch for the return below it, which also serves a value outside the
    // enumerators. A role added without its own case would therefore be labelled as context.
    case Role::context:
        break;
    }
    return localizedLiteral(language, "背景", "背景", "Context");
}

} // namespace velmora
