// Ollama's "api/tags" answer, as the model listing reads it: names are
// trimmed and never blank, sizes are above zero and belong to listed names
// (or a ":latest" name's bare form), and the answer reads the same twice.

#include "fuzz/FuzzTarget.h"

#include "VelmoraTrovik/llm/OllamaModelListing.h"

using velmora::OllamaModelListing;
using velmora::fuzz::require;

VELMORA_FUZZ_TARGET(ollama_tags)
{
    const auto parsed = OllamaModelListing::parseTags(input.toByteArray());
    if (!parsed) {
        require(!parsed.error().isEmpty(), "a refusal says why");
        return;
    }
    for (const QString& name : parsed->names) {
        require(!name.isEmpty() && name == name.trimmed(), "a name is trimmed and not blank");
        OllamaModelListing::modelNamesMatch(name, name);
    }
    for (auto it = parsed->sizes.cbegin(); it != parsed->sizes.cend(); ++it) {
        require(it.value() > 0, "a size is above zero");
        const bool listed = parsed->names.contains(it.key())
            || parsed->names.contains(it.key() + QStringLiteral(":latest"));
        require(listed, "a size belongs to a listed name");
        OllamaModelListing::formatByteCount(it.value());
    }
    const auto again = OllamaModelListing::parseTags(input.toByteArray());
    require(again && again->names == parsed->names && again->sizes == parsed->sizes,
        "the answer reads the same");
}
