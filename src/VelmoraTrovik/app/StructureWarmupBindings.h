#pragma once

#include "VelmoraTrovik/llm/StructureWarmup.h"

namespace velmora {

class HttpClient;
class LocalStructureInferenceCoordinator;

// The warm-up's reach into the local lane, the settings and the local model
// server: warm-ups run on `coordinator`, their pings and unload calls go
// through `session`.
StructureWarmup::Services structureWarmupServices(
    LocalStructureInferenceCoordinator& coordinator, HttpClient& session);

} // namespace velmora
