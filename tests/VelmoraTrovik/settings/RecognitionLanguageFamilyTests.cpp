/*
 * Pins two parsers that turn language tags into the Chinese or English family: one takes a single
 * token, the other a separated list. Both report failure as an empty optional instead of falling
 * back to a family, so refused inputs appear in the tables as nullopt. The list cases follow from
 * the token cases: each part between separators must pass as a token by itself, and one failure
 * voids the whole list.
 */
#include "VelmoraTrovik/settings/RecognitionLanguageFamily.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

constexpr auto zh = RecognitionLanguageFamily::chinese;
constexpr auto en = RecognitionLanguageFamily::english;

std::string describe(const std::optional<QList<RecognitionLanguageFamily>>& families)
{
    // "none" keeps a missing result apart from an empty list, which would print as an empty
    // string.
    if (!families)
        return "none";
    QStringList names;
    for (const auto family : *families)
        names.append(toString(family));
    return names.join(",").toStdString();
}

} // namespace

TEST(RecognitionLanguageFamily, RawValuesRoundTrip)
{
    // The loop alone would still pass if both directions changed their spelling together, so the
    // literals after it fix the actual strings.
    for (const auto family : { zh, en })
        EXPECT_EQ(recognitionLanguageFamilyFromString(toString(family)), family);
    EXPECT_EQ(toString(zh), "chinese");
    EXPECT_EQ(toString(en), "english");
    EXPECT_EQ(recognitionLanguageFamilyFromString(u"Chinese"), std::nullopt);
}

TEST(RecognitionLanguageFamily, SingleTokenRecognisesCodesNamesQualifiersAndAccents)
{
    // The first subtag decides: "en-zh" is English and "ja-zh" is refused although a known code
    // follows. An empty leading subtag does not count, so "-zh" is Chinese.
    const struct {
        const char* token;
        std::optional<RecognitionLanguageFamily> expected;
    } cases[] = {
        // Codes, in any case and with "_" for "-"; a region subtag is ignored.
        { "zh", zh },
        { "ZH-cn", zh },
        { "zh_Hant_TW", zh },
        { "yue-HK", zh },
        { "cmn", zh },
        { "EN", en },
        { "en-US", en },
        { "eng", en },
        { "-zh", zh },
        { "en-zh", en },
        { "ja", std::nullopt },
        { "ja-zh", std::nullopt },
        { "ko-KR", std::nullopt },
        // Names, spaces and hyphens inside a name folded away.
        { "Chinese", zh },
        { "Min Nan", zh },
        { "Hong-Kong", zh },
        { "wu language", zh },
        { "Shanghainese", zh },
        { "粵語", zh },
        { "四川话", zh },
        { "英語", en },
        { "English", en },
        // Spaces do not separate subtags.
        { "en us", std::nullopt },
        { "French", std::nullopt },
        // A qualifier must name the same family, or nothing.
        { "Chinese (Mandarin)", zh },
        { "chinese ( zh-hk )", zh },
        { "chinese ()", zh },
        { "English (US)", std::nullopt },
        { "chinese (english)", std::nullopt },
        { "japanese (chinese)", std::nullopt },
        { "(zh)", std::nullopt },
        // Inside the parentheses only spaces are trimmed, not line breaks.
        { "chinese (\nmandarin)", std::nullopt },
        // Accents.
        { "Cantonese accent", zh },
        { "zh-accent", zh },
        { "english_accent", en },
        { "Japanese accent", std::nullopt },
        { "accent", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeSingleLanguageToken(QString::fromUtf8(c.token)), c.expected) << c.token;
}

TEST(RecognitionLanguageFamily, IdentifierListsGiveFamiliesInOrderOrNothingWhenAnyTagIsUnknown)
{
    using Families = QList<RecognitionLanguageFamily>;
    // Input with no tag left after splitting gives nullopt, not an empty list. Empty parts are
    // dropped but repeated families stay: "zh;; zh-TW ," yields Chinese twice.
    const struct {
        std::optional<QString> identifier;
        std::optional<Families> expected;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { QString(), std::nullopt },
        { QStringLiteral(" \n\t"), std::nullopt },
        { QStringLiteral(" , ;/"), std::nullopt },
        { QStringLiteral("\n zh-CN \t"), Families { zh } },
        { QStringLiteral("zh, en"), Families { zh, en } },
        { QStringLiteral("en/zh"), Families { en, zh } },
        { QStringLiteral("英语、中文"), Families { en, zh } },
        { QStringLiteral("zh;; zh-TW ,"), Families { zh, zh } },
        { QStringLiteral("zh,\n en"), Families { zh, en } },
        { QStringLiteral("zh, ja"), std::nullopt },
        { QStringLiteral("English (US), zh"), std::nullopt },
    };
    for (const auto& c : cases) {
        // The second parse serves the failure message; gtest evaluates streamed operands just when
        // the expectation fails.
        EXPECT_EQ(normalizedLanguageComponents(c.identifier), c.expected)
            << c.identifier.value_or("<none>").toStdString() << " gave "
            << describe(normalizedLanguageComponents(c.identifier));
    }
}
