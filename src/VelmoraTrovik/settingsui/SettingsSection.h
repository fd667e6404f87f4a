#pragma once

#include "VelmoraBase/core/AppLanguage.h"
#include "VelmoraTrovik/values/SettingsNavigationDestination.h"

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The pages of the settings window, in sidebar order.
enum class SettingsSection {
    general,
    appearance,
    history,
    recognition,
    structure,
    quality,
    permissions,
    privacy
};

inline constexpr std::array<SettingsSection, 8> kAllSettingsSections { SettingsSection::general,
    SettingsSection::appearance, SettingsSection::history, SettingsSection::recognition,
    SettingsSection::structure, SettingsSection::quality, SettingsSection::permissions,
    SettingsSection::privacy };

// The raw value is the case name.
QString toString(SettingsSection section);
// Exact match: letter case counts and nothing is trimmed.
std::optional<SettingsSection> settingsSectionFromRawValue(const QString& raw);
QString settingsSectionTitle(SettingsSection section, AppLanguage language);
// The name of the section's symbol in the design kit's symbol table.
QString settingsSectionSymbol(SettingsSection section);
// The page a request opens: general without a destination.
SettingsSection initialSettingsSection(std::optional<SettingsNavigationDestination> destination);

} // namespace velmora
