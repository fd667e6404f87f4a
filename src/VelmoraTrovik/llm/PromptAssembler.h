#pragma once

#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/llm/StructureRequest.h"

#include <QString>

namespace velmora {

// Builds the system and user prompts of a structure request for one kind of
// provider. Pure.
struct PromptAssembler {
    struct Assembled {
        QString system;
        QString user;
        bool truncated = false;
        StructureProviderKind provider = StructureProviderKind::localHTTP;
        QString requestFingerprint;

        bool operator==(const Assembled&) const = default;
    };

    static Assembled assemble(const StructureRequest& request, StructureProviderKind provider);
};

} // namespace velmora
