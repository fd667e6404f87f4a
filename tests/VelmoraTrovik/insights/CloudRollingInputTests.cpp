/*
 * Tests how the text sent to the cloud is put together and checked. A window is split into
 * sentences, these are numbered as candidates, and background and published cards are added as far
 * as the limit of 3,000 characters allows. The live path goes further: it records an anchor for a
 * source, ends the window where the budget ends, and validates the prepared input again before it
 * is sent. The tests build long texts from sentences of a known length, so that the expected
 * counts can be worked out by hand.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingSourceCandidates.h"

#include <QStringList>

#include <vector>

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Error = PreparedCloudRollingInputError;

// Two hundred distinct sentences of 20 characters: "第001句" and filler.
QString twoHundredSentences()
{
    // The number is padded to three digits, which keeps all sentences equally long: 5 characters
    // for "第001句", 14 of filler and the "。".
    QString text;
    for (int i = 1; i <= 200; ++i)
        text += QStringLiteral("第%1句").arg(i, 3, 10, QLatin1Char('0')) + QString(14, QChar(u'话'))
            + u"。"_qs;
    return text;
}

// The source quote and position are fixed, because these tests only look at seq, point and detail.
LongSessionInsightItem card(qint64 seq, const QString& point, const QString& detail = QString())
{
    return test::quotedItem(seq, point, detail, u"这是一句原文。"_qs, 0);
}

TEST(RollingSourceCandidates, AWindowStartsAtABoundaryWhenTheBackgroundEndsASentence)
{
    struct Case {
        qint64 startChar;
        std::optional<QString> background;
        bool boundary;
    };
    // A start of 0 or below is a boundary whatever the background says. Otherwise the last
    // character that is not white space has to end a sentence; a missing, empty or blank
    // background proves nothing and gives false.
    const std::vector<Case> cases {
        { 0, std::nullopt, true },
        { -3, u"半句"_qs, true },
        { 12, std::nullopt, false },
        { 12, u"上一句说完了。\n"_qs, true },
        { 12, u"Done?  \t"_qs, true },
        // The line feed is skipped as white space here: the Han before it decides.
        { 12, u"还没说完\n"_qs, false },
        { 12, u" \n "_qs, false },
        { 12, QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background.value_or(u"(none)"_qs).toStdString());
        EXPECT_EQ(verifiedWindowStartBoundary(c.startChar, c.background), c.boundary);
    }
}

TEST(RollingSourceCandidates, OnlyWholeUniqueSentencesOfTheirLengthAreOffered)
{
    // 161 characters with its "。", too long to be offered but otherwise a complete sentence.
    const QString long161 = QString(160, QChar(u'长')) + u"。"_qs;
    const QString window
        = u"六个字的句。"_qs + long161 + u"重复一句话。重复一句话。\n没有标点的一行\n还在说"_qs;
    // Both copies of the repeated sentence are left out, not just the second one.
    EXPECT_EQ(completeSourceSentences(window, true), QStringList { u"六个字的句。"_qs });
    // Without the length rule the repeat and the long one count; a line
    // without punctuation never does, nor the unfinished tail.
    EXPECT_EQ(completeSourceSentences(window, false),
        (QStringList { u"六个字的句。"_qs, long161, u"重复一句话。"_qs, u"重复一句话。"_qs }));
    EXPECT_TRUE(cloudSelectableSourceCandidates(u"还在说，没有句号"_qs, true).isEmpty());
}

TEST(RollingSourceCandidates, ASentenceAtTheStartOfAMidSentenceWindowIsAFragment)
{
    const QString window = u"后半句是这样的。下一句完整的话。"_qs;
    // The text before the first ender may have begun in the previous window, so it is skipped.
    // Numbering starts after that: the second sentence becomes candidate 1, and there is no gap.
    EXPECT_EQ(cloudSelectableSourceCandidates(window, false),
        (QList<RollingSelectableSource> { { 1, u"下一句完整的话。"_qs } }));
    EXPECT_EQ(cloudSelectableSourceCandidates(window, true),
        (QList<RollingSelectableSource> { { 1, u"后半句是这样的。"_qs }, { 2, u"下一句完整的话。"_qs } }));
}

TEST(RollingSourceCandidates, AnOverlongWindowKeepsItsOldestAndNewestSentences)
{
    const GraphemeIndex window(twoHundredSentences());
    const QList<RollingSelectableSource> candidates = cloudSelectableSourceCandidates(window, true);
    // 72 of the 200 sentences are kept, 36 from either end, and the middle is dropped.
    ASSERT_EQ(candidates.size(), 72);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // Ids stay consecutive across the dropped middle: index 36 has id 37 but holds sentence 36
        // + 129 = 165, and index 71 holds sentence 200.
        const int sentence = i < 36 ? int(i) + 1 : int(i) + 129; // 1…36, then 165…200
        EXPECT_EQ(candidates[i].id, i + 1);
        EXPECT_TRUE(candidates[i].sourceQuote.startsWith(
            QStringLiteral("第%1句").arg(sentence, 3, 10, QLatin1Char('0'))))
            << i;
    }
}

TEST(RollingSourceCandidates, PromptKeepsTheCandidatesLastAndDropsWhatDoesNotFit)
{
    // No sentence yet: the section is its tag alone.
    EXPECT_EQ(cloudRollingPromptTranscript(u"还在说"_qs, std::nullopt, std::nullopt, true),
        u"[SELECTABLE_CANDIDATES]\n"_qs);

    const QString window = u"我们决定下周发布。"_qs;
    // Passed with the higher seq first; the expected section lists them by ascending seq. The
    // second card has no detail, so its line has no dash.
    const QList<LongSessionInsightItem> published { card(4, u"接口限流调到1200次"_qs, u"后端负责"_qs),
        card(3, u"iOS 已提交审核"_qs) };
    const QString publishedSection
        = u"[PUBLISHED_CONTEXT_ONLY]\n#3 iOS 已提交审核\n#4 接口限流调到1200次——后端负责"_qs;
    const QString candidates = u"[SELECTABLE_CANDIDATES]\nC1: 我们决定下周发布。"_qs;

    // Background, published cards and candidates follow each other in this order, separated by a
    // blank line.
    EXPECT_EQ(cloudRollingPromptTranscript(window, u"早先的话。"_qs, published, true),
        u"[BACKGROUND_ONLY]\n早先的话。\n\n"_qs + publishedSection + u"\n\n"_qs + candidates);
    // Beside five candidates a background of 2,900 characters does not fit;
    // the shorter published section after it still does.
    const QString fiveSentences = twoHundredSentences().left(100);
    // The candidates take 23 + 5 × 25 = 148 characters, and the background with its tag and line
    // feed 2,918. Together that is 3,066, over the limit even before the separators. The section
    // is left out whole, not shortened.
    const QString background(2900, QChar(u'旧'));
    const QString prompt = cloudRollingPromptTranscript(fiveSentences, background, published, true);
    EXPECT_TRUE(prompt.startsWith(publishedSection + u"\n\n[SELECTABLE_CANDIDATES]\nC1: 第001句"_qs));
    EXPECT_TRUE(prompt.endsWith(u"\nC5: 第005句"_qs + QString(14, QChar(u'话')) + u"。"_qs));
    EXPECT_LE(Graphemes::count(prompt), 3000);
}

TEST(CloudLiveInput, PublishedContextIsTheNewestCardsWithinTheirBudget)
{
    QList<LongSessionInsightItem> nine;
    // Appended out of order on purpose: the selection must go by seq, not by place in the list.
    for (qint64 seq : { 5, 1, 9, 2, 8, 3, 7, 4, 6 })
        nine.append(card(seq, QStringLiteral("第%1条").arg(seq)));
    QList<qint64> seqs;
    for (const LongSessionInsightItem& item : publishedContextItems(nine))
        seqs.append(item.seq);
    // Eight cards at most, so the oldest, seq 1, is left out, and the rest come out in ascending
    // order.
    EXPECT_EQ(seqs, (QList<qint64> { 2, 3, 4, 5, 6, 7, 8, 9 }));

    // "#10 " and 496 characters: 500, plus its line feed.
    QList<LongSessionInsightItem> withLongNewest = nine;
    // The newest card is considered first. As it does not fit, the result is empty: older cards
    // that would fit are not taken in its place, which would leave a hole at the recent end.
    withLongNewest.append(card(10, QString(496, QChar(u'长'))));
    EXPECT_TRUE(publishedContextItems(withLongNewest).isEmpty());
    EXPECT_EQ(publishedContextLine(card(3, u"标题"_qs)), u"#3 标题"_qs);
}

TEST(CloudLiveInput, PreparedInputAnchorsEachSentenceWhereItStands)
{
    // Character positions: the opening sentence fills 0 to 4, two spaces follow, the first wanted
    // sentence covers 7 to 13, the line feed is 14, the second sentence covers 15 to 20 and 尾巴 21
    // and 22.
    const QString transcript = u"前面的话。  第一句在这里。\n第二句也在。尾巴"_qs;
    const qint64 start = 5;
    const auto prepared = prepareCloudLiveRollingInput(transcript, start,
        test::characterOffset(transcript, u"尾巴"_qs) + 2, QString(800, QChar(u'早')) + u"前面的话。"_qs, {});
    // Unlike the rolling candidates, the live sources include the unfinished tail 尾巴, so the text
    // up to the window's end is covered.
    ASSERT_TRUE(prepared.has_value()) << int(prepared.error());
    EXPECT_EQ(prepared->window, u"  第一句在这里。\n第二句也在。尾巴"_qs);
    // The spaces before the first sentence stay in the window but not in its anchor.
    const QList<LongSessionInsightSourceAnchor> expected {
        { 7, 14, u"第一句在这里。"_qs },
        { 15, 21, u"第二句也在。"_qs },
        { 21, 23, u"尾巴"_qs },
    };
    EXPECT_EQ(prepared->sources, expected);
    // The background shows its last 500 characters.
    const QString background = QString(495, QChar(u'早')) + u"前面的话。"_qs;
    EXPECT_EQ(prepared->prompt,
        u"[BACKGROUND_ONLY]\n"_qs + background
            + u"\n\n[SELECTABLE_CANDIDATES]\nC1: 第一句在这里。\nC2: 第二句也在。\nC3: 尾巴"_qs);
    // What the preparing step returns has to pass the validating step unchanged; the two must
    // apply the same rules.
    EXPECT_TRUE(validatePreparedCloudLiveInput(*prepared).has_value());
}

TEST(CloudLiveInput, TheWindowEndsAfterTheLastSentenceThatFitsTheBudget)
{
    // 150 sentences of 20 characters: each candidate line costs 25 or 26.
    QString transcript;
    for (int i = 1; i <= 150; ++i)
        transcript += QStringLiteral("第%1句").arg(i, 3, 10, QLatin1Char('0')) + QString(14, QChar(u'话'))
            + u"。"_qs;
    const auto prepared = prepareCloudLiveRollingInput(transcript, 0, 3000, std::nullopt, {});
    ASSERT_TRUE(prepared.has_value()) << int(prepared.error());
    // "[SELECTABLE_CANDIDATES]" is 23; lines C1–C9 cost 25, C10–C99 26, C100 on 27.
    const qsizetype taken = prepared->sources.size();
    EXPECT_EQ(taken, 9 + 90 + (3000 - 23 - 9 * 25 - 90 * 26) / 27); // 114
    EXPECT_EQ(prepared->endChar, prepared->sources.back().endChar);
    // The requested end was 3000, but the window stops at 114 × 20 = 2280, behind the last
    // sentence taken. A caller has to go on from endChar, not from the end it asked for.
    EXPECT_EQ(prepared->endChar, taken * 20);
    EXPECT_LE(Graphemes::count(prepared->prompt), 3000);
}

TEST(CloudLiveInput, PreparingRefusesBadRangesBlankWindowsAndBadUnits)
{
    const QString transcript = u"第一句话在这里。第二句。"_qs;
    // Turns success into nullopt, so that a row can expect "no error" in the same way as an error.
    const auto errorOf = [&](qint64 start, qint64 end, const SourceUnitBuilder& builder) {
        const auto prepared = prepareCloudLiveRollingInput(transcript, start, end, std::nullopt, {}, builder);
        return prepared ? std::nullopt : std::optional<Error>(prepared.error());
    };
    const SourceUnitBuilder segmenter = &LongSessionSourceSegmenter::sourceUnits;
    // Returns fixed units whatever text it is given, which allows coverage errors to be staged.
    // The list is captured by value, so the builder can outlive this call.
    const auto scripted = [](QList<LongSessionSourceUnit> units) -> SourceUnitBuilder {
        return [units](const QString&, const QString&) { return units; };
    };
    struct Case {
        const char* name;
        qint64 start;
        qint64 end;
        SourceUnitBuilder builder;
        std::optional<Error> error;
    };
    // The transcript has 12 characters, so 12 is the last valid end and 13 is refused. The
    // overlapping units run 0 to 8 and 4 to 12, so the second begins inside the first. In the last
    // row the tag, a line feed, "C1: " and 2,980 characters make 3,008, so not even one source
    // fits.
    const std::vector<Case> cases {
        { "end beyond the transcript", 0, 13, segmenter, Error::invalidRange },
        { "end equal to the start", 4, 4, segmenter, Error::invalidRange },
        { "negative start", -1, 4, segmenter, Error::invalidRange },
        { "whole transcript", 0, 12, segmenter, std::nullopt },
        { "no units", 0, 12, scripted({}), Error::emptySource },
        { "a blank unit", 0, 12, scripted({ { u"S000001"_qs, {}, 0, 2, u"  "_qs } }),
            Error::invalidSourceCoverage },
        { "a unit that overlaps", 0, 12,
            scripted({ { u"S000001"_qs, {}, 0, 8, u"第一句话在这里。"_qs },
                { u"S000002"_qs, {}, 4, 12, u"在这里。第二句。"_qs } }),
            Error::invalidSourceCoverage },
        { "a first line over the budget", 0, 12,
            scripted({ { u"S000001"_qs, {}, 0, 12, QString(2980, QChar(u'长')) } }),
            Error::inputBudgetExceeded },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf(c.start, c.end, c.builder), c.error);
    }
    // Characters 4 to 7 are only spaces and line feeds: the range is valid, but there is nothing
    // to cite in it.
    const QString blank = u"第一句。 \n \n"_qs;
    EXPECT_EQ(prepareCloudLiveRollingInput(blank, 4, 8, std::nullopt, {}).error(), Error::emptySource);
}

TEST(CloudLiveInput, APreparedInputThatNoLongerChecksOutIsRefused)
{
    const QString transcript = u"第一句话在这里。第二句也在这。"_qs;
    const auto prepared = prepareCloudLiveRollingInput(transcript, 0, 15, std::nullopt, {});
    ASSERT_TRUE(prepared.has_value());

    const auto errorOf = [](const PreparedCloudRollingInput& input) {
        const auto valid = validatePreparedCloudLiveInput(input);
        return valid ? std::nullopt : std::optional<Error>(valid.error());
    };
    // The changes below are made on fresh copies, so one does not influence the next.
    PreparedCloudRollingInput edited = *prepared;
    edited.prompt.replace(u"第二句"_qs, u"第三句"_qs);
    EXPECT_EQ(errorOf(edited), Error::alteredPrompt);

    // The prompt is rewritten to match the single remaining source. What is left wrong is that
    // text in the window belongs to no source.
    PreparedCloudRollingInput gap = *prepared;
    gap.sources.removeLast(); // the second sentence is no longer covered
    gap.prompt = u"[SELECTABLE_CANDIDATES]\nC1: 第一句话在这里。"_qs;
    EXPECT_EQ(errorOf(gap), Error::invalidSourceCoverage);

    // One character of the window changes while its length stays the same, so the first anchor's
    // text no longer stands at its recorded position.
    PreparedCloudRollingInput moved = *prepared;
    moved.window = u"第一句话在那里。第二句也在这。"_qs;
    EXPECT_EQ(errorOf(moved), Error::invalidRange);

    // The prompt is both altered and too long; the expected error shows that the length is
    // reported first.
    PreparedCloudRollingInput overlong = *prepared;
    overlong.prompt = QString(3000, QChar(u'长')) + u"\n\n"_qs + prepared->prompt;
    EXPECT_EQ(errorOf(overlong), Error::inputBudgetExceeded);

    // The prompt still lists the removed sources, yet the missing sources are reported rather than
    // the mismatch.
    PreparedCloudRollingInput noSources = *prepared;
    noSources.sources.clear();
    EXPECT_EQ(errorOf(noSources), Error::emptySource);
}

TEST(CloudLiveInput, OnlyTheExactPromptAssembledForTheCloudMayBeSent)
{
    const auto prepared = prepareCloudLiveRollingInput(u"第一句话在这里。"_qs, 0, 8, std::nullopt, {});
    ASSERT_TRUE(prepared.has_value());
    // Builds the assembled messages by hand, so that provider, truncation flag and user text can
    // be varied one at a time.
    const auto errorOf = [&](StructureProviderKind provider, bool truncated, const QString& user) {
        PromptAssembler::Assembled assembled;
        assembled.provider = provider;
        assembled.truncated = truncated;
        assembled.user = user;
        const auto valid = validatePreparedCloudLiveMessages(*prepared, assembled);
        return valid ? std::nullopt : std::optional<Error>(valid.error());
    };
    // The only accepted combination. Below, the truncation flag alone leads to a refusal although
    // the text is identical, and so does a text that lacks just its last character.
    EXPECT_EQ(errorOf(StructureProviderKind::cloud, false, prepared->prompt), std::nullopt);
    EXPECT_EQ(errorOf(StructureProviderKind::localHTTP, false, prepared->prompt), Error::wrongProvider);
    EXPECT_EQ(errorOf(StructureProviderKind::cloud, true, prepared->prompt), Error::alteredPrompt);
    EXPECT_EQ(
        errorOf(StructureProviderKind::cloud, false, prepared->prompt.chopped(1)), Error::alteredPrompt);
}

} // namespace
} // namespace velmora
