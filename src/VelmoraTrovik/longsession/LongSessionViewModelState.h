#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/Calendar.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewMessages.h"
#include "VelmoraTrovik/longsession/LongSessionViewModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionHistoryBackgroundActivity.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"
#include "VelmoraTrovik/sessions/store/LongSessionSessionOrigin.h"
#include "VelmoraTrovik/values/LongSessionEngine.h"
#include "VelmoraTrovik/values/LongSessionMode.h"
#include "VelmoraTrovik/values/LongSessionPromptPurpose.h"

#include <QList>

#include <optional>

namespace velmora {

// The part of the screen state whose types its header only declares, read
// by the screen's own units and its faces. With it come the definitions of
// the values and enums the screen's header names only, which those units use.
struct LongSessionViewModel::State {
    explicit State(Environment environment) : environment(std::move(environment)) { }

    Environment environment;
    Messages messages;
    std::optional<LongSessionOverviewState> insightOverview;
    QList<LongSessionInsightItem> insightItems;
    std::optional<LongSessionCloudRollingProgress> cloudRollingProgress;
    // When the whole transcript was last laid out; none is the distant past.
    std::optional<Clock::TimePoint> lastFormattedRawAt;
};

} // namespace velmora
