/*
 * Two flows run on the same transcript, one through the cloud steps and one through the local
 * meeting steps, each handing the cards of one step to the next. Candidate numbers and unit IDs in
 * the canned answers are looked up in the prompt or window that the answer belongs to, since they
 * have meaning only there. A step is given the next free seq and works on a known part of the
 * transcript, so its cards can be checked against the whole text. Accepted cards collect in a
 * published list, which later steps use to offer context, drop repeats and apply revisions.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightCloudLiveInput.h"
#include "VelmoraTrovik/sessions/insights/InsightCloudRollingGeneration.h"
#include "VelmoraTrovik/sessions/insights/InsightLocalDirectGeneration.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingArtifact.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingSourceCandidates.h"

#include "support/FakeClock.h"

#include <QFile>
#include <QRegularExpression>

#include <vector>

// One meeting transcript taken through the rolling steps without a network:
// the inputs are built, canned answers in every accepted format are read and
// validated, and what survives must stand in the transcript itself.
namespace velmora {
namespace {

using namespace LongSessionInsightService;
using Kind = LongSessionInsightKind;

QString meetingTranscript()
{
    QFile file(QStringLiteral(VELMORA_INSIGHTS_FIXTURES "/product-sync-meeting.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll());
}

// The number a model input gives the sentence that starts with `opening`.
qint64 candidateNumber(const QString& prompt, const QString& opening)
{
    // Multiline mode lets ^ and $ match at each line, as the candidates stand inside a longer
    // prompt.
    const QRegularExpression line(u"^C(\\d+): (.*)$"_qs, QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(prompt); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.captured(2).startsWith(opening))
            return match.captured(1).toLongLong();
    }
    // The failure is recorded and the test goes on with 0 as the number, so the message naming the
    // missing sentence comes before any failure that follows from it.
    ADD_FAILURE() << "no candidate for " << opening.toStdString();
    return 0;
}

QString unitID(const QString& window, const QString& phrase)
{
    // IDs belong to the window they were made from, so the same window must be given to validation
    // later. The first unit that holds the phrase is taken.
    for (const LongSessionSourceUnit& unit : localDirectSourceUnits(window)) {
        if (unit.text.contains(phrase))
            return unit.id;
    }
    ADD_FAILURE() << "no unit for " << phrase.toStdString();
    return QString();
}

// Every passage of the card is the transcript's text at its range, and the
// card passes the evidence checks against the whole transcript.
void expectStandsInTranscript(const LongSessionInsightItem& item, const GraphemeIndex& transcript)
{
    SCOPED_TRACE(item.point.toStdString());
    EXPECT_TRUE(isPublishableInsightItem(item, transcript));
    // Without a quote the helper returns here, because the next comparison reads it. The calling
    // test still goes on.
    ASSERT_TRUE(item.sourceQuote.has_value());
    // Ranges have an exclusive end, while substring wants a length.
    EXPECT_EQ(transcript.substring({ item.startChar, item.endChar - item.startChar }), *item.sourceQuote);
    for (const LongSessionInsightSourceAnchor& anchor : item.effectiveAnchors())
        EXPECT_EQ(
            transcript.substring({ anchor.startChar, anchor.endChar - anchor.startChar }), anchor.quote);
}

TEST(RollingGenerationEndToEnd, CloudStepsReadEveryAnswerFormatIntoCardsThatStandInTheTranscript)
{
    const QString transcript = meetingTranscript();
    const GraphemeIndex index(transcript);
    ASSERT_TRUE(verifiedWindowStartBoundary(0, std::nullopt));
    const QString prompt = cloudRollingPromptTranscript(index, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(prompt.startsWith(u"[SELECTABLE_CANDIDATES]\nC1: 好，我们开始今天的产品同步会。"_qs));
    // The sentence said twice is never offered.
    EXPECT_FALSE(prompt.contains(u"这个需要再确认一下。"_qs));

    // Numbers are looked up in the prompt built above. The live step further down has its own
    // prompt and its own lookup.
    const auto c = [&](const QString& opening) { return QString::number(candidateNumber(prompt, opening)); };
    struct Answer {
        const char* format;
        QString text;
        // In the order of the cards in the answer. An empty list means that the answer is valid
        // but brings no card.
        QList<Kind> kinds;
    };
    // The source may be a bare number, a string with C in front or the start of a protocol line,
    // and the detail may be missing. One row wraps its JSON in a code fence.
    const std::vector<Answer> answers {
        { "JSON Lines",
            u"{\"source\":"_qs + c(u"我们决定"_qs)
                + u",\"type\":\"decision\",\"title\":\"这次不做 dark mode，放到 2.5\",\"detail\":\"\"}\n"
                  u"{\"source\":\"C"_qs
                + c(u"小王负责"_qs)
                + u"\",\"type\":\"action\",\"title\":\"小王负责压测报告\",\"detail\":\"周五之前发到群里\"}"_qs,
            { Kind::decision, Kind::action } },
        { "a bare array",
            u"[{\"source\":"_qs + c(u"后端 API"_qs)
                + u",\"type\":\"decision\",\"title\":\"API rate limit 从每分钟 600 次调到 1200 次\"}]"_qs,
            { Kind::decision } },
        { "an object holding cards",
            u"{\"cards\":[{\"source\":"_qs + c(u"iOS"_qs)
                + u",\"type\":\"discussion\",\"title\":\"iOS 版本已提交 App Store 审核\",\"detail\":\"预计周三出结果\"}]}"_qs,
            { Kind::discussion } },
        { "an object holding items",
            u"```json\n{\"items\":[{\"source\":"_qs + c(u"release date"_qs)
                + u",\"type\":\"pending\",\"title\":\"release date 先定在 6月18日\",\"detail\":\"审核不过就顺延一周\"}]}\n```"_qs,
            { Kind::pending } },
        { "a single object",
            u"{\"source\":"_qs + c(u"Android"_qs)
                + u",\"type\":\"pending\",\"title\":\"Android 还有 crash 没修，暂不提交 Google Play\"}"_qs,
            { Kind::pending } },
        { "the line protocol", u"C"_qs + c(u"压测环境"_qs) + u"：类型：待确认｜标题：压测环境还没准备好"_qs,
            { Kind::pending } },
        { "no new point", u"NO_NEW_POINT"_qs, {} },
    };
    QList<LongSessionInsightItem> published;
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.format);
        // The next seq is one past the cards so far: after the two cards of the first row, the
        // second row starts at 3. The published cards go in as well, so each row has to bring
        // points that are not on the list yet.
        const auto result = validatedCloudRollingGeneration(
            answer.text, index, {}, published.size() + 1, 0, published, true, test::insightTestDate());
        // This holds for NO_NEW_POINT too: having nothing to add is a result without items, not a
        // failure.
        ASSERT_TRUE(result.has_value());
        QList<Kind> kinds;
        for (const LongSessionInsightItem& item : result->items) {
            kinds.append(item.kind);
            expectStandsInTranscript(item, index);
        }
        EXPECT_EQ(kinds, answer.kinds);
        published += result->items;
    }
    // The rows bring 2 + 1 + 1 + 1 + 1 + 1 + 0 cards. The seq expected of the live card rests on
    // this count.
    ASSERT_EQ(published.size(), 7);

    // The live step over the second half, with the published cards as context.
    const qint64 start = test::characterOffset(transcript, u"后端 API"_qs);
    // Everything before the window, so background and window meet at start without a gap or an
    // overlap.
    const QString background = index.substring({ 0, start });
    ASSERT_TRUE(verifiedWindowStartBoundary(start, background));
    const auto prepared
        = prepareCloudLiveRollingInput(transcript, start, index.count(), background, published);
    ASSERT_TRUE(prepared.has_value()) << int(prepared.error());
    EXPECT_TRUE(prepared->prompt.contains(u"[PUBLISHED_CONTEXT_ONLY]\n#1 这次不做 dark mode，放到 2.5"_qs));
    PromptAssembler::Assembled assembled;
    assembled.provider = StructureProviderKind::cloud;
    // The prepared prompt is handed on unchanged as the user message.
    assembled.user = prepared->prompt;
    ASSERT_TRUE(validatePreparedCloudLiveMessages(*prepared, assembled).has_value());

    // The live prompt covers only part of the transcript, so a sentence need not have the number
    // it had in the first prompt.
    const auto live
        = [&](const QString& opening) { return QString::number(candidateNumber(prepared->prompt, opening)); };
    const auto result = validatedCloudLiveRollingGeneration(
        // A repeat of a published card is dropped; the last sentence is new.
        u"{\"source\":"_qs + live(u"小王负责"_qs)
            + u",\"type\":\"action\",\"title\":\"小王负责压测报告\",\"detail\":\"周五之前发到群里\"}\n"
              u"{\"source\":"_qs
            + live(u"还有问题吗"_qs) + u",\"type\":\"discussion\",\"title\":\"没有其他问题就散会\"}"_qs,
        *prepared, published.size() + 1, published, test::insightTestDate());
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->items.size(), 1);
    // Seven cards were published, so the new one is 8. The dropped repeat used up no number.
    EXPECT_EQ(result->items[0].seq, 8);
    // A repeat is left out without being counted as a rejected source.
    EXPECT_EQ(result->rejectedSourceCount, 0);
    // The window began at start, yet the card is checked with the index of the whole transcript,
    // so its range must already be in transcript positions.
    expectStandsInTranscript(result->items[0], index);
    // No source was rejected, so the section is there because the card has an anchor list.
    EXPECT_TRUE(canonicalRollingArtifactForProvenance(*result).contains(u"cloud-rolling-source-units-v2"_qs));
}

TEST(RollingGenerationEndToEnd, LocalMeetingStepsPublishThenReviseAgainstTheirEvidence)
{
    const QString transcript = meetingTranscript();
    const GraphemeIndex index(transcript);

    // The first window: everything up to the load test.
    const qint64 split = test::characterOffset(transcript, u"压测环境"_qs);
    // The window ends just before 压测环境, so this step cannot know the sentence that will later
    // change the first card.
    const QString first = index.substring({ 0, split });
    const LocalMeetingRollingContext opening = localMeetingRollingContext(first, std::nullopt, {});
    EXPECT_TRUE(opening.relatedItems.isEmpty());
    ASSERT_TRUE(
        opening.transcript.startsWith(u"[NEW_TRANSCRIPT]\n[S000001]好，我们开始今天的产品同步会。"_qs));

    // Start and end name the same unit, so each card rests on a single unit of its window.
    const auto ref = [&](const QString& window, const QString& phrase) {
        const QString id = unitID(window, phrase);
        return u"\"sourceStartID\":\""_qs + id + u"\",\"sourceEndID\":\""_qs + id + u"\""_qs;
    };
    const QString firstAnswer
        = u"{\"items\":[{\"op\":\"add\",\"type\":\"action\",\"title\":\"小王负责压测报告\","
          u"\"detail\":\"周五之前发到群里\","_qs
        + ref(first, u"小王负责"_qs)
        + u"},{\"op\":\"add\",\"type\":\"decision\",\"title\":\"这次不做 dark mode\",\"detail\":\"放到 2.5\","_qs
        + ref(first, u"dark mode"_qs) + u"}]}"_qs;
    // The window opens the transcript, so seq starts at 1 and the offset is 0. The two cards take
    // 1 and 2.
    const auto firstStep = validatedLocalDirectRollingGeneration(firstAnswer, first, opening.relatedItems, 1,
        0, {}, verifiedWindowStartBoundary(0, std::nullopt), test::insightTestDate(), true);
    ASSERT_TRUE(firstStep.has_value());
    ASSERT_EQ(firstStep->items.size(), 2);
    for (const LongSessionInsightItem& item : firstStep->items)
        expectStandsInTranscript(item, index);
    QList<LongSessionInsightItem> published = firstStep->items;

    // The second window: the load-test card is offered with its evidence.
    const QString second = index.substring({ split, index.count() - split });
    const QString background = first;
    const LocalMeetingRollingContext context = localMeetingRollingContext(second, background, published);
    ASSERT_FALSE(context.relatedItems.isEmpty());
    EXPECT_EQ(context.relatedItems[0].seq, 1);
    // H1_1 is the first passage behind the card with seq 1. An answer names this tag to keep the
    // passage as evidence.
    EXPECT_TRUE(context.transcript.contains(u"[H1_1]小王负责压测报告，周五之前发到群里。"_qs));
    EXPECT_TRUE(context.transcript.contains(u"[BACKGROUND_ONLY]\n"_qs));

    // The title itself contains the tag （H1_1）, which must be gone from the accepted point, while
    // historySourceIDs names the same tag as evidence to carry over.
    const QString secondAnswer
        = u"{\"items\":[{\"op\":\"revise\",\"target\":\"1\",\"type\":\"pending\","
          u"\"title\":\"小王负责压测报告，但压测环境还没准备好（H1_1）\",\"detail\":\"\","_qs
        + ref(second, u"压测环境"_qs) + u",\"historySourceIDs\":[\"H1_1\"]}]}"_qs;
    // 1 and 2 are taken, so the next free seq is 3. The offset is split, because positions found
    // inside the window have to become positions in the transcript.
    const auto secondStep = validatedLocalDirectRollingGeneration(secondAnswer, second, context.relatedItems,
        3, split, published, verifiedWindowStartBoundary(split, background), test::insightTestDate(), true);
    ASSERT_TRUE(secondStep.has_value());
    ASSERT_EQ(secondStep->revisions.size(), 1);
    EXPECT_EQ(secondStep->revisions[0].point, u"小王负责压测报告，但压测环境还没准备好"_qs);

    test::FakeClock clock;
    // Holds the seqs of the cards that were offered to this step, as these are the ones its answer
    // may revise.
    std::set<qint64> revisable;
    for (const LongSessionInsightItem& item : context.relatedItems)
        revisable.insert(item.seq);
    // Changes published in place. Up to here the revision is a draft, and the card on the list
    // still has its old title.
    applyRevisions(secondStep->revisions, published, revisable, clock);
    const LongSessionInsightItem& revised = published[0];
    EXPECT_TRUE(revised.revised);
    EXPECT_EQ(revised.kind, Kind::pending);
    // The empty detail in the answer replaces 周五之前发到群里 instead of leaving the old detail in place.
    EXPECT_EQ(revised.detail, QString());
    ASSERT_TRUE(revised.sourceAnchors.has_value());
    // The passage kept through H1_1 comes first and the new sentence second. The revised title
    // draws on both: the new sentence alone says nothing about 小王.
    ASSERT_EQ(revised.sourceAnchors->size(), 2);
    EXPECT_EQ(revised.sourceAnchors->at(1).quote, u"压测环境还没准备好。"_qs);
    ASSERT_TRUE(revised.revisionHistory.has_value());
    // The title from before the revision stays readable in the history.
    EXPECT_EQ(revised.revisionHistory->front().point, u"小王负责压测报告"_qs);
    expectStandsInTranscript(revised, index);
    // The answer did not name the second card, which must still pass after the list was changed.
    expectStandsInTranscript(published[1], index);
}

} // namespace
} // namespace velmora
