// Ollama's "api/ps" answer, as the residency relief reads it: every model
// it takes has a name, and the answer reads the same twice.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/OllamaDaemonApi.h"

using velmora::OllamaDaemonApi;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(ollama_ps)
{
    const auto models = OllamaDaemonApi::parseResidentModels(input.toByteArray());
    require(OllamaDaemonApi::parseResidentModels(input.toByteArray()) == models, "the answer reads the same");
    if (!models)
        return;
    for (const auto& model : *models) {
        require(!model.name.isEmpty(), "a resident model has a name");
        if (model.expiresAt)
            require(model.expiresAt->isValid(), "an expiry is a valid time");
    }
}
