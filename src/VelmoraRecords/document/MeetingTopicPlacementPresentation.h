#pragma once

#include "VelmoraRecords/document/MeetingTopicPlacement.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace velmora {

// The short labels the interface shows for a meeting placement. `language`
// is a language code: "en", "zhTW", anything else reads as Simplified
// Chinese. Pure; any thread.
struct MeetingTopicPlacementPresentation {
    // "Topic " and the index in decimal digits.
    static QString topicHeaderBadge(const MeetingTopicPlacement& placement, QStringView language);
    static QString narrativeSectionLabel(const MeetingTopicPlacement& placement, QStringView language);
    // An absent kind reads as "discussion"; an unknown one gets the same label.
    static QString outcomeKindBadge(const std::optional<QString>& kind, QStringView language);
};

} // namespace velmora
