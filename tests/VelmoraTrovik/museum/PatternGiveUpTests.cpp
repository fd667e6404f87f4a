// Where a pattern match gives up (the engine's time or backtracking limit),
// the step that asked reports the failure its own rules give a failure; it
// never reads the give-up as "no match".

#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"

#include "VelmoraBase/text/RegularExpression.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using Decision = MuseumShortRecordingPolicy::Assessment::Decision;

QString repeated(QStringView piece, qsizetype count)
{
    return piece.toString().repeated(count);
}

// 8,010 characters of "如果" without a consequence: the thought and the
// statement patterns backtrack over the whole text from every position.
QString backtrackingDictation()
{
    return repeated(u"如果", 4005);
}

QString outcomePlacementComment()
{
    const auto comment = MeetingTopicPlacement(QStringLiteral("T01"), 1, QStringLiteral("议题"),
        MeetingTopicPlacement::Role::outcome, QStringLiteral("decision"))
                             .markdownComment();
    return comment.value_or(QString());
}

TEST(PatternGiveUp, EachStepReportsItsOwnFailure)
{
    struct Case {
        const char* site;
        // The pattern and input the step hands the engine, shown to give up.
        const char16_t* pattern;
        RegexOptions options;
        std::function<QString()> engineInput;
        // The step's behaviour on that input.
        std::function<void()> check;
    };
    const Case cases[] = {
        { "short dictation assessment: a text of nothing but unfinished conditions is kept",
            uR"(.{2,}(?:是|会|能|导致|取决于|需要|意味着|应该|比).{2,}|\b(?:is|are|means|requires|causes|should)\b)",
            RegexOption::caseInsensitive, backtrackingDictation,
            [] {
                const auto assessment = MuseumShortRecordingPolicy::assess(backtrackingDictation());
                EXPECT_EQ(assessment.decision, Decision::include);
                EXPECT_EQ(assessment.reason, MuseumL10n::Key::uncertainReason);
            } },
        { "short dictation assessment: a thought behind the conditions is kept",
            uR"((?:如果|假如).{2,}(?:那么|就|会))", RegexOption::caseInsensitive,
            [] { return backtrackingDictation() + QStringLiteral("，我觉得"); },
            [] {
                EXPECT_EQ(
                    MuseumShortRecordingPolicy::assess(backtrackingDictation() + QStringLiteral("，我觉得"))
                        .decision,
                    Decision::include);
            } },
        // Read as "no match", the thought check would let the command at the
        // start leave the recording out.
        { "short dictation assessment: an undecided thought is not overruled by a command",
            uR"((?:如果|假如).{2,}(?:那么|就|会))", RegexOption::caseInsensitive,
            [] { return QStringLiteral("帮我") + backtrackingDictation(); },
            [] {
                EXPECT_EQ(MuseumShortRecordingPolicy::assess(QStringLiteral("帮我") + backtrackingDictation())
                              .decision,
                    Decision::include);
            } },
        // The first line also repeats an instruction, which the strip would
        // remove as an echo if the protocol check read as "no match".
        { "answer scaffolding strip: a first line it cannot read stays with all after it",
            u"^(?:[-*\u2022]\\s*)?(?:\\[\\s*)?C\\s*#?\\s*[0-9]+\\s*\\]?\\s*[:|\u2014\u2013-]", {},
            [] { return u'C' + repeated(u" ", 50'000) + QStringLiteral("X去口头禅"); },
            [] {
                const QString first = u'C' + repeated(u" ", 50'000) + QStringLiteral("X去口头禅");
                EXPECT_EQ(PromptAssembler::stripStructureMetaPrefix(
                              first + QStringLiteral("\n正文内容"), std::nullopt, std::nullopt),
                    first + QStringLiteral("\n正文内容"));
            } },
        { "record document parsing: a numbering it cannot read gives no insights", u"^\\d+[\\.、]\\s*", {},
            [] { return repeated(u"1", 1'000'000); },
            [] {
                EXPECT_EQ(LongSessionRecordDocument::parseInsights(
                              QStringLiteral("### ") + repeated(u"1", 1'000'000) + QStringLiteral("\n细节")),
                    std::nullopt);
            } },
        { "record document parsing: a badge it cannot read gives no insights", u"^\\[[^\\]]+\\]\\s*", {},
            [] { return u'[' + repeated(u"x", 1'000'000) + u']' + repeated(u" ", 1'000'000) + u'y'; },
            [] {
                const QString point
                    = u'[' + repeated(u"x", 1'000'000) + u']' + repeated(u" ", 1'000'000) + u'y';
                ASSERT_FALSE(outcomePlacementComment().isEmpty());
                EXPECT_EQ(LongSessionRecordDocument::parseInsights(
                              QStringLiteral("### ") + point + u'\n' + outcomePlacementComment()),
                    std::nullopt);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        const auto expression = RegularExpression::compile(c.pattern, c.options);
        ASSERT_TRUE(expression);
        const auto searched = expression->contains(c.engineInput());
        ASSERT_FALSE(searched) << "the engine finished";
        EXPECT_TRUE(searched.error().kind == RegularExpressionError::Kind::timeLimitExceeded
            || searched.error().kind == RegularExpressionError::Kind::stackOverflow);
        c.check();
    }
}

// The clean-up reads a detail once, however many sentence ends it holds.
// Texts this long are compared without printing them.
TEST(PatternGiveUp, TheInlineFramingCleanUpReadsLongRunsOfLineFeeds)
{
    for (const qsizetype count : { 4'000, 40'000 }) {
        SCOPED_TRACE(count);
        const QString feeds = repeated(u"\n", count);
        EXPECT_TRUE(MuseumViewpointEditorial::withoutInlineSentenceMeta(feeds) == feeds);
        // The framing before the line feeds goes; every line feed then
        // starts a sentence with no framing, which the pattern once searched
        // to the end of the text from each of them.
        EXPECT_TRUE(MuseumViewpointEditorial::withoutInlineSentenceMeta(
                        QStringLiteral("讲者认为：开头。") + feeds + QStringLiteral("结尾"))
            == QStringLiteral("开头。") + feeds + QStringLiteral("结尾"));
        EXPECT_TRUE(MuseumViewpointEditorial::withoutInlineSentenceMeta(
                        QStringLiteral("开头。") + feeds + QStringLiteral("讲者认为：结尾"))
            == QStringLiteral("开头。结尾"));
        // Every sentence's framing goes, and only the last line feed stays.
        EXPECT_TRUE(MuseumViewpointEditorial::withoutInlineSentenceMeta(repeated(u"讲者认为：好。\n", count))
            == repeated(u"好。", count) + u'\n');
    }
}

// The one pass removes exactly what the framing pattern, run without limits
// on short texts, removes.
TEST(PatternGiveUp, TheInlineFramingCleanUpRemovesWhatThePatternRemoves)
{
    const auto pattern = RegularExpression::compile(
        uR"((?:^|(?<=[。！？；\n]))\s*(?:讲者|说话人|发言人|主讲人|与会者|参会者)(?:进一步|还|也|同时)?(?:给出(?:了)?的一句话定义是|认为|指出|提到|表示|强调|提出|总结(?:称|道|说)?|解释(?:称|道|说)?|表述为|补充(?:说|道|称)?)[：:，,\s]*)",
        {}, 0);
    ASSERT_TRUE(pattern);
    const QString texts[] = {
        "讲者认为：长期主义更重要。",
        "第一点。 讲者还指出，第二点；说话人总结道：第三点",
        "讲者给出了的一句话定义是：复利。讲者给出的一句话定义是 杠杆",
        "讲者还说了很多。讲者同时强调：\n\n讲者也认为，再一次",
        "\n\n  \u3000发言人补充说：补充\n主讲人补充：最后",
        "讲者认为：\n讲者认为：连续",
        "文中的讲者认为不算。与会者表述为 ：一条",
        "参会者进一步解释称，, 解释；与会者进一步认为x",
        "讲者还",
        "",
        "讲者认为",
        "。。讲者提到！讲者提出？讲者表示",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto expected = pattern->replaceAll(text, u"");
        ASSERT_TRUE(expected);
        EXPECT_EQ(MuseumViewpointEditorial::withoutInlineSentenceMeta(text), *expected);
    }
}

} // namespace
} // namespace velmora
