/*
 * Prepares errors of the post-meeting analysis for display: a message for certain structure
 * errors, and one fixed, localised error for an analysis that is not available.
 */
#include "VelmoraTrovik/longsession/analysis/LongSessionPostMeetingAnalysis.h"

#include "VelmoraTrovik/llm/OpenAICompatibleClient.h"
#include "VelmoraTrovik/llm/StructureError.h"

namespace velmora {

std::optional<QString> LongSessionPostMeetingAnalysis::providerFailureMessage(
    const Error& error, AppLanguage lang, const std::optional<QString>& apiKey)
{
    using Kind = StructureError::Kind;
    const StructureError* structure = error.as<StructureError>();
    if (!structure)
        return std::nullopt;
    // Only these kinds get a message. Any other kind gives nullopt, just as an error that is no
    // StructureError does, so a caller cannot tell the two cases apart and needs its own text for
    // both.
    const Kind kind = structure->kind;
    if (kind != Kind::modelMissing && kind != Kind::http && kind != Kind::providerUnavailable
        && kind != Kind::underlying && kind != Kind::endpointNotFound && kind != Kind::unauthorized)
        return std::nullopt;
    return OpenAICompatibleClient::sanitizedProviderErrorMessage(errorMessage(*structure, lang), apiKey);
}

Error LongSessionPostMeetingAnalysis::unavailableError()
{
    return Error(QStringLiteral("Velmora.LongSession.PostMeetingAnalysis"), 1,
        LocalizedText { QStringLiteral("会后整理暂不可用。"), QStringLiteral("會後整理暫不可用。"),
            QStringLiteral("The post-meeting analysis is not available.") });
}

} // namespace velmora
