#include "VelmoraTrovik/values/LongSessionLanguage.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(LongSessionLanguage, RawValuesRoundTripAndMatchExactly)
{
    for (const LongSessionLanguage language : kAllLongSessionLanguages)
        EXPECT_EQ(longSessionLanguageFromString(toString(language)), language);
    EXPECT_EQ(toString(LongSessionLanguage::mixed), "mixed");
    EXPECT_EQ(longSessionLanguageFromString(u"ZH"), std::nullopt);
    EXPECT_EQ(longSessionLanguageFromString(u"zh-CN"), std::nullopt);
    EXPECT_EQ(longSessionLanguageFromString(u""), std::nullopt);
}

TEST(LongSessionLanguage, ContinuityContextIsTheTrimmedTextExceptForMixedOrBlank)
{
    const struct {
        LongSessionLanguage language;
        const char* text;
        std::optional<QString> expected;
    } cases[] = {
        { LongSessionLanguage::zh, " \n上一段的结尾。\t", QStringLiteral("上一段的结尾。") },
        { LongSessionLanguage::en, "\u3000previous words \r\n", QStringLiteral("previous words") },
        { LongSessionLanguage::zh, "inner  spaces\nstay", QStringLiteral("inner  spaces\nstay") },
        { LongSessionLanguage::mixed, "上一段 and more", std::nullopt },
        { LongSessionLanguage::zh, " \n\t\u00a0", std::nullopt },
        { LongSessionLanguage::en, "", std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(continuityContext(c.language, QString::fromUtf8(c.text)), c.expected)
            << toString(c.language).toStdString() << " / " << c.text;
    }
}
