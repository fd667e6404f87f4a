#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The appearance the user chose.
enum class AppThemePreference { system, light, dark };

inline constexpr std::array<AppThemePreference, 3> kAllAppThemePreferences{AppThemePreference::system, AppThemePreference::light, AppThemePreference::dark};

// Raw values "system", "light", "dark".
inline QString toString(AppThemePreference value)
{
    switch (value) {
    case AppThemePreference::system:
        return QStringLiteral("system");
    case AppThemePreference::light:
        return QStringLiteral("light");
    case AppThemePreference::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

// Exact, case-sensitive match of a raw value.
inline std::optional<AppThemePreference> appThemePreferenceFromString(const QString& raw)
{
    for (AppThemePreference value : kAllAppThemePreferences) {
        if (toString(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace velmora
