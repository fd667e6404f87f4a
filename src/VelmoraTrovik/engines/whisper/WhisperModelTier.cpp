#include "VelmoraTrovik/engines/whisper/WhisperModelTier.h"

namespace velmora {

QString toString(WhisperModelTier tier)
{
    switch (tier) {
    case WhisperModelTier::small:
        return QStringLiteral("small");
    case WhisperModelTier::medium:
        return QStringLiteral("medium");
    case WhisperModelTier::largeV3Turbo:
        return QStringLiteral("largeV3Turbo");
    case WhisperModelTier::largeV3:
        return QStringLiteral("largeV3");
    }
    return QStringLiteral("small");
}

std::optional<WhisperModelTier> whisperModelTierFromString(const QString& raw)
{
    for (WhisperModelTier tier : kAllWhisperModelTiers) {
        if (toString(tier) == raw)
            return tier;
    }
    return std::nullopt;
}

} // namespace velmora
