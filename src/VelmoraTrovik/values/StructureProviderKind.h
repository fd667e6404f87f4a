#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// Where structuring requests go.
enum class StructureProviderKind { cloud, foundationModels, localHTTP };

inline constexpr std::array<StructureProviderKind, 3> kAllStructureProviderKinds{StructureProviderKind::cloud, StructureProviderKind::foundationModels, StructureProviderKind::localHTTP};

// The kinds settings offer: the on-device model never is.
inline constexpr std::array<StructureProviderKind, 2> kSelectableStructureProviderKinds{StructureProviderKind::cloud, StructureProviderKind::localHTTP};

// Raw values "cloud", "foundationModels", "localHTTP".
inline QString toString(StructureProviderKind value)
{
    switch (value) {
    case StructureProviderKind::cloud:
        return QStringLiteral("cloud");
    case StructureProviderKind::foundationModels:
        return QStringLiteral("foundationModels");
    case StructureProviderKind::localHTTP:
        return QStringLiteral("localHTTP");
    }
    return QStringLiteral("cloud");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<StructureProviderKind> structureProviderKindFromString(const QString& raw)
{
    for (StructureProviderKind value : kAllStructureProviderKinds) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
