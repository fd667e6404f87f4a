/*
 * Converts the kind of resource behind a recogniser to its raw string and back, the parser trying
 * each kind against toString.
 */
#include "VelmoraTrovik/settings/RecognitionRuntimeProfile.h"

namespace velmora {

QString toString(RecognitionRuntimeResourceType type)
{
    switch (type) {
    case RecognitionRuntimeResourceType::localHeavyModel:
        return QStringLiteral("localHeavyModel");
    case RecognitionRuntimeResourceType::systemSpeech:
        return QStringLiteral("systemSpeech");
    case RecognitionRuntimeResourceType::unavailable:
        return QStringLiteral("unavailable");
    }
    return {};
}

std::optional<RecognitionRuntimeResourceType> recognitionRuntimeResourceTypeFromString(QStringView raw)
{
    // A kind left out of this list would still be written by toString but fail to parse.
    for (const auto type : { RecognitionRuntimeResourceType::localHeavyModel,
             RecognitionRuntimeResourceType::systemSpeech, RecognitionRuntimeResourceType::unavailable }) {
        if (raw == toString(type))
            return type;
    }
    return std::nullopt;
}

} // namespace velmora
