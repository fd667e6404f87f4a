/*
 * Ten hand-written cards are turned into insight items and judged against one meeting transcript
 * read from the fixtures. The first test checks each verdict and then calls the narrower checks to
 * show what refuses a card. The second takes the cards that pass, parses an overview that cites
 * them, and writes the whole state out and reads it back. Both tests build their items from the
 * same table through the same helper, so a changed card or transcript sentence affects both.
 * Positions are counted in the characters of GraphemeIndex, not in QString units.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"
#include "VelmoraTrovik/sessions/store/InsightCloudRewriteChecks.h"
#include "VelmoraTrovik/sessions/store/InsightDateStrategy.h"
#include "VelmoraTrovik/sessions/store/InsightPublishability.h"
#include "VelmoraTrovik/sessions/store/InsightSourceEvidence.h"
#include "VelmoraTrovik/sessions/store/InsightSummaryProtocol.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"

#include <QFile>

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using EvidencePolicy = LongSessionInsightEvidencePolicy;
using Kind = LongSessionInsightKind;

QString meetingTranscript()
{
    QFile file(QStringLiteral(VELMORA_INSIGHTS_FIXTURES "/product-sync-meeting.txt"));
    // A failed open is recorded without ending the test, and the text then comes back empty. That
    // is why the first test asserts that it is not empty before judging any card.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return QString::fromUtf8(file.readAll());
}

// A model's card as it arrives: its quote is placed at the quote's first
// occurrence, or at 0 when the transcript does not hold it.
struct CannedCard {
    const char* name;
    // Must equal the card's place in the list counted from one: the first test fetches card n as
    // element n - 1, and the overview cites it as S followed by n.
    qint64 seq;
    QString point;
    QString detail;
    QString quote;
    EvidencePolicy policy;
    Kind kind;
    // The verdict expected with the transcript at hand. Judged without it, cards 7 and 8 pass
    // although they have false here.
    bool publishable;
};

LongSessionInsightItem itemOf(const CannedCard& card, const QString& transcript)
{
    const qint64 start = transcript.contains(card.quote) ? test::characterOffset(transcript, card.quote) : 0;
    return test::quotedItem(card.seq, card.point, card.detail, card.quote, start, card.policy, card.kind);
}

const QList<CannedCard>& cannedCards()
{
    // Some refused cards are close copies of a passing one. Card 4 has the point and quote of card
    // 3 under another kind, and card 6 has the quote of card 2 with 暂不 gone from the point, so the
    // difference accounts for the refusal.
    static const QList<CannedCard> cards {
        { "faithful", 1, u"iOS 版本已经提交 App Store 审核"_qs, u"预计周三出结果"_qs,
            u"iOS 版本已经提交 App Store 审核，预计周三出结果。"_qs, EvidencePolicy::localExtractiveV9,
            Kind::discussion, true },
        { "faithful, the negation kept", 2, u"暂不提交 Google Play"_qs, QString(),
            u"Android 这边还有一个 crash 没修，暂不提交 Google Play。"_qs, EvidencePolicy::localExtractiveV9,
            Kind::discussion, true },
        { "faithful decision", 3, u"我们决定这次不做 dark mode"_qs, u"放到 2.5 再说"_qs,
            u"我们决定这次不做 dark mode，放到 2.5 再说。"_qs, EvidencePolicy::localExtractiveV9,
            Kind::decision, true },
        { "a decision shown as discussion", 4, u"我们决定这次不做 dark mode"_qs, QString(),
            u"我们决定这次不做 dark mode，放到 2.5 再说。"_qs, EvidencePolicy::localExtractiveV9,
            Kind::discussion, false },
        { "a changed number", 5, u"rate limit 要从每分钟 600 次调到 1500 次"_qs, QString(),
            u"后端 API 的 rate limit 要从每分钟 600 次调到 1200 次。"_qs, EvidencePolicy::localExtractiveV9,
            Kind::discussion, false },
        { "a dropped negation", 6, u"提交 Google Play"_qs, QString(),
            u"Android 这边还有一个 crash 没修，暂不提交 Google Play。"_qs, EvidencePolicy::localExtractiveV9,
            Kind::discussion, false },
        { "a quote found twice", 7, u"这个需要再确认一下"_qs, QString(), u"这个需要再确认一下。"_qs,
            EvidencePolicy::localExtractiveV9, Kind::discussion, false },
        { "an invented quote", 8, u"我们同意把 dark mode 放到 2.5 再做"_qs, QString(),
            u"我们同意把 dark mode 放到 2.5 再做。"_qs, EvidencePolicy::localExtractiveV9, Kind::decision,
            false },
        { "a faithful cloud card", 9, u"API rate limit 从每分钟 600 次调到 1200 次"_qs, QString(),
            u"后端 API 的 rate limit 要从每分钟 600 次调到 1200 次。"_qs,
            EvidencePolicy::cloudSourcePointDetailV1, Kind::action, true },
        { "a cloud card with a changed date", 10, u"release date 不定在 6月28日"_qs, QString(),
            u"release date 先定在 6月18日，如果审核不过就顺延一周。"_qs,
            EvidencePolicy::cloudSourcePointDetailV1, Kind::decision, true },
    };
    return cards;
}

TEST(MeetingTranscript, CannedCardsAreJudgedAgainstTheTranscript)
{
    const QString transcript = meetingTranscript();
    ASSERT_FALSE(transcript.isEmpty());
    const GraphemeIndex index(transcript);
    for (const CannedCard& card : cannedCards()) {
        SCOPED_TRACE(card.name);
        EXPECT_EQ(isPublishableInsightItem(itemOf(card, transcript), index), card.publishable);
    }

    // Why the refused ones fail.
    const auto item = [&](qint64 seq) { return itemOf(cannedCards()[seq - 1], transcript); };
    // The point says 1500 where the quote says 1200.
    EXPECT_FALSE(preservesSensitiveTokens(item(5).point, *item(5).sourceQuote));
    // The point repeats 提交 Google Play word for word, but the quote has 暂不 in front of it, so
    // matching text alone is not support.
    EXPECT_FALSE(isInsightFieldSupported(item(6).point, *item(6).sourceQuote));
    EXPECT_TRUE(isPublishableInsightItem(item(7))); // sound alone, but the transcript says it twice
    EXPECT_EQ(GraphemeIndex(transcript).findAll(*item(7).sourceQuote).size(), 2);
    EXPECT_TRUE(isPublishableInsightItem(item(8))); // sound alone, but nobody said it
    EXPECT_FALSE(reanchoredInsightItem(item(8), index).has_value());
    // No hint is given, so the kind must come out of the wording, here 我们决定. Card 4 has the same
    // quote and is refused as a discussion.
    EXPECT_EQ(authoritativeInsightKind(item(3).point, item(3).detail, *item(3).sourceQuote, std::nullopt),
        Kind::decision);

    // A cloud card is published on its shape; what a cloud rewrite may say is
    // checked against its quote.
    EXPECT_TRUE(isCloudCardSupported(item(9).point, item(9).detail, *item(9).sourceQuote));
    // The point has 6月28日 and the quote 6月18日. This check catches the changed date, which the
    // verdict in the table lets through.
    EXPECT_FALSE(isCloudCardSupported(item(10).point, item(10).detail, *item(10).sourceQuote));
    EXPECT_FALSE(isCloudCardSupported(
        u"API rate limit 从每分钟 600 次调到 1500 次"_qs, QString(), *item(9).sourceQuote));
}

TEST(MeetingTranscript, SurvivingCardsAndTheirOverviewRoundTripByteForByte)
{
    const QString transcript = meetingTranscript();
    const GraphemeIndex index(transcript);
    QList<LongSessionInsightItem> survivors;
    for (const CannedCard& card : cannedCards()) {
        const LongSessionInsightItem item = itemOf(card, transcript);
        if (isPublishableInsightItem(item, index))
            survivors.append(item);
    }
    // Cards 1, 2, 3, 9 and 10 remain. Stopping here keeps a wrong selection from showing up later
    // as an overview or round-trip failure.
    ASSERT_EQ(survivors.size(), 5);

    // S9 names the card whose seq is 9, though it stands fourth among the survivors. The first
    // line comes without spaces around its separators and has to leave in the same spaced form as
    // the second.
    const std::optional<QString> overview = parseSummaryLine(
        u"SOURCES:S1|TEXT:iOS 版本已经提交 App Store 审核。\nSOURCES: S9 | TEXT: API rate limit 从每分钟 600 次调到 1200 次。"_qs,
        survivors);
    ASSERT_TRUE(overview.has_value());
    EXPECT_EQ(*overview,
        u"SOURCES: S1 | TEXT: iOS 版本已经提交 App Store 审核。\nSOURCES: S9 | TEXT: API rate limit 从每分钟 600 次调到 1200 次。"_qs);
    // A sentence the cited card does not back sinks the whole overview.
    EXPECT_FALSE(
        parseSummaryLine(u"SOURCES: S2 | TEXT: Android 已提交 Google Play。"_qs, survivors).has_value());

    LongSessionInsightState state;
    state.enabled = true;
    state.phase = u"completed"_qs;
    state.items = survivors;
    state.summary = overview;
    state.digestedCharCount = index.count();
    state.updatedAt = test::insightTestDate();
    state.promptPurpose = LongSessionPromptPurpose::meeting;

    // Writing and reading must use the same strategy, since each has its own form for dates.
    for (InsightDateStrategy strategy :
        { InsightDateStrategy::iso8601, InsightDateStrategy::secondsSinceReferenceDate }) {
        SCOPED_TRACE(int(strategy));
        const QByteArray written = test::compactJson(state.toJson(strategy));
        const auto read = LongSessionInsightState::fromJson(test::readerOf(written), strategy);
        ASSERT_TRUE(read.has_value()) << read.error().path.toStdString();
        EXPECT_EQ(*read, state);
        // Equality covers the values that were read; writing them again must also give the same
        // bytes, which takes in key order and number format.
        EXPECT_EQ(test::compactJson(read->toJson(strategy)), written);
        // Non-ASCII text is written as it is, not escaped.
        EXPECT_TRUE(written.contains(u"暂不提交 Google Play"_qs.toUtf8()));
    }

    // An edit in front of the transcript moves every surviving card with it.
    const QString edited = u"补一句开场白。\n"_qs + transcript;
    for (const LongSessionInsightItem& item : survivors) {
        SCOPED_TRACE(item.seq);
        const auto moved = reanchoredInsightItem(item, edited);
        ASSERT_TRUE(moved.has_value());
        // The added text is seven characters and a line break, so each start moves by 8.
        EXPECT_EQ(moved->startChar, item.startChar + 8);
    }
}

} // namespace
} // namespace velmora
