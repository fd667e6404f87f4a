#pragma once

#include "VelmoraTrovik/values/DeliveryEngine.h"
#include "VelmoraTrovik/values/QwenAsrModelVariant.h"
#include "VelmoraTrovik/values/StructureProviderKind.h"
#include "VelmoraTrovik/values/WhisperModelTier.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmora {

// Preset pairs of a recognition model and a local structuring model, from
// fastest and smallest to best quality. Applying one and recognising the
// current one work on the settings (llm/ModelQualitySpeedTierSettings.h).
struct ModelQualitySpeedTier {
    struct Profile {
        enum class ID { speed, gemmaE2B, balanced, localLight, quality };

        ID id = ID::speed;
        QString combinedSizeLabel;
        DeliveryEngine deliveryEngine = DeliveryEngine::apple;
        std::optional<QwenAsrModelVariant> qwenVariant;
        std::optional<WhisperModelTier> whisperTier;
        StructureProviderKind structureProvider = StructureProviderKind::localHTTP;
        QString structureLocalModel;
        int qualityScore = 0; // 5 highest
        int speedScore = 0; // 5 highest

        bool operator==(const Profile&) const = default;
    };

    // Every preset, fastest first.
    static const QList<Profile>& all();
    static const Profile& profile(Profile::ID id);
};

// Raw values "speed", "gemmaE2B", "balanced", "localLight", "quality".
QString toString(ModelQualitySpeedTier::Profile::ID id);
std::optional<ModelQualitySpeedTier::Profile::ID> modelQualitySpeedTierIDFromString(const QString& raw);

} // namespace velmora
