/*
 * Checks the questions asked about single code points (category, script, name, emoji properties)
 * and the string functions built on such questions. Strings are walked by code point, so
 * characters outside the basic plane count once although they take two UTF-16 units. The emoji
 * tests separate the properties of one code point from the question of whether a whole string is
 * one recommended emoji. The trimming tests compare three sets of characters, each wider than the
 * one before.
 */
#include "VelmoraBase/text/Emoji.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/UnicodeProperties.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace velmora;

using P = UnicodeProperties;
using GC = GeneralCategory;

TEST(UnicodeProperties, CategoryAndPropertyOfEachCodePoint)
{
    struct Case {
        char32_t c;
        GeneralCategory category;
        bool letter;
        bool alphabetic;
        bool number;
        bool numeric;
        bool whiteSpace;
        const char* script;
    };
    // The flags are independent of one another and cannot be derived from the category alone. 五 is
    // a letter with a numeric value, so it is numeric but not a number; Ⅻ is a number that is
    // alphabetic without being a letter. Line feed and U+0085 are controls and still white space,
    // while the zero-width space is neither a separator nor white space. Zyyy, Zinh and Zzzz are
    // the script codes for common, inherited and unknown.
    const Case cases[] = {
        { U'a', GC::lowercaseLetter, true, true, false, false, false, "Latn" },
        { U'Ä', GC::uppercaseLetter, true, true, false, false, false, "Latn" },
        { U'中', GC::otherLetter, true, true, false, false, false, "Hani" },
        { U'\U00020000', GC::otherLetter, true, true, false, false, false, "Hani" },
        { U'五', GC::otherLetter, true, true, false, true, false, "Hani" },
        { U'あ', GC::otherLetter, true, true, false, false, false, "Hira" },
        { U'7', GC::decimalNumber, false, false, true, true, false, "Zyyy" },
        { U'½', GC::otherNumber, false, false, true, true, false, "Zyyy" },
        { U'Ⅻ', GC::letterNumber, false, true, true, true, false, "Latn" },
        { U'\u0301', GC::nonspacingMark, false, false, false, false, false, "Zinh" },
        { U'!', GC::otherPunctuation, false, false, false, false, false, "Zyyy" },
        { U'「', GC::openPunctuation, false, false, false, false, false, "Zyyy" },
        { U'$', GC::currencySymbol, false, false, false, false, false, "Zyyy" },
        { U' ', GC::spaceSeparator, false, false, false, false, true, "Zyyy" },
        { U'\u3000', GC::spaceSeparator, false, false, false, false, true, "Zyyy" },
        { U'\u00A0', GC::spaceSeparator, false, false, false, false, true, "Zyyy" },
        { U'\u2028', GC::lineSeparator, false, false, false, false, true, "Zyyy" },
        { U'\n', GC::control, false, false, false, false, true, "Zyyy" },
        { U'\u0085', GC::control, false, false, false, false, true, "Zyyy" },
        { U'\u200B', GC::format, false, false, false, false, false, "Zyyy" },
        { U'\uE000', GC::privateUse, false, false, false, false, false, "Zzzz" },
        { U'\u0378', GC::unassigned, false, false, false, false, false, "Zzzz" },
    };
    for (const auto& c : cases) {
        // Labels a failure with the code point in hexadecimal, since several of these characters
        // would be invisible in the output.
        const auto label = QString::number(uint(c.c), 16).toStdString();
        EXPECT_EQ(P::generalCategory(c.c), c.category) << label;
        EXPECT_EQ(P::isLetter(c.c), c.letter) << label;
        EXPECT_EQ(P::isAlphabetic(c.c), c.alphabetic) << label;
        EXPECT_EQ(P::isNumber(c.c), c.number) << label;
        EXPECT_EQ(P::isNumeric(c.c), c.numeric) << label;
        EXPECT_EQ(P::isWhiteSpace(c.c), c.whiteSpace) << label;
        EXPECT_EQ(P::script(c.c), QLatin1String(c.script)) << label;
    }
    EXPECT_TRUE(P::isDecimalDigit(U'٣'));
    // ½ counts as a number but has no place in a decimal numeral. The Arabic-Indic digit above
    // does, so a digit here need not be ASCII, and a parser cannot get its value by subtracting
    // '0'.
    EXPECT_FALSE(P::isDecimalDigit(U'½'));
    EXPECT_TRUE(P::isMark(U'\u0301'));
    EXPECT_TRUE(P::isPunctuation(U'。'));
    EXPECT_TRUE(P::isSymbol(U'+'));
    EXPECT_TRUE(P::isSeparator(U'\u2029'));
    // Separators go by category. A tab is white space, but its category is control, so this is
    // false and the control test below is true.
    EXPECT_FALSE(P::isSeparator(U'\t'));
    EXPECT_TRUE(P::isControl(U'\t'));
    EXPECT_TRUE(P::isFormat(U'\uFEFF'));
}

TEST(UnicodeProperties, ScriptsByCodeOrLongName)
{
    EXPECT_TRUE(P::isHan(U'中'));
    EXPECT_TRUE(P::isHan(U'\U0002A700'));
    EXPECT_FALSE(P::isHan(U'あ'));
    // The ideographic full stop has the script common, because several scripts share it. Han text
    // with its punctuation is therefore not made up of Han characters alone.
    EXPECT_FALSE(P::isHan(U'。'));
    EXPECT_TRUE(P::isInScript(U'中', u"Han"));
    EXPECT_TRUE(P::isInScript(U'中', u"Hani"));
    EXPECT_TRUE(P::isInScript(U'Ж', u"Cyrillic"));
    EXPECT_FALSE(P::isInScript(U'a', u"Han"));
    // An unknown script name answers false instead of reporting an error, so a misspelled name
    // looks just like a character of another script.
    EXPECT_FALSE(P::isInScript(U'a', u"NoSuchScript"));
}

TEST(UnicodeProperties, StringTestsWalkCodePointsNotUtf16Units)
{
    // Two characters in four UTF-16 units. A test that looked at the units one by one would meet
    // surrogates, which are not Han, and answer false.
    const QString astralHan = QStringLiteral("\U00020000\U0002A700");
    EXPECT_TRUE(P::consistsOfScalars(astralHan, P::isHan));
    EXPECT_TRUE(P::consistsOfScalars(u"中文", P::isHan));
    EXPECT_FALSE(P::consistsOfScalars(u"中a", P::isHan));
    // An empty string passes this test, having no character that fails, yet contains nothing. A
    // caller that needs at least one Han character has to check for emptiness itself.
    EXPECT_TRUE(P::consistsOfScalars(u"", P::isHan));
    EXPECT_TRUE(P::containsScalar(u"abc中", P::isHan));
    EXPECT_FALSE(P::containsScalar(u"abc", P::isHan));
    EXPECT_FALSE(P::containsScalar(u"", P::isHan));
    EXPECT_TRUE(P::containsScalar(u"x1", [](char32_t c) { return P::isNumber(c); }));
    EXPECT_EQ(P::firstScalar(u"\U0001F600x"), U'\U0001F600');
    // Empty text gives U+0000, the same value as text that begins with a NUL, so the result alone
    // does not tell the two apart.
    EXPECT_EQ(P::firstScalar(u""), U'\0');
}

TEST(UnicodeProperties, CharacterNames)
{
    EXPECT_EQ(P::name(U'a'), QStringLiteral("LATIN SMALL LETTER A"));
    EXPECT_EQ(P::name(U'\U0001F600'), QStringLiteral("GRINNING FACE"));
    // Unified ideographs have no names of their own; the name is a fixed prefix and the code point
    // in hexadecimal.
    EXPECT_EQ(P::name(U'中'), QStringLiteral("CJK UNIFIED IDEOGRAPH-4E2D"));
    EXPECT_EQ(P::name(U'\u3000'), QStringLiteral("IDEOGRAPHIC SPACE"));
    // Controls and unassigned code points have no name in the standard, and the result is an empty
    // string, not a made-up label.
    EXPECT_TRUE(P::name(U'\n').isEmpty());
    EXPECT_TRUE(P::name(U'\u0378').isEmpty());
}

TEST(Emoji, CodePointProperties)
{
    struct Case {
        char32_t c;
        bool emoji;
        bool presentation;
        bool pictographic;
        bool modifier;
    };
    // Having the emoji property does not mean being shown as one. The number sign and the digits
    // have it because they begin keycap sequences, so isEmoji() alone would accept ordinary
    // numbers. Skin tones and regional indicators are shown as emoji by default but are not
    // pictographic.
    const Case cases[] = {
        { U'\U0001F600', true, true, true, false }, // grinning face
        { U'\u263A', true, false, true, false }, // smiling face: text style by default
        { U'#', true, false, false, false }, // keycap base only
        { U'7', true, false, false, false },
        { U'\U0001F3FD', true, true, false, true }, // skin tone
        { U'\U0001F1E8', true, true, false, false }, // regional indicator
        { U'a', false, false, false, false },
        { U'中', false, false, false, false },
    };
    for (const auto& c : cases) {
        const auto label = QString::number(uint(c.c), 16).toStdString();
        EXPECT_EQ(Emoji::isEmoji(c.c), c.emoji) << label;
        EXPECT_EQ(Emoji::isEmojiPresentation(c.c), c.presentation) << label;
        EXPECT_EQ(Emoji::isExtendedPictographic(c.c), c.pictographic) << label;
        EXPECT_EQ(Emoji::isEmojiModifier(c.c), c.modifier) << label;
    }
    EXPECT_TRUE(Emoji::isEmojiModifierBase(U'\U0001F44D'));
    EXPECT_TRUE(Emoji::isEmojiComponent(U'\u200D'));
    EXPECT_TRUE(Emoji::isRegionalIndicator(U'\U0001F1FA'));
}

TEST(Emoji, RgiSequencesAreWholeEmojiOnly)
{
    struct Case {
        const char* name;
        QString text;
        bool rgi;
    };
    // The string has to be one complete sequence. The family is four people joined by three
    // U+200D, eleven UTF-16 units that count as one emoji, while two faces side by side are
    // refused. The number sign has the emoji property but needs its selector and keycap mark, and
    // two regional indicators form a flag only if the pair is a known region.
    const Case cases[] = {
        { "single emoji", QStringLiteral("\U0001F600"), true },
        { "zwj family", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"), true },
        { "modifier sequence", QStringLiteral("\U0001F44D\U0001F3FD"), true },
        { "flag", QStringLiteral("\U0001F1E8\U0001F1F3"), true },
        { "keycap", QStringLiteral("#\uFE0F\u20E3"), true },
        { "text-default character with emoji selector", QStringLiteral("\u263A\uFE0F"), true },
        { "unknown region", QStringLiteral("\U0001F1E6\U0001F1E6"), false },
        { "two emoji", QStringLiteral("\U0001F600\U0001F600"), false },
        { "bare number sign", QStringLiteral("#"), false },
        { "letter", QStringLiteral("a"), false },
        { "empty", QString(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Emoji::isRgiEmoji(c.text), c.rgi) << c.name;
}

TEST(Emoji, RgiListHoldsExactlyTheRecommendedSet)
{
    const QStringList& list = Emoji::rgiEmojiSequences();
    ASSERT_FALSE(list.isEmpty());
    // Ties the list to the predicate: whatever is listed must also be accepted when asked about
    // alone.
    for (const QString& emoji : list)
        ASSERT_TRUE(Emoji::isRgiEmoji(emoji)) << emoji.toStdString();
    // A set drops repeats, so the sizes agree only when the list has none.
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size()) << "no duplicates";
    // One sample of each kind: a single character, a flag, a keycap, a skin tone and a flag
    // spelled with tag characters. A list built from single code points alone would fail here.
    for (const QString& expected : { QStringLiteral("\U0001F600"), QStringLiteral("\U0001F1E8\U0001F1F3"),
             QStringLiteral("#\uFE0F\u20E3"), QStringLiteral("\U0001F44D\U0001F3FD"),
             QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F") })
        EXPECT_TRUE(list.contains(expected)) << expected.toStdString();
    // The last of these is half a flag: a regional indicator has the emoji property but is no
    // emoji by itself.
    for (const QString& absent : { QStringLiteral("#"), QStringLiteral("\U0001F1E6\U0001F1E6"),
             QStringLiteral("\U0001F1E8") })
        EXPECT_FALSE(list.contains(absent)) << absent.toStdString();
}

TEST(TextTrimming, TheThreeTrimSets)
{
    for (char32_t c : { U'\t', U'\n', U'\u000B', U'\u000C', U'\r', U'\u0085', U' ', U'\u00A0', U'\u1680',
             U'\u2000', U'\u202F', U'\u205F', U'\u3000', U'\u2028', U'\u2029' })
        EXPECT_TRUE(TextTrimming::isWhitespaceOrNewline(c)) << uint(c);
    // Looking blank is not enough to be trimmed. U+200B, U+FEFF and U+180E are invisible or nearly
    // so, but they lack the White_Space property and have to survive.
    for (char32_t c : { U'a', U'\u200B', U'\uFEFF', U'\u001C', U'\0', U'\u180E' })
        EXPECT_FALSE(TextTrimming::isWhitespaceOrNewline(c)) << uint(c);
    for (char32_t c : { U'\t', U' ', U'\u00A0', U'\u1680', U'\u2000', U'\u202F', U'\u205F', U'\u3000' })
        EXPECT_TRUE(TextTrimming::isWhitespace(c)) << uint(c);
    // The vertical tab and U+0085 count as line breaks here, along with the two Unicode
    // separators, so the narrower set leaves them in place.
    for (char32_t c : { U'\n', U'\r', U'\u000B', U'\u0085', U'\u2028', U'\u2029', U'\u200B', U'a' })
        EXPECT_FALSE(TextTrimming::isWhitespace(c)) << uint(c);

    struct Case {
        const char* name;
        QString text;
        QString spacesAndTabs;
        QString whitespaces;
        QString whitespacesAndNewlines;
    };
    // Trimming stops at the first character outside the set, even if more blanks lie behind it. In
    // the wide-space case the middle set removes U+3000 and U+00A0, then halts at U+2028; at the
    // other end U+000B stops it at once. Trimming also goes by code point: a space that carries a
    // combining mark is removed and the mark is left at the front.
    const Case cases[] = {
        { "spaces and tabs", QStringLiteral(" \t a b \t"), QStringLiteral("a b"), QStringLiteral("a b"),
            QStringLiteral("a b") },
        { "line breaks stay in the narrow sets", QStringLiteral("\n a \r\n"), QStringLiteral("\n a \r\n"),
            QStringLiteral("\n a \r\n"), QStringLiteral("a") },
        { "wide space and separators", QStringLiteral("\u3000\u00A0\u2028x y\u2029\u0085\u000B"),
            QStringLiteral("\u3000\u00A0\u2028x y\u2029\u0085\u000B"),
            QStringLiteral("\u2028x y\u2029\u0085\u000B"), QStringLiteral("x y") },
        { "zero-width space is not white space", QStringLiteral("\u200Bx\u200B"),
            QStringLiteral("\u200Bx\u200B"), QStringLiteral("\u200Bx\u200B"),
            QStringLiteral("\u200Bx\u200B") },
        { "a combining mark after a space stays", QStringLiteral(" \u0301a"), QStringLiteral("\u0301a"),
            QStringLiteral("\u0301a"), QStringLiteral("\u0301a") },
        { "only blanks", QStringLiteral(" \t\n"), QStringLiteral("\n"), QStringLiteral("\n"), QString() },
        { "empty", QString(), QString(), QString(), QString() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextTrimming::trimmedSpacesAndTabs(c.text), c.spacesAndTabs) << c.name;
        EXPECT_EQ(TextTrimming::trimmedWhitespaces(c.text), c.whitespaces) << c.name;
        EXPECT_EQ(TextTrimming::trimmedWhitespacesAndNewlines(c.text), c.whitespacesAndNewlines) << c.name;
    }
    // Blank means that the widest of the three sets would leave nothing, so line breaks and the
    // ideographic space count, and so does an empty string.
    EXPECT_TRUE(TextTrimming::isBlank(u" \t\r\n\u3000"));
    EXPECT_TRUE(TextTrimming::isBlank(u""));
    EXPECT_FALSE(TextTrimming::isBlank(u" x "));
}
