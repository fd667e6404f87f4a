/*
 * Checks, by table, the two functions that turn a locale or a language name into a Whisper
 * language code, which differ in what they do with empty input.
 */
#include "VelmoraTrovik/engines/whisper/WhisperLanguageCode.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Either separator ends the language part, and its case is folded: JA-jp gives ja. With no
// language part at all the result is zh.
TEST(WhisperLanguageCodeTest, MapsLocalesToLanguagePart)
{
    struct Case {
        const char* locale;
        const char* code;
    };
    const Case cases[] = {
        {"zh-Hans-CN", "zh"}, {"en_US", "en"}, {"JA-jp", "ja"}, {"fr-FR", "fr"},
        {"de_DE", "de"},      {"pt_BR", "pt"}, {"yue", "yue"},  {"", "zh"},
        {"--", "zh"},         {"_", "zh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(whisperLanguageCode(QString::fromLatin1(c.locale)), QString::fromLatin1(c.code)) << c.locale;
}

// Case and outer blanks are ignored. A code or an unknown name passes through, and empty stays
// empty instead of becoming zh.
TEST(WhisperLanguageCodeTest, FullNamesOfWhisperLanguagesBecomeTheirCodes)
{
    const std::pair<const char*, const char*> cases[] = {
        { "english", "en" },
        { "Chinese", "zh" },
        { " japanese ", "ja" },
        { "haitian creole", "ht" },
        { "hawaiian", "haw" },
        { "cantonese", "yue" },
        { "en", "en" },
        { "", "" },
        { "elvish", "elvish" },
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(whisperLanguageCodeOfName(QString::fromLatin1(name)), QString::fromLatin1(code)) << name;
}

} // namespace
} // namespace velmora
