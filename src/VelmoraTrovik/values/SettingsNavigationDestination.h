/*
 * Names the settings pages a request can open and converts them to and from text; unknown text
 * gives nothing, so a caller can tell it from a real page.
 */
#pragma once

#include <QString>

#include <optional>

namespace velmora {

// The settings page a request opens; no destination means the general page.
enum class SettingsNavigationDestination { recognition, structure };

inline QString toString(SettingsNavigationDestination destination)
{
    switch (destination) {
    case SettingsNavigationDestination::recognition:
        return QStringLiteral("recognition");
    case SettingsNavigationDestination::structure:
        return QStringLiteral("structure");
    }
    return QStringLiteral("recognition");
}

inline std::optional<SettingsNavigationDestination> settingsNavigationDestinationFromString(
    const QString& raw)
{
    // Matching is exact and case-sensitive, and a new page must be added to this list before its
    // name can be read back.
    for (auto value :
        { SettingsNavigationDestination::recognition, SettingsNavigationDestination::structure }) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
