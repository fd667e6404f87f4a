#include "VelmoraTrovik/values/ModelQualitySpeedTier.h"

namespace velmora {

using ID = ModelQualitySpeedTier::Profile::ID;

const QList<ModelQualitySpeedTier::Profile>& ModelQualitySpeedTier::all()
{
    static const QList<Profile> table {
        { ID::speed, QStringLiteral("~0.5 GB"), DeliveryEngine::apple, std::nullopt, std::nullopt,
            StructureProviderKind::localHTTP, QStringLiteral("qwen3:0.6b"), 2, 5 },
        { ID::gemmaE2B, QStringLiteral("~0.8\u20131.1 GB"), DeliveryEngine::apple, std::nullopt, std::nullopt,
            StructureProviderKind::localHTTP, QStringLiteral("gemma4:e2b"), 3, 4 },
        { ID::balanced, QStringLiteral("~2.5 GB"), DeliveryEngine::apple, std::nullopt, std::nullopt,
            StructureProviderKind::localHTTP, QStringLiteral("qwen3.5:4b"), 4, 4 },
        { ID::localLight, QStringLiteral("~3.2 GB"), DeliveryEngine::qwen3Asr, QwenAsrModelVariant::b06q4,
            std::nullopt, StructureProviderKind::localHTTP, QStringLiteral("qwen3.5:4b"), 4, 3 },
        { ID::quality, QStringLiteral("~8.3 GB"), DeliveryEngine::qwen3Asr, QwenAsrModelVariant::full,
            std::nullopt, StructureProviderKind::localHTTP, QStringLiteral("gemma4:e4b"), 5, 2 },
    };
    return table;
}

const ModelQualitySpeedTier::Profile& ModelQualitySpeedTier::profile(Profile::ID id)
{
    for (const Profile& row : all()) {
        if (row.id == id)
            return row;
    }
    return all().front();
}

QString toString(ModelQualitySpeedTier::Profile::ID id)
{
    switch (id) {
    case ID::speed:
        return QStringLiteral("speed");
    case ID::gemmaE2B:
        return QStringLiteral("gemmaE2B");
    case ID::balanced:
        return QStringLiteral("balanced");
    case ID::localLight:
        return QStringLiteral("localLight");
    case ID::quality:
        return QStringLiteral("quality");
    }
    return QStringLiteral("speed");
}

std::optional<ModelQualitySpeedTier::Profile::ID> modelQualitySpeedTierIDFromString(const QString& raw)
{
    for (ID id : { ID::speed, ID::gemmaE2B, ID::balanced, ID::localLight, ID::quality }) {
        if (toString(id) == raw)
            return id;
    }
    return std::nullopt;
}

} // namespace velmora
