#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The protocol of the local model endpoint; auto probes it.
enum class StructureLocalEndpointKind { automatic, ollama, openaiCompat };

inline constexpr std::array<StructureLocalEndpointKind, 3> kAllStructureLocalEndpointKinds{StructureLocalEndpointKind::automatic, StructureLocalEndpointKind::ollama, StructureLocalEndpointKind::openaiCompat};

// Raw values "auto", "ollama", "openaiCompat".
inline QString toString(StructureLocalEndpointKind value)
{
    switch (value) {
    case StructureLocalEndpointKind::automatic:
        return QStringLiteral("auto");
    case StructureLocalEndpointKind::ollama:
        return QStringLiteral("ollama");
    case StructureLocalEndpointKind::openaiCompat:
        return QStringLiteral("openaiCompat");
    }
    return QStringLiteral("auto");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<StructureLocalEndpointKind> structureLocalEndpointKindFromString(const QString& raw)
{
    for (StructureLocalEndpointKind value : kAllStructureLocalEndpointKinds) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
