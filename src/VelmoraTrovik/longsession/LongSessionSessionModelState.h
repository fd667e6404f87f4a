#pragma once

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionSessionSlices.h"
#include "VelmoraTrovik/longsession/LongSessionViewEnvironment.h"

namespace velmora {

// The part of the screen state whose types its header only declares, read
// by the model's units: the environment and the owners' slices.
struct LongSessionSessionModel::State {
    explicit State(Environment environment) : environment(std::move(environment)) { }

    Environment environment;
    LongSessionSessionSlices slices;
};

} // namespace velmora
