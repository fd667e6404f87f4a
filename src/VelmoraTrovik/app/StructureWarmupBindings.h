#pragma once

#include "VelmoraBase/core/LanguageProvider.h"
#include "VelmoraTrovik/llm/OllamaRuntimeOperations.h"
#include "VelmoraTrovik/llm/StructureModelResidencyRelief.h"
#include "VelmoraTrovik/llm/StructureWarmup.h"

namespace velmora {

class HttpClient;
class LocalStructureInferenceCoordinator;
class OllamaInstalledModelResolutionCache;

// The warm-up's reach into the local lane, the settings and the local model
// server: warm-ups run on `coordinator`, their pings and unload calls go
// through `session` (on its clock), their clients remember model names in
// `resolutions`, a failed ping is logged in `interfaceLanguage`.
StructureWarmup::Services structureWarmupServices(LocalStructureInferenceCoordinator& coordinator,
    HttpClient& session, OllamaInstalledModelResolutionCache& resolutions,
    LanguageProvider interfaceLanguage);

// The local Ollama daemon as the language-model clients reach it: its wake
// after a refused connection, its model-name rule, whether the default
// command-line tool serves an endpoint, and the application's memory of
// which installed model serves a requested one.
OllamaRuntimeOperations ollamaRuntimeOperations(HttpClient& session,
    OllamaInstalledModelResolutionCache& resolutions, LanguageProvider interfaceLanguage);

// The pipeline every model call of the application goes through.
StructurePipeline::Dependencies structurePipelineDependencies(LocalStructureInferenceCoordinator& coordinator,
    HttpClient& session, OllamaInstalledModelResolutionCache& resolutions, Clock& clock,
    LanguageProvider interfaceLanguage);

// The residency relief over the machine's memory, the daemon at the
// configured endpoint, the local lane and the warm-up's holds.
StructureModelResidencyRelief::Operations structureResidencyReliefOperations(
    LocalStructureInferenceCoordinator& coordinator, HttpClient& session);

} // namespace velmora
