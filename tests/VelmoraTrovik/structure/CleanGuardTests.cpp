/*
 * Pins down the guard that compares a cleaned transcript with its source and either lets it
 * through or names one rejection reason. The first tests check the building blocks: numbers read
 * from Chinese numerals and Arabic digits, outline marks, and the count of characters that carry
 * words. The next ones run validate(), which weighs length, numbers, outline and paragraphs. The
 * last covers the rule-based text that can stand in for a refused answer. The inputs sit right at
 * the limits, so a small shift in a threshold turns a row red.
 */
#include "VelmoraTrovik/sessions/structure/LongSessionCleanGuard.h"

#include <gtest/gtest.h>

using namespace velmora;
namespace Guard = velmora::LongSessionCleanGuard;
using Reason = Guard::RejectionReason;

namespace {

// A set, because a numeral can have several readings and neither their order nor repeats matter.
// The values stay strings, so "05" and "5" remain different tokens.
std::set<QString> tokens(std::initializer_list<const char*> values)
{
    std::set<QString> result;
    for (const char* value : values)
        result.insert(QString::fromUtf8(value));
    return result;
}

QString repeated(const char* unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += QString::fromUtf8(unit);
    return text;
}

} // namespace

// A numeral yields each reading a writer might mean. A digit after 百 or 千 is ambiguous, so 两百五
// gives both 250 and 205, while 两万三 is read as 20003 and not as 23000. The count in front of 万 is
// kept as well: 十二万 gives 12 and 120000, which lets a candidate write "12万".
TEST(CleanGuard, ReadsSpokenChineseNumerals)
{
    const std::pair<const char*, std::set<QString>> cases[] = {
        { "二十五", tokens({ "25" }) },
        { "一百二十", tokens({ "120" }) },
        { "一百零五", tokens({ "105" }) },
        { "两百五", tokens({ "250", "205" }) },
        { "三千二", tokens({ "3200", "3002" }) },
        { "十", tokens({ "10" }) },
        { "十二万", tokens({ "12", "120000" }) },
        { "三千万", tokens({ "3000", "30000000" }) },
        { "两万三千", tokens({ "2", "23000" }) },
        { "两万三", tokens({ "2", "20003" }) },
        { "万", tokens({ "1", "10000" }) },
        { "二〇二四", tokens({ "2024" }) },
        { "幺幺零", tokens({ "110" }) },
        { "〇五", tokens({ "05", "5" }) },
        { "有三百人和两个组", tokens({ "300", "2" }) },
        { "no numerals", tokens({}) },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Guard::spokenChineseNumberEquivalents(QString::fromUtf8(text)), expected) << text;
}

// 99999999999999999999 is above the largest unsigned 64-bit value, about 1.8 x 10^19, so it can
// survive only as a string of digits.
TEST(CleanGuard, NumeralRunsTooLongFor64BitsNeverStopTheProgram)
{
    // Twenty digits: the digit string only. A run of 亿 overflows: no value.
    EXPECT_EQ(
        Guard::spokenChineseNumberEquivalents(QString::fromUtf8("九九九九九九九九九九九九九九九九九九九九")),
        tokens({ "99999999999999999999" }));
    // 9 followed by five factors of 10^8 is 9 x 10^40. The check rules out a "0" left by a wrapped
    // or reset product, and says nothing about what else the set holds.
    const std::set<QString> huge = Guard::spokenChineseNumberEquivalents(QString::fromUtf8("九亿亿亿亿亿"));
    EXPECT_FALSE(huge.contains(QStringLiteral("0")));
}

TEST(CleanGuard, ArabicTokensAndOutlineMarks)
{
    // Points and commas end a token, so 3.5 becomes 3 and 5, and 2,000 becomes 2 and 000. Leading
    // zeros stay, and the full-width ４ gives no token.
    EXPECT_EQ(
        Guard::arabicNumberTokens(u"3.5 and 2,000 and 007 and ４"), tokens({ "3", "5", "2", "000", "007" }));
    // A heading needs one to six # signs, then a blank, then some text. It may be indented and may
    // start on a later line.
    const std::pair<const char*, bool> headings[]
        = { { "# Title", true }, { "  ###### Six", true }, { "####### Seven", false }, { "#word", false },
              { "#   ", false }, { "text\n## Next", true }, { "no heading", false } };
    for (const auto& [text, expected] : headings)
        EXPECT_EQ(Guard::containsMarkdownHeading(QString::fromUtf8(text)), expected) << text;
    // Counted are "- a", " * b" and "• c". A dash without a blank, a dash with no text and a plus
    // sign are not bullets.
    EXPECT_EQ(Guard::bulletLineCount(QString::fromUtf8("- a\n * b\n• c\n-d\n-  \n+ e")), 3);
    // Four Chinese characters, the letters a, b and c, and the accented e as one make 8.
    // Punctuation, blanks and the emoji add nothing.
    EXPECT_EQ(Guard::lexicalCharacterCount(QString::fromUtf8("你好，世界！ ab-c e\u0301 😀")), 8);
}

TEST(CleanGuard, ValidatesLengthNumbersAndOutline)
{
    // Six characters times 20 are 120, cut to 100, so that the lengths kept in the omission rows
    // below read as percentages: 52 pass and 51 do not.
    const QString hundred = repeated("我们讨论项目", 20).left(100);
    struct Case {
        QString source;
        QString candidate;
        std::optional<Reason> expected;
    };
    // Where two number rules are broken, the missing number is reported: 3.50 for 3.5 both loses
    // the token 5 and adds 50. In the outline rows a single new bullet is tolerated and two are
    // not, but a source that already has a bullet may gain more. One new heading is enough for a
    // refusal.
    const Case cases[] = {
        // Omission only from 40 cleaned characters on.
        { repeated("好", 39), u"。"_qs, std::nullopt },
        { hundred, hundred.left(52), std::nullopt },
        { hundred, hundred.left(51), Reason::excessiveOmission },
        // Expansion: B = 50 allows 78; B = 200 allows 256.
        { repeated("好", 50), repeated("好", 78), std::nullopt },
        { repeated("好", 50), repeated("好", 79), Reason::excessiveExpansion },
        { repeated("好", 200), repeated("好", 256), std::nullopt },
        { repeated("好", 200), repeated("好", 257), Reason::excessiveExpansion },
        // Punctuation counts for nothing.
        { repeated("好", 50), repeated("好，", 50), std::nullopt },
        // Numbers.
        { u"三百人"_qs, u"300人"_qs, std::nullopt },
        { u"2024年"_qs, u"二〇二四年"_qs, std::nullopt },
        { u"5个人"_qs, u"5到6个人"_qs, Reason::inventedNumber },
        { u"3.5"_qs, u"3.50"_qs, Reason::missingSourceNumber },
        { u"007"_qs, u"7"_qs, Reason::missingSourceNumber },
        // Outline.
        { u"第一点，然后第二点"_qs, u"第一点，然后第二点\n- 补充"_qs, std::nullopt },
        { u"第一点，然后第二点"_qs, u"- 第一点\n- 第二点"_qs, Reason::inventedOutlineStructure },
        { u"- 第一点，然后第二点"_qs, u"- 第一点\n- 第二点\n- 第三"_qs, std::nullopt },
        { u"第一点，然后第二点"_qs, u"## 第一点\n然后第二点"_qs, Reason::inventedOutlineStructure },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Guard::validate(c.source, c.candidate, {}), c.expected)
            << c.source.toStdString() << " -> " << c.candidate.toStdString();
    }
}

// Length alone can't find these losses, since two of three similar paragraphs stay well above the
// share that passes in the test before. The row with replaced words even has nearly the full
// length, so each paragraph's own words must be looked for in the candidate.
TEST(CleanGuard, RefusesAnAnswerThatLeavesOutAParagraph)
{
    const QString a
        = u"今天上午我们先过了一遍项目的整体进度，设计稿基本已经定下来了，前端这周可以开始搭页面。"_qs;
    const QString b = u"测试这边下周一开始做回归，发现的问题当天就同步给开发，尽量不要拖到周末再处理。"_qs;
    const QString c = u"发布之前还要再确认一下文档和安装包，市场部那边希望周五之前能拿到最终的版本说明。"_qs;
    // The leading filler means that even the candidate a + b + c differs from the source by more
    // than its line breaks.
    const QString source = u"嗯，"_qs + a + u"\n\n"_qs + b + u"\n\n"_qs + c;
    const QString ea
        = u"This morning we went through the overall schedule of the project and the design drafts are "
          u"mostly settled now."_qs;
    const QString eb
        = u"The test team starts regression next Monday and every problem found goes to the developers "
          u"the same day."_qs;
    const QString ec = u"Before the release we still have to confirm the documents and the installer for the "
                       u"marketing team."_qs;
    const QString english = ea + u"\n\n"_qs + eb + u"\n\n"_qs + ec;
    struct Case {
        const char* name;
        QString source;
        QString candidate;
        std::optional<Reason> expected;
    };
    // Case, punctuation and line breaks may change, and words may be swapped here and there. What
    // decides is whether a long enough paragraph can still be recognised.
    const Case cases[] = {
        // Two thirds of the length is left, but the last paragraph is gone.
        { "last paragraph dropped", source, a + u"\n\n"_qs + b, Reason::excessiveOmission },
        { "middle paragraph dropped", source, a + c, Reason::excessiveOmission },
        { "a paragraph replaced by another's words", source,
            a + u"\n\n"_qs + b + u"\n\n"_qs + b.left(30) + u"，大家都同意这个安排。"_qs,
            Reason::excessiveOmission },
        { "English paragraph dropped", english, ea + u" "_qs + ec, Reason::excessiveOmission },
        // A light clean-up keeps every paragraph, however it regroups them.
        { "fillers gone, paragraphs merged", source, a + b + c, std::nullopt },
        { "punctuation and a few words changed", source,
            QString(a).replace(u"，"_qs, u"。"_qs) + u"\n"_qs + QString(b).replace(u"尽量"_qs, u"最好"_qs)
                + u"\n\n"_qs + QString(c).replace(u"再确认一下"_qs, u"确认"_qs),
            std::nullopt },
        { "English case and tics", u"Um, you know, "_qs + english.toUpper(), english, std::nullopt },
        // Spoken fillers and false starts the cleaner leaves for the model.
        { "filler-heavy speech smoothed",
            u"就是说，那个，我们我们这个方案呢，嗯，其实主要是想解决，解决上线以后反馈太慢的问题，"
            u"然后呢，客服那边，客服那边每天要手工汇总，就是说特别花时间，所以我们想先把汇总这一步自动化。"_qs,
            u"我们这个方案其实主要是想解决上线以后反馈太慢的问题。客服那边每天要手工汇总，特别花时间，"
            u"所以我们想先把汇总这一步自动化。"_qs,
            std::nullopt },
        // A paragraph too short to judge, or one repeating another, may go.
        { "short aside dropped", source + u"\n\n好的。"_qs, source, std::nullopt },
        { "repetition dropped", source + u"\n\n"_qs + a, a + u"\n\n"_qs + b + u"\n\n"_qs + c, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Guard::validate(c.source, c.candidate, {}), c.expected) << c.name;
}

TEST(CleanGuard, FallbackRemovesDisfluenciesButKeepsProtectedTerms)
{
    // Holds a threefold stutter, a filler and outer blanks, so one input exercises both the
    // removal and the trimming.
    const QString source = u"  我我我觉得嗯这个方案可以  "_qs;
    const QString fallback = Guard::conservativeFallbackText(source, {});
    EXPECT_FALSE(fallback.contains(u"我我我"_qs)) << fallback.toStdString();
    EXPECT_TRUE(fallback.contains(u"这个方案可以"_qs)) << fallback.toStdString();
    EXPECT_EQ(fallback, fallback.trimmed());

    // A protected term is never touched, even when it looks like a stutter.
    const QString protectedFallback
        = Guard::conservativeFallbackText(u"我我我觉得哈哈哈队很好"_qs, { u"哈哈哈队"_qs });
    EXPECT_TRUE(protectedFallback.contains(u"哈哈哈队"_qs)) << protectedFallback.toStdString();

    // Blank input gives empty text. QString compares null and empty as equal, so this does not
    // tell the two apart.
    EXPECT_EQ(Guard::conservativeFallbackText(u"  \n "_qs, {}), QString());
    EXPECT_EQ(Guard::toString(Reason::inventedOutlineStructure), u"invented-outline-structure"_qs);
}
