#pragma once

#include "VelmoraTrovik/llm/StructureRuntimeConfig.h"

namespace velmora {

class AppSettings;

// The structure runtime configurations built from the settings, computed
// afresh from the stored values at every call.

// The configuration of short-dictation structuring. Writes nothing.
StructureRuntimeConfig structureRuntimeConfig(const AppSettings& settings);

// The configuration of long-session model calls: the short-dictation one,
// with the long-session models and cloud connection when separate
// long-session models are on. Seeds the long-session cloud connection first
// in that case, so it may write.
StructureRuntimeConfig longSessionStructureRuntimeConfig(AppSettings& settings);

// Whether a finished long-session transcript is cleaned by the language model
// on its own: the stored clean-up policy, and whether the effective
// long-session provider is usable. May seed like the configuration above.
bool shouldAutoCleanLongSessionTranscript(AppSettings& settings);

} // namespace velmora
