#pragma once

#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include <QString>
#include <QStringView>

namespace velmora {

// The short labels the interface shows for a personal placement. `language`
// is a language code: "en", "zhTW", anything else reads as Simplified
// Chinese. Pure; any thread.
struct PersonalInsightPlacementPresentation {
    // Main or other theme, from `isPrimary` alone.
    static QString topicLabel(const PersonalInsightPlacement& placement, QStringView language);
    // From `role` alone.
    static QString roleLabel(const PersonalInsightPlacement& placement, QStringView language);
};

} // namespace velmora
