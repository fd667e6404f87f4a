#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QLocale>
#include <QString>

namespace velmora {

// The locale of the interface language, for its numbers, dates and order of
// words: "zh_CN", "zh_TW" or "en_US".
inline QString localeNameOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhCN:
        return QStringLiteral("zh_CN");
    case AppLanguage::zhTW:
        return QStringLiteral("zh_TW");
    case AppLanguage::en:
        break;
    }
    return QStringLiteral("en_US");
}

inline QLocale localeOf(AppLanguage language)
{
    return QLocale(localeNameOf(language));
}

// The same locale as a language tag: "zh-CN", "zh-TW" or "en-US", also the
// locale speech is recognised in.
inline QString localeTagOf(AppLanguage language)
{
    return localeNameOf(language).replace(QLatin1Char('_'), QLatin1Char('-'));
}

// The ICU locale of the dates the interface words: the language's own for
// Chinese ("zh_CN", "zh_TW"); for English "en_US_POSIX", whose names and
// digits never follow the user's regional settings.
inline QString dateFormatLocaleNameOf(AppLanguage language)
{
    if (language == AppLanguage::en)
        return QStringLiteral("en_US_POSIX");
    return localeNameOf(language);
}

} // namespace velmora
