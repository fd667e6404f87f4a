/*
 * Pins how language strings become the app language and the recognition language, and what is then
 * derived from the pair. Strict decoders accept raw values alone, while the preference rule and
 * the lenient parser also take locale tags and end in a default instead of a failure. An automatic
 * recognition language leaves the choice to the app language.
 */
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(AppLanguage, PreferredLanguageRuleTakesTheFirstEntryThatMatches)
{
    // An English entry is a match, not a fallback, so "en-GB" wins over a later "zh-CN". A script
    // subtag outranks the region: "zh-Hans-HK" gives zhCN, while a bare "zh-MO" gives zhTW.
    const struct {
        QStringList preferred;
        AppLanguage expected;
    } cases[] = {
        {{"fr-FR", "zh_TW"}, AppLanguage::zhTW},
        {{"zh-Hant-HK"}, AppLanguage::zhTW},
        {{"zh-Hans-HK"}, AppLanguage::zhCN},
        {{"zh-MO"}, AppLanguage::zhTW},
        {{"ZH_hk"}, AppLanguage::zhTW},
        {{"de-DE", "ja-JP"}, AppLanguage::en},
        {{"en-GB", "zh-CN"}, AppLanguage::en},
        {{"ja", "zh"}, AppLanguage::zhCN},
        {{}, AppLanguage::en},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appLanguageFromPreferredLanguages(c.preferred), c.expected) << c.preferred.join(",").toStdString();
}

TEST(AppLanguage, RawValuesMatchExactly)
{
    // Raw values are case-sensitive and carry no hyphen.
    EXPECT_EQ(appLanguageFromString("zhTW"), AppLanguage::zhTW);
    EXPECT_EQ(appLanguageFromString("zh-TW"), std::nullopt);
    EXPECT_EQ(appLanguageFromString("EN"), std::nullopt);
}

TEST(RecognitionLanguage, ParseMatchesWholeStringsOnly)
{
    // This table differs from the preference rule: "zh-Hant-HK" gives automatic here but zhTW
    // there, and case or a leading space is not forgiven.
    const struct {
        const char* text;
        RecognitionLanguage expected;
    } cases[] = {
        {"auto", RecognitionLanguage::automatic}, {"zhCN", RecognitionLanguage::zhCN},
        {"zhTW", RecognitionLanguage::zhTW},      {"en", RecognitionLanguage::en},
        {"zh-CN", RecognitionLanguage::zhCN},     {"zh_CN", RecognitionLanguage::zhCN},
        {"zh-Hans", RecognitionLanguage::zhCN},   {"zh-Hans-CN", RecognitionLanguage::zhCN},
        {"zh-TW", RecognitionLanguage::zhTW},     {"zh_TW", RecognitionLanguage::zhTW},
        {"zh-Hant", RecognitionLanguage::zhTW},   {"zh-Hant-TW", RecognitionLanguage::zhTW},
        {"zh-HK", RecognitionLanguage::zhTW},     {"en-US", RecognitionLanguage::en},
        {"en_US", RecognitionLanguage::en},       {"en-GB", RecognitionLanguage::en},
        {"ja-JP", RecognitionLanguage::en},       {"zh-Hant-HK", RecognitionLanguage::automatic},
        {"ZH-CN", RecognitionLanguage::automatic}, {" zhCN", RecognitionLanguage::automatic},
        {"", RecognitionLanguage::automatic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRecognitionLanguage(QString::fromUtf8(c.text)), c.expected) << c.text;
    // The strict decoder refuses an alias that the parser above accepts.
    EXPECT_EQ(recognitionLanguageFromString("zh-CN"), std::nullopt);
}

TEST(RecognitionLanguage, DerivedValues)
{
    using RL = RecognitionLanguage;
    // Automatic borrows the app language; an explicit choice overrides it.
    EXPECT_EQ(speechLocaleIdentifier(RL::automatic, AppLanguage::zhTW), "zh-TW");
    EXPECT_EQ(speechLocaleIdentifier(RL::automatic, AppLanguage::zhCN), "zh-CN");
    EXPECT_EQ(speechLocaleIdentifier(RL::automatic, AppLanguage::en), "en-US");
    EXPECT_EQ(speechLocaleIdentifier(RL::zhTW, AppLanguage::en), "zh-TW");
    EXPECT_EQ(speechLocaleIdentifier(RL::en, AppLanguage::zhCN), "en-US");
    EXPECT_EQ(languageHint(RL::automatic), std::nullopt);
    // The hint drops the script, so zhTW becomes plain "zh".
    EXPECT_EQ(languageHint(RL::zhTW), "zh");
    EXPECT_EQ(languageHint(RL::en), "en");
    EXPECT_EQ(structureLanguage(RL::automatic, AppLanguage::zhTW), AppLanguage::zhTW);
    EXPECT_EQ(structureLanguage(RL::zhCN, AppLanguage::en), AppLanguage::zhCN);
    for (RL language : kAllRecognitionLanguages)
        EXPECT_EQ(recognitionLanguageFromString(toString(language)), language);
}
