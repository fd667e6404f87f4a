#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The interface language. Every user-visible text is chosen by it.
enum class AppLanguage { zhCN, zhTW, en };

inline constexpr std::array<AppLanguage, 3> kAllAppLanguages{AppLanguage::zhCN, AppLanguage::zhTW,
                                                             AppLanguage::en};

inline QString toString(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("zhCN");
    case AppLanguage::zhTW:
        return QStringLiteral("zhTW");
    case AppLanguage::en:
        return QStringLiteral("en");
    }
    return QStringLiteral("en");
}

// Exact, case-sensitive match of the raw value; anything else gives no value.
inline std::optional<AppLanguage> appLanguageFromString(const QString& raw)
{
    if (raw == QLatin1String("zhCN"))
        return AppLanguage::zhCN;
    if (raw == QLatin1String("zhTW"))
        return AppLanguage::zhTW;
    if (raw == QLatin1String("en"))
        return AppLanguage::en;
    return std::nullopt;
}

} // namespace velmora
