#pragma once

#include "VelmoraRecords/document/PersonalInsightPlacement.h"

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

// The short labels the interface shows for a personal placement, in the
// language given. Pure; any thread.
struct PersonalInsightPlacementPresentation {
    // Main or other theme, from `isPrimary` alone.
    static QString topicLabel(const PersonalInsightPlacement& placement, AppLanguage language);
    // From `role` alone.
    static QString roleLabel(const PersonalInsightPlacement& placement, AppLanguage language);
};

} // namespace velmora
