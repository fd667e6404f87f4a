/*
 * Checks how text is folded for comparison and search, and how a result in the folded text is led
 * back to the original. The first tests look at the folded string and at its origins, from which a
 * range of folded units becomes a range of source units; searching is tested next, because its
 * matches depend on both. The later tests compare routes that have to agree: a short haystack with
 * a long one, plain ASCII and ideographs with text that takes the steps, and case folding with
 * ICU. Locations and lengths count UTF-16 units throughout, not characters.
 */
#include "VelmoraBase/text/TextFolding.h"

#include <unicode/unistr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace velmora;

namespace {

// Lowercasing and case folding are separate options and differ in length as well as letters:
// Straße stays at six units under kLower and grows to the seven of strasse under kCase. A test
// that swaps one for the other needs new offsets too.
constexpr FoldOptions kLower = FoldOption::lowercase;
constexpr FoldOptions kCase = FoldOption::caseFold;
constexpr FoldOptions kWidth = FoldOption::width;
constexpr FoldOptions kAccents = FoldOption::diacritics;
constexpr FoldOptions kComposed = FoldOption::composed;

// Cuts a match out of the original text, so a wrong offset shows up as wrong characters. The range
// has to lie inside the string, because sliced() does not clamp.
QString sourceText(const QString& original, TextRange range)
{
    return original.sliced(range.location, range.length);
}

} // namespace

TEST(TextFolding, FoldsCaseWidthAndDiacritics)
{
    struct Case {
        const char* name;
        QString text;
        FoldOptions options;
        QString expected;
    };
    // Some results depend on the order of the steps. The half-width ｶﾞ is two units: width folding
    // has to turn them into カ and a combining voiced mark before composition can join them to ガ.
    // In the same way İ shrinks to a single i only if its dot is removed before lowercasing can
    // split it into i and U+0307.
    const Case cases[] = {
        { "dotted capital I lowercases to two units", QStringLiteral("İ"), kLower,
            QStringLiteral("i\u0307") },
        { "POSIX locale keeps the dotted i for I", QStringLiteral("I"), kLower, QStringLiteral("i") },
        { "lowercase keeps sharp s", QStringLiteral("Straße"), kLower, QStringLiteral("straße") },
        { "case folding expands sharp s", QStringLiteral("Straße"), kCase, QStringLiteral("strasse") },
        { "lowercase uses final sigma", QStringLiteral("ΣΑΣ"), kLower, QStringLiteral("σας") },
        { "case folding has one sigma", QStringLiteral("ΣΑΣ"), kCase, QStringLiteral("σασ") },
        { "full-width letters and digits", QStringLiteral("ＡＢＣ１２３！"), kWidth,
            QStringLiteral("ABC123!") },
        { "ideographic space", QStringLiteral("a\u3000b"), kWidth, QStringLiteral("a b") },
        { "half-width katakana", QStringLiteral("ｶﾀｶﾅ"), kWidth, QStringLiteral("カタカナ") },
        { "half-width voiced mark composes", QStringLiteral("ｶﾞ"), kWidth | kComposed, QStringLiteral("ガ") },
        { "width folding leaves case", QStringLiteral("Ａb"), kWidth, QStringLiteral("Ab") },
        { "precomposed accent", QStringLiteral("café"), kAccents, QStringLiteral("cafe") },
        { "decomposed accent", QStringLiteral("cafe\u0301"), kAccents, QStringLiteral("cafe") },
        { "several marks", QStringLiteral("Ångström ệ"), kAccents, QStringLiteral("Angstrom e") },
        { "pinyin tone and umlaut", QStringLiteral("lǜ"), kAccents, QStringLiteral("lu") },
        { "hangul is not decomposed", QStringLiteral("한국어"), kAccents, QStringLiteral("한국어") },
        { "han untouched", QStringLiteral("中文"), kCase | kWidth | kAccents, QStringLiteral("中文") },
        { "letters without a decomposition stay", QStringLiteral("øł"), kAccents, QStringLiteral("øł") },
        { "accents go before case, so İ becomes i", QStringLiteral("İ"), kLower | kAccents,
            QStringLiteral("i") },
        { "full-width, mixed case and plain fold alike", QStringLiteral("ＡＩ Ai ai"),
            kCase | kWidth | kComposed, QStringLiteral("ai ai ai") },
        { "composition joins a decomposed accent", QStringLiteral("E\u0301"), kLower | kComposed,
            QStringLiteral("é") },
        { "no options change nothing", QStringLiteral("ＡÉ"), FoldOptions(), QStringLiteral("ＡÉ") },
        { "ASCII under every option only lowercases", QStringLiteral("HeLLo, World-42\r\n\t~"),
            kCase | kWidth | kAccents | kComposed, QStringLiteral("hello, world-42\r\n\t~") },
        { "ASCII lowercased", QStringLiteral("AZaz@[`{"), kLower, QStringLiteral("azaz@[`{") },
        { "ASCII without a case option stays", QStringLiteral("AbC"), kWidth | kAccents,
            QStringLiteral("AbC") },
    };
    for (const auto& c : cases) {
        const FoldedText folded = TextFolding::fold(c.text, c.options);
        EXPECT_EQ(folded.text, c.expected) << c.name;
        // There is one origin for each UTF-16 unit of the result, not for each source character. İ
        // under kLower gives two units and so needs two origins, both naming the same source unit.
        EXPECT_EQ(folded.origins.size(), folded.text.size()) << c.name;
        EXPECT_EQ(TextFolding::folded(c.text, c.options), c.expected) << c.name;
    }
}

// A folded range is widened to whole source characters: it runs from the start of its first unit's
// origin to the end of its last unit's origin. The result can therefore be longer or shorter than
// the range asked for.
TEST(TextFolding, OffsetMapLeadsBackThroughExpansionsAndWidthChanges)
{
    const QString original = QStringLiteral("İx");
    const FoldedText folded = TextFolding::fold(original, kLower);
    ASSERT_EQ(folded.text, QStringLiteral("i\u0307x"));
    EXPECT_EQ(folded.sourceRange({ 0, 2 }), (TextRange { 0, 1 }));
    EXPECT_EQ(folded.sourceRange({ 1, 1 }), (TextRange { 0, 1 }))
        << "half of an expansion covers its whole source";
    EXPECT_EQ(folded.sourceRange({ 2, 1 }), (TextRange { 1, 1 }));
    // Empty ranges stay empty but still move. The folded text has three units and the original
    // two, so the folded end, 3, becomes 2, and the position before the x, 2, becomes 1.
    EXPECT_EQ(folded.sourceRange({ 3, 0 }), (TextRange { 2, 0 }));
    EXPECT_EQ(folded.sourceRange({ 2, 0 }), (TextRange { 1, 0 }));
    // Only units 1 and 2 exist from location 1 on. Unit 1 is the combining dot, whose origin
    // begins at 0, so the result starts before the x and covers both source units.
    EXPECT_EQ(folded.sourceRange({ 1, 99 }), (TextRange { 0, 2 })) << "clamped to the folded text";

    // A stripped accent belongs to its base letter, so a match ending at the
    // base still covers the whole original character.
    const QString decomposed = QStringLiteral("cafe\u0301!");
    const FoldedText plain = TextFolding::fold(decomposed, kAccents);
    ASSERT_EQ(plain.text, QStringLiteral("cafe!"));
    // The original has six units: c, a, f, e, U+0301 and the exclamation mark. The folded e owns
    // source units 3 and 4, so four folded units map to five, and the mark at folded 4 is found at
    // 5.
    EXPECT_EQ(plain.sourceRange({ 0, 4 }), (TextRange { 0, 5 }));
    EXPECT_EQ(plain.sourceRange({ 4, 1 }), (TextRange { 5, 1 }));
}

TEST(TextFolding, FoldedSearchMapsMatchesBackToTheOriginalText)
{
    struct Case {
        const char* name;
        QString text;
        QString phrase;
        FoldOptions options;
        QStringList expected; // the original text of each match
        // In the same order as the expected texts, counted in UTF-16 units of the unfolded text.
        QList<TextRange> ranges;
    };
    // İ is one unit here and two once lowercased, so what follows it lies one further on in the
    // folded text: stan is at 2 there and at 1 here. In the original, İstanbul fills 0 to 7, ＡＩ 9
    // and 10, and lab 12 to 14.
    const QString istanbul = QStringLiteral("İstanbul ＡＩ lab");
    // A match has to end on a character boundary as well as agree unit by unit. Lowercased, the
    // decomposed accented word still begins with the units c, a, f, e, but the next unit is its
    // combining mark, so the bare word is found only at 6. Each 😀 is a surrogate pair, which puts
    // ＯＫ at 2 + 2 + 1 = 5. A phrase that folds to nothing has no matches, instead of one at each
    // position.
    const Case cases[] = {
        { "after a character that lowercases to two units", istanbul, QStringLiteral("STAN"), kLower,
            { QStringLiteral("stan") }, { { 1, 4 } } },
        { "full-width letters after the expansion", istanbul, QStringLiteral("ai"), kLower | kWidth,
            { QStringLiteral("ＡＩ") }, { { 9, 2 } } },
        { "plain text after full-width letters", istanbul, QStringLiteral("LAB"), kLower | kWidth,
            { QStringLiteral("lab") }, { { 12, 3 } } },
        { "dotted capital matched with accents folded", istanbul, QStringLiteral("istanbul"),
            kLower | kAccents, { QStringLiteral("İstanbul") }, { { 0, 8 } } },
        { "dotted capital keeps its dot without accent folding", istanbul, QStringLiteral("istanbul"), kLower,
            {}, {} },
        { "astral characters before the match", QStringLiteral("😀😀 ＯＫ ok"), QStringLiteral("ok"),
            kCase | kWidth, { QStringLiteral("ＯＫ"), QStringLiteral("ok") }, { { 5, 2 }, { 8, 2 } } },
        { "canonical equivalents match when composed", QStringLiteral("Caf\u00E9 cafe\u0301"),
            QStringLiteral("CAFÉ"), kLower | kComposed,
            { QStringLiteral("Caf\u00E9"), QStringLiteral("cafe\u0301") }, { { 0, 4 }, { 5, 5 } } },
        { "a bare letter does not match inside an accented character", QStringLiteral("cafe\u0301 cafe"),
            QStringLiteral("cafe"), kLower, { QStringLiteral("cafe") }, { { 6, 4 } } },
        { "occurrences do not overlap", QStringLiteral("AAAA"), QStringLiteral("aa"), kLower,
            { QStringLiteral("AA"), QStringLiteral("AA") }, { { 0, 2 }, { 2, 2 } } },
        { "a rare unit after common ones", QStringLiteral("aaaab AAB ab"), QStringLiteral("aab"), kLower,
            { QStringLiteral("aab"), QStringLiteral("AAB") }, { { 2, 3 }, { 6, 3 } } },
        { "overlapping starts found through a later unit", QStringLiteral("babab"), QStringLiteral("bab"),
            kLower, { QStringLiteral("bab") }, { { 0, 3 } } },
        { "a unit the text lacks", QStringLiteral("abab"), QStringLiteral("abc"), kLower, {}, {} },
        { "sharp s found as ss by case folding", QStringLiteral("Die Straße"), QStringLiteral("STRASSE"),
            kCase, { QStringLiteral("Straße") }, { { 4, 6 } } },
        { "han inside a longer run", QStringLiteral("我们使用中文输入"), QStringLiteral("中文"), kLower,
            { QStringLiteral("中文") }, { { 4, 2 } } },
        { "phrase that folds to nothing", QStringLiteral("abc"), QStringLiteral("\u0301"), kAccents, {}, {} },
    };
    for (const auto& c : cases) {
        const QList<TextRange> found = TextFolding::findAll(c.text, c.phrase, c.options);
        // The overload that takes a haystack has no options argument, so the phrase has to be
        // folded with the options given here. STRASSE is found in Straße only when both sides were
        // case folded.
        EXPECT_EQ(found, c.ranges) << c.name;
        // A text folded once answers every phrase the same way.
        const TextFolding::Haystack haystack = TextFolding::haystack(c.text, c.options);
        EXPECT_EQ(TextFolding::findAll(haystack, c.phrase), c.ranges) << c.name;
        EXPECT_EQ(TextFolding::findAll(haystack, c.phrase), c.ranges) << c.name << " (again)";
        QStringList texts;
        for (const TextRange& range : found)
            texts.append(sourceText(c.text, range));
        EXPECT_EQ(texts, c.expected) << c.name;
    }
}

TEST(TextFolding, ALongHaystackFindsWhatAShortOneFinds)
{
    // Long texts order their units another way than short ones.
    QString text;
    // A line has 24 or 25 units, so the text ends up with about 360 of them. The number runs from
    // 0 to 96 and starts over, which keeps neighbouring lines from being identical.
    for (int i = 0; text.size() < 9000; ++i)
        text += QStringLiteral("Vector 数据库 é%1 ＡＩ Straße\n").arg(i % 97);
    const TextFolding::Haystack haystack = TextFolding::haystack(text, kCase | kWidth | kComposed);
    // A sorted copy equals the list only if the list was already in ascending order. The test thus
    // fixes the order without naming a single position.
    std::vector<quint64> sorted = haystack.unitPositions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(haystack.unitPositions, sorted);
    // Counting in the unfolded text is a fair reference, because these three ideographs fold to
    // themselves.
    EXPECT_EQ(TextFolding::findAll(haystack, u"数据库").size(), text.count(QStringLiteral("数据库")));
    // The phrase is spelled differently in the two calls, but both spellings fold to "ai strasse".
    // The direct search folds the text anew, so equal lists mean that the prepared haystack lost
    // and moved nothing.
    EXPECT_EQ(TextFolding::findAll(haystack, u"ai straße"),
        TextFolding::findAll(text, u"AI STRASSE", kCase | kWidth | kComposed));
}

TEST(TextFolding, EqualityUnderFolding)
{
    // Both sides are folded with the same options. Each false line drops the one option that the
    // true line above it depends on: case folding alone keeps the accent of í and the width of ＦＮ.
    EXPECT_TRUE(TextFolding::equal(u"MouseMíddle", u"mousemiddle", kCase | kAccents));
    EXPECT_FALSE(TextFolding::equal(u"MouseMíddle", u"mousemiddle", kCase));
    EXPECT_TRUE(TextFolding::equal(u"ＦＮ", u"fn", kCase | kWidth));
    EXPECT_FALSE(TextFolding::equal(u"ＦＮ", u"fn", kCase));
}

// Text of ASCII and the unified ideographs is folded without the steps'
// tables; it folds as the steps fold it, under every set of options.
TEST(TextFolding, AsciiAndIdeographsFoldAsTheStepsFoldThem)
{
    const FoldOptions optionSets[] = {
        {},
        kLower,
        kCase,
        kWidth,
        kAccents,
        kComposed,
        kCase | kWidth | kComposed,
        kLower | kWidth | kAccents | kComposed,
    };
    // One string with the 27,648 units from U+3400 to U+9FFF, which also takes in the hexagram
    // symbols between the two ideograph blocks. The loop variable stops at 0xA000, well short of
    // wrapping around.
    QString every;
    for (char16_t c = 0x3400; c <= 0x9FFF; ++c)
        every.append(QChar(c));
    const QString texts[] = {
        every,
        QStringLiteral("数据库 Kubernetes 集群"),
        QStringLiteral("MySQL資料庫和伺服器"),
        QStringLiteral("ABC xyz 09 \t~"),
        QString(),
    };
    for (const FoldOptions options : optionSets) {
        for (const QString& text : texts) {
            const QString folded = TextFolding::folded(text, options);
            // fold() takes the steps for a text with a character that folds.
            const QString stepped = TextFolding::fold(text + QStringLiteral("é"), options).text;
            // The added é folds to exactly one unit under each of these option sets, either é or
            // e, so chopping one unit leaves the folding of the text alone. An appended character
            // that expands would break the comparison.
            EXPECT_EQ(folded, stepped.chopped(1)) << options.toInt() << " " << text.left(12).toStdString();
        }
    }
    // An ideograph beside the range, or a character that folds, still takes
    // the steps.
    EXPECT_EQ(TextFolding::folded(QStringLiteral("數據ＡＢ"), kCase | kWidth), QStringLiteral("數據ab"));
    // U+F900 has the canonical decomposition U+8C48, and composition does not restore it. An
    // ideograph can therefore change under kComposed, so the shortcut must not take in this block.
    EXPECT_EQ(TextFolding::folded(QStringLiteral("\uF900库"), kComposed), QStringLiteral("\u8C48库"));
}

// Folding the case of a text, ASCII and ideographs among other letters,
// gives what ICU gives for the whole text, and each folded unit leads back
// to the character it came from.
TEST(TextFolding, CaseFoldingOfMixedTextIsICUs)
{
    // The samples include characters that grow when folded (ß, İ, ﬀ, ŉ), Deseret letters that need
    // surrogate pairs, and Cherokee, whose case folding leads to the capital forms. Two texts hold
    // just one character, so that the first unit is also the last.
    const QString texts[] = {
        QStringLiteral("Die STRASSE und die Straße, ΣΑΣ und ΌΣΟΣ"),
        QStringLiteral("İstanbul KELVIN \u212A ǅ ﬀ 𐐀𐐁 Deseret"),
        QStringLiteral("数据库 MySQL 資料庫 ＡＢＣ Café cafe\u0301"),
        QStringLiteral("ᏣᎳᎩ Cherokee, Ⓐ circled, Ǆ, ŉ"),
        QStringLiteral("A"),
        QStringLiteral("Ω"),
    };
    for (const QString& text : texts) {
        // Qt and ICU both store UTF-16, so the units pass over without conversion. The length is
        // given in units, which for Deseret is twice the number of letters.
        icu::UnicodeString whole(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
        whole.foldCase();
        const QString expected(reinterpret_cast<const QChar*>(whole.getBuffer()), whole.length());
        const FoldedText folded = TextFolding::fold(text, kCase);
        EXPECT_EQ(folded.text, expected) << text.toStdString();
        // Stops the test on a mismatch, because the loop below indexes origins by positions in the
        // folded text.
        ASSERT_EQ(folded.origins.size(), folded.text.size()) << text.toStdString();
        for (qsizetype i = 0; i < folded.text.size(); ++i) {
            const TextRange origin = folded.origins[i];
            const QString from = text.sliced(origin.location, origin.length);
            icu::UnicodeString one(reinterpret_cast<const UChar*>(from.utf16()), int32_t(from.size()));
            one.foldCase();
            const QString foldedFrom(reinterpret_cast<const QChar*>(one.getBuffer()), one.length());
            // A folded unit may be just a part of what its character folds to, so this asks for
            // containment and not equality. ß folds to ss, and each s leads back to the same ß;
            // the halves of a surrogate pair are looked up in the same way.
            EXPECT_TRUE(foldedFrom.contains(folded.text[i])) << text.toStdString() << " at " << i;
        }
    }
}
