#pragma once

#include "VelmoraRecords/document/MeetingTopicPlacement.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

#include <optional>

namespace velmora {

// The short labels the interface shows for a meeting placement, in the
// language given. Pure; any thread.
struct MeetingTopicPlacementPresentation {
    // "Topic " and the index in decimal digits.
    static QString topicHeaderBadge(const MeetingTopicPlacement& placement, AppLanguage language);
    static QString narrativeSectionLabel(const MeetingTopicPlacement& placement, AppLanguage language);
    // An absent kind reads as "discussion"; an unknown one gets the same label.
    static QString outcomeKindBadge(const std::optional<QString>& kind, AppLanguage language);
};

} // namespace velmora
