#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"
#include "VelmoraTrovik/longsession/LongSessionViewMessages.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/sessions/store/LongSessionCloudRollingProgress.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightItem.h"
#include "VelmoraTrovik/sessions/store/LongSessionOverviewState.h"

#include <QList>

#include <optional>

namespace velmora {

// The part of the screen state whose types its header only declares, read
// by the screen's units and faces that use it.
struct LongSessionSessionModel::State {
    explicit State(Environment environment) : environment(std::move(environment)) { }

    Environment environment;
    Messages messages;
    std::optional<LongSessionOverviewState> insightOverview;
    QList<LongSessionInsightItem> insightItems;
    std::optional<LongSessionCloudRollingProgress> cloudRollingProgress;
};

} // namespace velmora
