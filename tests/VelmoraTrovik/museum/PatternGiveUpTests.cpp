// Where a pattern match gives up (the engine's time or backtracking limit),
// the step that asked reports the failure its own rules give a failure; it
// never reads the give-up as "no match". A step that now reads its text in
// one pass keeps its row with the pattern it once handed the engine: the
// input that made that pattern give up now gets the sound result.

#include "VelmoraTrovik/capture/wechat/WeChatPageParser.h"
#include "VelmoraTrovik/llm/PromptAssembler.h"
#include "VelmoraTrovik/museum/chains/MuseumChainParser.h"
#include "VelmoraTrovik/museum/text/MuseumConceptMatcher.h"
#include "VelmoraTrovik/museum/text/MuseumShortRecordingPolicy.h"
#include "VelmoraTrovik/museum/text/MuseumViewpointEditorial.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingDuplicates.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingNumericCheck.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingPresentation.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/insights/InsightCitationCleanup.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"
#include "VelmoraTrovik/sessions/store/InsightCloudRewriteChecks.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"

#include "VelmoraBase/text/Graphemes.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/RegularExpression.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

// A group title with white space inside and a member count that is not at
// the white space's end: the suffix pattern tried every blank as its start.
QString titleWithLongBlank()
{
    return QStringLiteral("群") + repeated(u" ", 10'000) + QStringLiteral("x(12)");
}

// Millions of short words before a Han word the comparison counts.
QString manyShortWords()
{
    return repeated(u"ab ", 4'000'000) + QStringLiteral("会议");
}

// Millions of signs without a number before the one number of the text.
QString numberAfterManySigns()
{
    return repeated(u"-", 8'000'000) + QStringLiteral(" 99");
}

// A leaked card id after millions of openings that are not one.
QString leakedIDAfterManyOpenings()
{
    return repeated(u"[ C", 4'000'000) + QStringLiteral("C1: 结论");
}

// A citation list millions of ids long that never closes.
QString unclosedCitationList()
{
    return repeated(u"(H1_1,", 4'000'000);
}

// A template of millions of opening braces before its one slot.
QString templateOfUnfinishedSlots()
{
    return repeated(u"{", 6'000'000) + QStringLiteral("transcript}}");
}

QString assembledUserPrompt(const QString& userTemplate)
{
    StructureRequest request;
    request.transcript = QStringLiteral("原文");
    request.mode.id = QStringLiteral("custom");
    request.mode.userPromptTemplate = userTemplate;
    PromptAssembler::Collaborators collaborators;
    collaborators.relevantTerms
        = [](const QStringList& terms, const QString&, qint64, qint64) { return terms; };
    collaborators.meetingLanguage
        = [](const QString& hint, const QString&, const std::optional<QString>&) { return hint; };
    return PromptAssembler::assemble(request, StructureProviderKind::cloud, collaborators).user;
}

// A point that hands a task on after hundreds of thousands of "由" with no
// task within reach of each.
QString delegationAfterManyBys()
{
    return repeated(u"由", 600'000) + QStringLiteral("小王负责测试");
}

// Names without a relation verb: the relation pattern tries every one.
QString namesWithoutRelation()
{
    return repeated(u"小王", 250'000);
}

// A version number of millions of parts.
QString longVersion()
{
    return repeated(u"a.", 4'000'000) + u'a';
}

// A source citation list that never closes, then a citation the source
// does not hold.
QString unclosedSourceCitations()
{
    return repeated(u"(S000001,", 1'000'000) + QStringLiteral("结论（S000009）");
}

// A mixed-script keyword's Latin half thousands of times, each with a long
// run of blanks that the pattern gave back one at a time, then the keyword
// with a blank at its seam, which only the seam's search finds.
QString keywordAfterManyHalves()
{
    return (QStringLiteral("ai") + QString(8'000, u' ')).repeated(2'500) + QStringLiteral("AI 助手");
}

// A million blanks inside a field of a model's answer: the id-list pattern
// of the chain clean-up tries each of them, within the answer's size limit.
QString fieldOfBlanks()
{
    return QStringLiteral("要点") + QString(1'000'000, u' ') + QStringLiteral("结论");
}

QList<MuseumChainMaterial> chainMaterials()
{
    MuseumChainMaterial material;
    material.id = QStringLiteral("M1");
    material.sourceID = QStringLiteral("r1");
    material.date = QDateTime(QDate(2025, 5, 1), QTime(12, 0), QTimeZone::utc());
    material.kind = MuseumChainMaterial::Kind::note;
    material.text = QStringLiteral("材料");
    return { material };
}

QString outcomePlacementComment()
{
    const auto comment = MeetingTopicPlacement(QStringLiteral("T01"), 1, QStringLiteral("议题"),
        MeetingTopicPlacement::Role::outcome, QStringLiteral("decision"))
                             .markdownComment();
    return comment.value_or(QString());
}

// Each step's row: the pattern and input it hands the engine, shown to give
// up, and the step's behaviour on that input. Every row is a case of its own:
// a give-up is the engine's full time limit of work, and the rows together
// are many seconds of it, too long for one case on a loaded machine.
struct GiveUpCase {
    const char* site;
    const char16_t* pattern;
    RegexOptions options;
    std::function<QString()> engineInput;
    std::function<void()> check;
};

const std::vector<GiveUpCase>& giveUpCases()
{
    static const std::vector<GiveUpCase> cases {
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
        // Read as no match, the keyword would not be marked where it stands.
        { "concept matching: a mixed-script keyword after thousands of its halves is read in one pass",
            u"[a\uFF41][i\uFF49][ \t\u00a0\u3000]*助手", RegexOption::caseInsensitive, keywordAfterManyHalves,
            [] {
                const QString text = keywordAfterManyHalves();
                const QList<TextRange> expected { TextRange { text.size() - 5, 5 } };
                EXPECT_EQ(MuseumConceptMatcher({ QStringLiteral("AI助手") }).ranges(text), expected);
            } },
        // Read as a field with no text, the stage would be left out and the
        // chain built without it.
        { "thinking chain: a stage whose summary cannot be cleaned leaves the answer unread",
            uR"((?<!\s)\s*+(?:\[(?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\]|\((?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\)))",
            {}, fieldOfBlanks,
            [] {
                const auto read = MuseumChainParser::nodes(
                    QStringLiteral(R"({"nodes":[{"kind":"problem","summary":"%1","ids":["M1"]}]})")
                        .arg(fieldOfBlanks()),
                    chainMaterials());
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), MuseumChainError::invalidResponse);
            } },
        { "thinking chain: a history finding whose note cannot be cleaned leaves the answer unread",
            uR"((?<!\s)\s*+(?:\[(?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\]|\((?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\)))",
            {}, fieldOfBlanks,
            [] {
                const auto read = MuseumChainParser::history(
                    QStringLiteral(R"({"findings":[{"id":"M1","type":"changed","note":"%1"}]})")
                        .arg(fieldOfBlanks()),
                    chainMaterials());
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), MuseumChainError::invalidResponse);
            } },
        // Read as a kept entry without a point, the verdict would be stored
        // and the entry never screened again.
        { "short screening: a kept entry whose point cannot be cleaned leaves the batch unread",
            uR"((?<!\s)\s*+(?:\[(?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\]|\((?:ids?:\s*)?[MNSA]\d+(?:\s*[,，、/]\s*[MNSA]\d+)*\)))",
            {}, fieldOfBlanks,
            [] {
                const auto read = MuseumChainParser::shortScreening(
                    QStringLiteral(R"({"items":[{"id":"S1","keep":true,"point":"%1"}]})")
                        .arg(fieldOfBlanks()),
                    { QStringLiteral("S1") });
                ASSERT_FALSE(read);
                EXPECT_EQ(read.error(), MuseumChainError::invalidResponse);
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
        { "prompt template: every slot of a long template is filled",
            u"\\{\\{(?:transcript|language|glossary|hotwords|mode_name)\\}\\}", {}, templateOfUnfinishedSlots,
            [] {
                EXPECT_TRUE(assembledUserPrompt(templateOfUnfinishedSlots())
                    == repeated(u"{", 5'999'998) + QStringLiteral("原文"));
            } },
        // Read as no delegation, the point would have no kind at all.
        { "insight kind: a task handed on after a long run is read in one pass",
            u"由.{1,30}(?:负责|跟进|处理|完成|提交|补齐|准备|安排)", {}, delegationAfterManyBys,
            [] {
                EXPECT_EQ(LongSessionInsightService::authoritativeInsightKind(
                              delegationAfterManyBys(), QString(), u"小王负责测试。", std::nullopt),
                    LongSessionInsightKind::action);
            } },
        // Read as no relation, a rewrite that invents one would pass.
        { "rewrite check: a field whose relations cannot be read has no support",
            u"(?:由)?[\\p{Han}A-Za-z0-9]{1,12}(?:负责|交给|提交|补齐|验收)[\\p{Han}A-Za-z0-9]{1,16}", {},
            namesWithoutRelation,
            [] {
                EXPECT_FALSE(
                    LongSessionInsightService::hasCloudRelationLocalSupport(namesWithoutRelation(), u"小王"));
            } },
        // Read as a field without tokens, it would keep them all.
        { "evidence check: a field whose tokens cannot be read does not keep them",
            u"[A-Za-z0-9]+(?:[._:/-][A-Za-z0-9]+)*|[零一二三四五六七八九十百千万亿两〇]+", {}, longVersion,
            [] { EXPECT_FALSE(LongSessionInsightService::preservesSensitiveTokens(longVersion(), u"v1")); } },
        // Read as no citation, the citation the source lacks would stay.
        { "citation clean-up: an answer whose citations cannot be searched for comes back empty",
            uR"re(\(\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?(?:\s*[,，、;；/]\s*S\d{6,}(?:\s*(?:-|–|—|~|～|至|到)\s*(?:S)?\d{1,})?)*\s*\))re",
            {}, unclosedSourceCitations,
            [] {
                EXPECT_TRUE(
                    LongSessionInsightService::removingSourceCitations(unclosedSourceCitations(), u"原文")
                        .isEmpty());
            } },
        { "chat title: a member count after a long blank run is read in one pass", uR"(\s*[\(（]\d+[\)）]$)",
            {}, titleWithLongBlank,
            [] {
                EXPECT_TRUE(WeChatPageParser::cleanContactTitle(titleWithLongBlank())
                    == QStringLiteral("群") + repeated(u" ", 10'000) + u'x');
            } },
        { "duplicate comparison: the words of a long text are read in one pass", u"[a-z]{3,}|[\\p{Han}]{2,}",
            {}, manyShortWords,
            [] {
                EXPECT_EQ(PostMeetingAnalysis::comparisonTokens(manyShortWords()), QSet<QString> { "会议" });
            } },
        // Read as a text without numbers, the entry would pass the check.
        { "number fidelity: a text whose numbers cannot be read does not pass",
            uR"((?<![A-Za-z0-9_])[-+]?\d+(?:[.,]\d+)*(?:%|％)?(?![A-Za-z0-9_]))", {}, numberAfterManySigns,
            [] {
                EXPECT_FALSE(PostMeetingAnalysis::literalNumericCheckAllows(
                    numberAfterManySigns(), QStringLiteral("原文")));
            } },
        // Left in, the leaked id would be shown; the field goes empty instead
        // and is then no field at all.
        { "presentation clean-up: a text whose leaked ids cannot be searched for is not shown",
            uR"((?<![A-Za-z0-9_-])(?:\[\s*C1\s*\]|C1)(?![A-Za-z0-9_-])[ \t]*[:：]?[ \t]*)", {},
            leakedIDAfterManyOpenings,
            [] {
                EXPECT_TRUE(PostMeetingAnalysis::removingInternalCandidateReferences(
                    leakedIDAfterManyOpenings(), { QStringLiteral("C1") }, QString())
                                .isEmpty());
            } },
        // Read as no citation, the field would pass: its id is in the source.
        { "history citation check: a field whose citations cannot be found is malformed",
            uR"([\[（(]\s*H[0-9]+_[0-9]+(?:\s*[,，;；]\s*H[0-9]+_[0-9]+)*\s*[\]）)])", {},
            unclosedCitationList,
            [] {
                const auto cleaned = LongSessionInsightService::removingProvidedHistoryCitations(
                    unclosedCitationList(), u"原文见 H1_1", { QStringLiteral("H1_1") });
                ASSERT_FALSE(cleaned);
                EXPECT_EQ(cleaned.error().kind, StructureError::Kind::malformedResponse);
            } },
    };
    return cases;
}

class PatternGiveUpStep : public ::testing::TestWithParam<size_t> { };

TEST_P(PatternGiveUpStep, EachStepReportsItsOwnFailure)
{
    const GiveUpCase& c = giveUpCases().at(GetParam());
    SCOPED_TRACE(c.site);
    const auto expression = RegularExpression::compile(c.pattern, c.options);
    ASSERT_TRUE(expression);
    const auto searched = expression->contains(c.engineInput());
    ASSERT_FALSE(searched) << "the engine finished";
    EXPECT_TRUE(searched.error().kind == RegularExpressionError::Kind::timeLimitExceeded
        || searched.error().kind == RegularExpressionError::Kind::stackOverflow);
    c.check();
}

INSTANTIATE_TEST_SUITE_P(PatternGiveUp, PatternGiveUpStep, ::testing::Range(size_t(0), giveUpCases().size()));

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

namespace velmora {
namespace {

RegularExpression unlimited(const char16_t* pattern)
{
    auto compiled = RegularExpression::compile(pattern, {}, 0);
    EXPECT_TRUE(compiled);
    return *compiled;
}

// What the chat title clean-up made of a title with its pattern.
QString titleByPattern(const QString& text)
{
    static const RegularExpression memberCount = unlimited(uR"(\s*[\(（]\d+[\)）]$)");
    QString title = TextTrimming::trimmedWhitespacesAndNewlines(text);
    if (const auto count = memberCount.firstMatch(title); count && *count)
        title.truncate((*count)->range().location);
    title = TextTrimming::trimmedWhitespacesAndNewlines(title);
    return title.isEmpty() ? QStringLiteral("对方") : title;
}

// The words and the white space the duplicate keys read with their
// patterns: the whole key, and the words before stop words and Han pairs.
QString duplicateKeyByPattern(const QString& text)
{
    static const RegularExpression marker = unlimited(u"^\\s*[-*\u2022\u00B7\u25AA\uFE0E\u25E6]\\s+");
    static const RegularExpression blanks = unlimited(u"\\s+");
    QString value = TextTrimming::trimmedWhitespacesAndNewlines(
        TextFolding::folded(Normalization::nfc(text), FoldOption::lowercase));
    if (const auto first = marker.firstMatch(value); first && *first)
        value.remove((*first)->range().location, (*first)->range().length);
    for (const auto& [from, to] :
        { std::pair { u"，", u"," }, { u"；", u";" }, { u"：", u":" }, { u"（", u"(" }, { u"）", u")" },
            { u"【", u"[" }, { u"】", u"]" }, { u"！", u"!" }, { u"？", u"?" }, { u"。", u"." } })
        value.replace(QString::fromUtf16(from), QString::fromUtf16(to));
    value = *blanks.replaceAll(value, u" ");
    qsizetype begin = 0;
    qsizetype end = value.size();
    const auto isEdge = [&](QChar c) {
        return TextTrimming::isWhitespaceOrNewline(c.unicode()) || QStringView(u".,;:!").contains(c);
    };
    while (begin < end && isEdge(value[begin]))
        ++begin;
    while (end > begin && isEdge(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

QSet<QString> comparisonTokensByPattern(const QString& text)
{
    static const RegularExpression words = unlimited(u"[a-z]{3,}|[\\p{Han}]{2,}");
    static const QSet<QString> stopWords { "the", "and", "that", "this", "with", "from", "for", "are", "was",
        "will", "has", "have", "still", "needs", "pending", "confirmed" };
    const QString lowered = TextFolding::folded(text, FoldOption::lowercase);
    QSet<QString> tokens;
    const auto found = words.matches(lowered);
    for (const RegexMatch& match : *found) {
        const QString piece = match.captured(lowered, 0);
        if (piece.front().unicode() < 0x80) {
            if (!stopWords.contains(piece))
                tokens.insert(piece);
            continue;
        }
        const QList<TextRange> clusters = Graphemes::clusters(piece);
        for (qsizetype i = 0; i + 1 < clusters.size(); ++i)
            tokens.insert(piece.mid(clusters[i].location, clusters[i + 1].end() - clusters[i].location));
    }
    return tokens;
}

// What the cloud answer reader made of a line's leading list marks with its
// patterns.
QString withoutPresentationPrefixByPattern(const QString& text)
{
    static const RegularExpression patterns[] = { unlimited(u"^(?:[-*•]\\s*)+"),
        unlimited(u"^(?:#\\s*\\d+\\s*)+"), unlimited(u"^(?:\\d+\\s*[.)、:：]\\s*)+") };
    QString rest = TextTrimming::trimmedWhitespacesAndNewlines(text);
    for (bool stripped = true; stripped && !rest.isEmpty();) {
        stripped = false;
        for (const RegularExpression& pattern : patterns) {
            const auto prefix = pattern.firstMatch(rest);
            if (*prefix && !(*prefix)->range().isEmpty()) {
                rest = TextTrimming::trimmedWhitespacesAndNewlines(rest.mid((*prefix)->range().end()));
                stripped = true;
                break;
            }
        }
    }
    return rest;
}

// The pattern the keyword search once built for a needle that joins an
// ideograph to a Latin letter or digit.
RegularExpression gapPatternOf(const QString& needle)
{
    const QList<TextRange> characters = Graphemes::clusters(needle);
    QString pattern;
    const auto isLatin = [](QStringView c) {
        const QList<uint> scalars = c.toUcs4();
        return !scalars.isEmpty() && std::all_of(scalars.cbegin(), scalars.cend(), [](uint u) {
            return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        });
    };
    const auto hasHan = [](QStringView c) {
        const QList<uint> scalars = c.toUcs4();
        return std::any_of(
            scalars.cbegin(), scalars.cend(), [](uint u) { return u >= 0x3400 && u <= 0x9FFF; });
    };
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const QStringView character = QStringView(needle).mid(characters[i].location, characters[i].length);
        const uint first = character.toUcs4().value(0);
        if ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')
            || (first >= '0' && first <= '9'))
            pattern += u'[' + character.toString() + QChar(char16_t(first + 0xFEE0)) + u']';
        else
            pattern += RegularExpression::escapedPattern(character);
        if (i + 1 < characters.size()) {
            const QStringView next
                = QStringView(needle).mid(characters[i + 1].location, characters[i + 1].length);
            if ((hasHan(character) && isLatin(next)) || (isLatin(character) && hasHan(next)))
                pattern += u"[ \\t\\u00a0\\u3000]*";
        }
    }
    auto compiled = RegularExpression::compile(pattern, RegexOption::caseInsensitive, 0);
    EXPECT_TRUE(compiled) << pattern.toStdString();
    return *compiled;
}

QList<TextRange> rangesByPattern(const RegularExpression& pattern, const QString& text)
{
    QList<TextRange> ranges;
    const auto found = pattern.matches(text);
    EXPECT_TRUE(found);
    for (const RegexMatch& match : found.value_or(QList<RegexMatch> {}))
        ranges.append(match.range());
    return ranges;
}

// What the compound split made of a term with its two patterns.
QString splitByPatterns(const QString& term)
{
    static const RegularExpression acronym = unlimited(u"([A-Z])([A-Z][a-z])");
    static const RegularExpression camel = unlimited(u"([a-z0-9])([A-Z])");
    return *camel.replaceAll(*acronym.replaceAll(term, u"$1 $2"), u"$1 $2");
}

// The keyword search of a mixed-script term and the split of an English
// compound, each now one pass, find what their patterns found: letters in
// either case and width, the blanks a seam takes and those it does not, a
// keyword twice over and its halves alone, letters that fold to ASCII ones.
TEST(PatternGiveUp, TheKeywordSearchAndTheCompoundSplitFindWhatTheirPatternsFound)
{
    const QStringList terms { "AI助手", "GPT4模型", "中a", "模型v2版", "k8s集群", "数据s", "𠀀a中",
        "a\u0332b中" };
    const QStringList texts {
        "用AI助手",
        "用ai 助手和Ai\u00a0助手",
        "ＡＩ\u3000\u3000助手",
        "AI\u2003助手",
        "AI\n助手",
        "AIAI助手助手",
        "aI助 手",
        "gpt4 模型 GPT４模型 ｇｐｔ4\t模型",
        "中 a中A 中ａ 中\u00a0\u00a0Ａ",
        "模型 V2 版 模型v2版",
        "\u212A8s 集群 K8\u017F集群 k8S集群",
        "数据 s 数据\u017F",
        "𠀀a 中 𠀀A中",
        "a\u0332b 中 \u0332b中 ａb中 ab中",
        "",
        "a",
        "中",
        QStringLiteral("AI") + QChar(0xD800) + QStringLiteral("助手 ") + QChar(0xDC00)
            + QStringLiteral("中a"),
    };
    for (const QString& term : terms) {
        const MuseumConceptMatcher matcher({ term });
        ASSERT_EQ(matcher.gapped.size(), 1) << term.toStdString();
        const RegularExpression pattern = gapPatternOf(matcher.needles.front());
        for (const QString& text : texts) {
            SCOPED_TRACE(term.toStdString() + " in " + text.toStdString());
            EXPECT_EQ(MuseumConceptMatcher::gappedRanges(matcher.gapped.front(), text),
                rangesByPattern(pattern, text));
        }
    }
    const QStringList compounds { "HTMLParser", "macOSApp", "iPhone", "ABCDef", "aB", "a1B", "ABc",
        "XMLHttpRequest", "getHTTPResponseCode", "AAAbbb", "aBCdE", "", "A", "Ab", "abc DEF Ghi", "x Y",
        "ÀBc", "aÀB", "aBCDeFG", "9Lives", "HTTP2Server", "ABCDE" };
    for (const QString& compound : compounds) {
        SCOPED_TRACE(compound.toStdString());
        EXPECT_EQ(MuseumConceptMatcher::splitCompound(compound), splitByPatterns(compound));
    }
}

// The steps that now read their text in one pass take from it what their
// patterns, run without limits, took: white space, digits and Han of every
// plane, lone surrogates and the characters that only look like blanks.
TEST(PatternGiveUp, TheOnePassReadersTakeWhatThePatternsTook)
{
    QStringList texts {
        "群聊 (12)",
        "群聊（３）",
        "群聊(12) ",
        "群聊 (1 2)",
        "群聊 ()",
        "群聊 (12",
        "(12)",
        "  （٣٤）",
        "a (12)(3)",
        "- 第一项  要点",
        "*\t内容",
        "•要点",
        "-- 两个",
        "  · 中间  有   空白 ",
        "abc de fghij 会议 纪要 a 会 𠀀𠀁 x𠀀",
        "ABC abc abcd 1abc abc1 a_b_c the confirmed",
    };
    texts.append(u'(' + QString::fromUcs4(U"\U0001D7D8\U0001D7D9") + u')');
    texts.append(QStringLiteral("a ") + QChar(0xD800) + QStringLiteral("(1)") + QChar(0xDC00));
    texts.append(QStringLiteral("会") + QChar(0xD840) + QStringLiteral("议会"));
    const QString blanksAndLookalikes = QStringLiteral("\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029"
                                                       "\u202F\u205F\u3000\u200B\uFEFF\u180E\u2060\u001C");
    for (const QChar blank : blanksAndLookalikes) {
        texts.append(QStringLiteral("名") + blank + QStringLiteral("(7)"));
        texts.append(
            QStringLiteral("-") + blank + QStringLiteral("项") + blank + blank + QStringLiteral("目"));
        texts.append(
            QStringLiteral("x") + blank + QStringLiteral("•") + blank + QStringLiteral("abc") + blank);
    }
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(WeChatPageParser::cleanContactTitle(text), titleByPattern(text));
        EXPECT_EQ(PostMeetingAnalysis::normalizedLocalDuplicateText(text), duplicateKeyByPattern(text));
        EXPECT_EQ(PostMeetingAnalysis::normalizedLocalDuplicateText(text.mid(1)),
            duplicateKeyByPattern(text.mid(1)));
        EXPECT_EQ(PostMeetingAnalysis::comparisonTokens(text), comparisonTokensByPattern(text));
    }
    const QStringList lines {
        "- • #3 #4 2) 发布定在周三",
        "#  3  ４、 内容",
        "１２) 内容",
        "# 内容",
        "#3",
        "3 内容",
        "3.5 亿",
        "- ",
        "**加粗",
        "1、2、3、",
        "#1 - 2) x",
        "#\u3000\u0667 y",
        "-\u2028- z",
        "1\u00A0: w",
    };
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(LongSessionInsightService::stripLeadingPresentationPrefix(line),
            withoutPresentationPrefixByPattern(line));
    }
}

} // namespace
} // namespace velmora
