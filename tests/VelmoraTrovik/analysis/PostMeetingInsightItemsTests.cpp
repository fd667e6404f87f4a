// Insight items from analysis cards: a card is published whole, tied to
// its source units, or left out with a gap in the numbering.

#include "VelmoraTrovik/sessions/analysis/common/PostMeetingInsightItems.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

namespace PMA = PostMeetingAnalysis;
using Detail = LongSessionMeetingCandidateDetail;

// Passed in as the current time, so createdAt can be compared exactly instead of against a moving
// clock.
const QDateTime kNow = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());

// Every unit shares the value "rev", so units in these tests differ only in id, character range
// and text. The text becomes the quote of any anchor made from the unit.
LongSessionSourceUnit unit(const char* id, qint64 start, qint64 end, const QString& text)
{
    return { QString::fromLatin1(id), QStringLiteral("rev"), start, end, text };
}

// Two units start at 100 and end at 110 and 104, which gives the cases an equal start to choose
// between. S000002 starts at 500, after S000004 at 300, so sorting by id and sorting by start give
// different orders. The id S404 used in the cases has no entry here.
const LongSessionSourceSegmenter::UnitsByID kUnits = LongSessionSourceSegmenter::unitsByID({
    unit("S000001", 100, 110, QStringLiteral("预算先定下来。")),
    unit("S000002", 500, 512, QStringLiteral("下周一发布新版本。")),
    unit("S000003", 100, 104, QStringLiteral("同一起点。")),
    unit("S000004", 300, 310, QStringLiteral("测试由小王负责。")),
});

// All cards share one id, even the three in a single case, so the expected sequence numbers can't
// come from the id. A card made without details or a type is a decision with an empty detail list.
LongSessionMeetingCandidate card(QString title, QStringList sourceIDs, QList<Detail> details = {},
    LongSessionInsightKind type = LongSessionInsightKind::decision)
{
    LongSessionMeetingCandidate candidate;
    candidate.id = QStringLiteral("W0001-C0001");
    candidate.type = type;
    candidate.title = std::move(title);
    candidate.sourceIDs = std::move(sourceIDs);
    candidate.details = std::move(details);
    return candidate;
}

struct ItemsCase {
    const char* name;
    // Input in card order. The sequence number of an item counts positions in this list from 1,
    // dropped cards included.
    QList<LongSessionMeetingCandidate> cards;
    // seq, point, detail, startChar of every item.
    QList<std::tuple<qint64, QString, QString, qint64>> items;
};

TEST(PostMeetingInsightItems, cardsArePublishedWholeOrLeftOut)
{
    const QStringList s1 { QStringLiteral("S000001") };
    const QStringList s4 { QStringLiteral("S000004") };
    // In the last case the card at position 2 cites an unknown id and is dropped, and the third
    // keeps number 3 rather than moving up to 2. An unknown or missing id in a single detail drops
    // the whole card, not just that detail, and so does text that is nothing but a citation.
    const ItemsCase cases[] = {
        { "no cards", {}, {} },
        { "no ids", { card(QStringLiteral("预算"), {}) }, {} },
        { "one unknown id among known ones",
            { card(QStringLiteral("预算"), { QStringLiteral("S000001"), QStringLiteral("S404") }) }, {} },
        { "the earliest anchor is the primary one, the first cited among equal starts",
            { card(QStringLiteral("发布"),
                { QStringLiteral("S000002"), QStringLiteral("S000003"), QStringLiteral("S000001") }) },
            { { 1, QStringLiteral("发布"), QString(), 100 } } },
        { "one detail is the detail text as it is",
            { card(QStringLiteral("测试"), s4, { Detail { QStringLiteral("小王负责"), s4 } }) },
            { { 1, QStringLiteral("测试"), QStringLiteral("小王负责"), 300 } } },
        { "two details are bulleted lines",
            { card(QStringLiteral("发布"), s1,
                { Detail { QStringLiteral("先定预算"), s1 }, Detail { QStringLiteral("小王测试"), s4 } }) },
            { { 1, QStringLiteral("发布"), QStringLiteral("• 先定预算\n• 小王测试"), 100 } } },
        { "a detail without ids",
            { card(QStringLiteral("发布"), s1, { Detail { QStringLiteral("细节"), {} } }) }, {} },
        { "a detail with an unknown id",
            { card(QStringLiteral("发布"), s1,
                { Detail { QStringLiteral("细节"), { QStringLiteral("S404") } } }) },
            {} },
        { "a title of citations only", { card(QStringLiteral("[S000001]"), s1) }, {} },
        { "a detail of citations only",
            { card(QStringLiteral("预算"), s1, { Detail { QStringLiteral("S000004"), s4 } }) }, {} },
        { "the second of three cards dropped",
            { card(QStringLiteral("预算"), s1), card(QStringLiteral("未知"), { QStringLiteral("S404") }),
                card(QStringLiteral("测试"), s4) },
            { { 1, QStringLiteral("预算"), QString(), 100 },
                { 3, QStringLiteral("测试"), QString(), 300 } } },
    };
    for (const ItemsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<LongSessionInsightItem> items = PMA::materializeInsightItems(c.cards, kUnits, kNow);
        // Reduced to the four compared fields. Because the lists are compared as a whole, a
        // missing item, an extra one or a changed order fails the case too.
        QList<std::tuple<qint64, QString, QString, qint64>> seen;
        for (const LongSessionInsightItem& item : items)
            seen.append({ item.seq, item.point, item.detail, item.startChar });
        EXPECT_EQ(seen, c.items);
    }
}

TEST(PostMeetingInsightItems, anItemCarriesItsAnchorsDetailsAndCardFields)
{
    // The ids are cited out of start order and S000002 twice, so sorting and repetition both show
    // in the anchors. The kind is action because the helper's default, decision, would hide a kind
    // that was not taken from the card.
    LongSessionMeetingCandidate candidate = card(QStringLiteral("发布时间"),
        { QStringLiteral("S000002"), QStringLiteral("S000001"), QStringLiteral("S000002") },
        { Detail { QStringLiteral("下周一"), { QStringLiteral("S000002"), QStringLiteral("S000001") } } },
        LongSessionInsightKind::action);
    // An engaged but default value: if it were not carried over, the item would hold nullopt and
    // the comparison below would fail.
    candidate.personalPlacement = PersonalInsightPlacement {};
    const QList<LongSessionInsightItem> items = PMA::materializeInsightItems({ candidate }, kUnits, kNow);
    // Stops here on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(items.size(), 1);
    const LongSessionInsightItem& item = items.front();
    // The expected anchors hold a range and the full text of the unit, listed here by start: 100
    // before 500.
    const LongSessionInsightSourceAnchor first { 100, 110, QStringLiteral("预算先定下来。") };
    const LongSessionInsightSourceAnchor second { 500, 512, QStringLiteral("下周一发布新版本。") };

    EXPECT_EQ(item.seq, 1);
    // Range and quote come from the earliest anchor, S000001, although the card cites S000002
    // first.
    EXPECT_EQ(item.startChar, 100);
    EXPECT_EQ(item.endChar, 110);
    EXPECT_EQ(item.sourceQuote, first.quote);
    EXPECT_EQ(item.createdAt, kNow);
    EXPECT_FALSE(item.revised);
    EXPECT_EQ(item.kind, LongSessionInsightKind::action);
    EXPECT_EQ(item.modelTypeHint, LongSessionInsightKind::action);
    // The card does have an id, W0001-C0001, but the item does not take it over as its model
    // candidate.
    EXPECT_EQ(item.modelCandidateID, std::nullopt);
    EXPECT_EQ(item.evidencePolicy, LongSessionInsightEvidencePolicy::postMeetingSourceUnitsV1);
    // Sorted by start; a repeated id gives a repeated anchor.
    EXPECT_EQ(item.sourceAnchors, (QList<LongSessionInsightSourceAnchor> { first, second, second }));
    // A detail's anchors keep the order of its ids.
    EXPECT_EQ(item.finalDetails,
        (QList<LongSessionFinalNoteDetail> { { QStringLiteral("下周一"), { second, first } } }));
    EXPECT_EQ(item.personalPlacement, candidate.personalPlacement);
    EXPECT_EQ(item.meetingPlacement, std::nullopt);
    EXPECT_FALSE(item.isMeetingTopicPlaceholder);
    EXPECT_EQ(item.revisionHistory, std::nullopt);

    // A card without details gives an item whose final details compare equal to an empty list.
    const QList<LongSessionInsightItem> plain = PMA::materializeInsightItems(
        { card(QStringLiteral("预算"), { QStringLiteral("S000001") }) }, kUnits, kNow);
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain.front().finalDetails, QList<LongSessionFinalNoteDetail> {});
}

} // namespace
} // namespace velmora
