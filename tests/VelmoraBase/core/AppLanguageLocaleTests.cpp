#include "VelmoraBase/core/AppLanguageLocale.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One mapping from the interface language: the locale of its numbers and
// order of words, the speech locale's tag, and the date formats' ICU
// locale, which differs from the first for English alone.
TEST(AppLanguageLocale, EachLanguageHasItsLocaleTagAndDateLocale)
{
    struct Case {
        AppLanguage language;
        const char* name;
        const char* tag;
        const char* dateLocale;
        QLocale::Language qtLanguage;
        QLocale::Territory qtTerritory;
    };
    const Case cases[] = {
        { AppLanguage::zhCN, "zh_CN", "zh-CN", "zh_CN", QLocale::Chinese, QLocale::China },
        { AppLanguage::zhTW, "zh_TW", "zh-TW", "zh_TW", QLocale::Chinese, QLocale::Taiwan },
        { AppLanguage::en, "en_US", "en-US", "en_US_POSIX", QLocale::English, QLocale::UnitedStates },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(localeNameOf(c.language), QString::fromLatin1(c.name));
        EXPECT_EQ(localeTagOf(c.language), QString::fromLatin1(c.tag));
        EXPECT_EQ(dateFormatLocaleNameOf(c.language), QString::fromLatin1(c.dateLocale));
        EXPECT_EQ(localeOf(c.language).language(), c.qtLanguage);
        EXPECT_EQ(localeOf(c.language).territory(), c.qtTerritory);
    }
}

} // namespace
} // namespace velmora
