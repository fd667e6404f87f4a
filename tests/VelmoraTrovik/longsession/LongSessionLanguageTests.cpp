/*
 * Checks how long session languages, modes and phases are stored as text and read back, and how a
 * language is shown, migrated or detected. The parsers are strict and give nullopt for text they
 * don't know, whereas the migration takes an optional stored value and settles on a language for
 * every case listed. Detection and the continuity context can both answer with no value, so
 * callers have to handle that.
 */
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/values/LongSessionLanguage.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(LongSessionLanguage, RawValuesRoundTripAndMatchExactly)
{
    // The loop walks the shared list of languages, so a value added there without a matching
    // parser entry fails here.
    for (const LongSessionLanguage language : kAllLongSessionLanguages)
        EXPECT_EQ(longSessionLanguageFromString(toString(language)), language);
    // A round trip alone would still pass if writer and parser were renamed together; the literal
    // fixes the stored spelling itself.
    EXPECT_EQ(toString(LongSessionLanguage::mixed), "mixed");
    EXPECT_EQ(longSessionLanguageFromString(u"ZH"), std::nullopt);
    EXPECT_EQ(longSessionLanguageFromString(u"zh-CN"), std::nullopt);
    EXPECT_EQ(longSessionLanguageFromString(u""), std::nullopt);
}

// Only the ends are trimmed, so double spaces and line breaks inside the text survive. The
// ideographic space U+3000 and the no-break space U+00A0 count as blanks too. Text that is blank
// throughout gives nullopt rather than an empty string, and mixed gives nullopt even when there is
// text.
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

TEST(LongSessionLanguage, DisplayNamesInTheThreeInterfaceLanguages)
{
    // The first argument is the language being named, the second the language of the reader.
    EXPECT_EQ(displayName(LongSessionLanguage::zh, AppLanguage::zhCN), QStringLiteral("中文"));
    EXPECT_EQ(displayName(LongSessionLanguage::zh, AppLanguage::en), QStringLiteral("Chinese"));
    EXPECT_EQ(displayName(LongSessionLanguage::en, AppLanguage::zhTW), QStringLiteral("English"));
    EXPECT_EQ(displayName(LongSessionLanguage::mixed, AppLanguage::zhCN), QStringLiteral("中英混讲"));
    EXPECT_EQ(displayName(LongSessionLanguage::mixed, AppLanguage::zhTW), QStringLiteral("中英混講"));
    EXPECT_EQ(displayName(LongSessionLanguage::mixed, AppLanguage::en), QStringLiteral("Chinese + English"));
}

// Exact raw values are kept; other spellings are mapped. "EN-us" and "English" both become en
// despite their capitals, and "Auto" becomes mixed. "Mixed" is not the raw value "mixed" and lands
// on zh, so the exact match must not be loosened to ignore case without changing that result.
TEST(LongSessionLanguage, MigratingAStoredValueKeepsRawValuesAndMapsOlderOnes)
{
    const struct {
        std::optional<QString> stored;
        LongSessionLanguage expected;
    } cases[] = {
        { std::nullopt, LongSessionLanguage::mixed },
        { QString(), LongSessionLanguage::mixed },
        { QStringLiteral("zh"), LongSessionLanguage::zh },
        { QStringLiteral("en"), LongSessionLanguage::en },
        { QStringLiteral("mixed"), LongSessionLanguage::mixed },
        { QStringLiteral("English"), LongSessionLanguage::en },
        { QStringLiteral("EN-us"), LongSessionLanguage::en },
        { QStringLiteral("Auto"), LongSessionLanguage::mixed },
        { QStringLiteral("zh-Hans"), LongSessionLanguage::zh },
        { QStringLiteral("zhTW"), LongSessionLanguage::zh },
        { QStringLiteral("Mixed"), LongSessionLanguage::zh },
    };
    for (const auto& c : cases)
        EXPECT_EQ(migratingLongSessionLanguage(c.stored), c.expected)
            << c.stored.value_or("(none)").toStdString();
}

// The smaller script has to reach one character in twenty to make a transcript mixed. 19 Han and 1
// letter is 1/20, or 5%, and stays mixed; 20 Han and 1 letter is 1/21, about 4.8%, and counts as
// zh. The same limit holds the other way round. Digits, punctuation, kana and accented letters
// weigh nothing, so "ééé かな 字" is judged on its single Han character.
TEST(LongSessionLanguage, DetectionWeighsHanCharactersAgainstASCIILetters)
{
    // Nineteen is one short of the limit, so the rows below can sit on either side of it by adding
    // one character.
    const QString han19 = QString(19, QChar(u'字'));
    const struct {
        const char* name;
        QString transcript;
        std::optional<LongSessionLanguage> expected;
    } cases[] = {
        { "digits and punctuation only", QStringLiteral("123, 456。！"), std::nullopt },
        { "empty", QString(), std::nullopt },
        { "one Han character", QStringLiteral("好"), LongSessionLanguage::zh },
        { "one ASCII letter", QStringLiteral("a"), LongSessionLanguage::en },
        { "19 Han and 1 letter", han19 + u'a', LongSessionLanguage::mixed },
        { "20 Han and 1 letter", han19 + u'字' + u'a', LongSessionLanguage::zh },
        { "19 letters and 1 Han", QStringLiteral("abcdefghijklmnopqrs字"), LongSessionLanguage::mixed },
        { "20 letters and 1 Han", QStringLiteral("abcdefghijklmnopqrst字"), LongSessionLanguage::en },
        { "accented letters and kana are not counted", QStringLiteral("ééé かな 字"),
            LongSessionLanguage::zh },
        { "compatibility ideographs count as Han", QStringLiteral("\uF900 a"), LongSessionLanguage::mixed },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detectLongSessionLanguage(c.transcript), c.expected) << c.name;
}

TEST(LongSessionMode, RawValuesRoundTripAndMatchExactly)
{
    for (const LongSessionMode mode : kAllLongSessionModes)
        EXPECT_EQ(longSessionModeFromString(toString(mode)), mode);
    EXPECT_EQ(toString(LongSessionMode::file), "file");
    EXPECT_EQ(longSessionModeFromString(u"Live"), std::nullopt);
}

TEST(LongSessionPhase, RawValuesAreCaseSensitive)
{
    EXPECT_EQ(longSessionPhaseFromString(QStringLiteral("draining")), LongSessionPhase::draining);
    EXPECT_EQ(longSessionPhaseFromString(QStringLiteral("Draining")), std::nullopt);
}
