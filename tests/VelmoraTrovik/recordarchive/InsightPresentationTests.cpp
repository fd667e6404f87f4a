/*
 * Checks how a list of insight cards is prepared for display: runs of cards are grouped by
 * placement, a group is split into a narrative card and outcomes, the list is narrowed by a
 * filter, and the filters get their labels. Cards are built in memory through the shared helpers
 * and compared by sequence number, so a failure names the cards that landed in the wrong place.
 * The functions under test work on plain values, and no test leaves state behind for another.
 */
#include "RecordArchiveTestSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionPersonalInsightPresentation.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::recordarchivetest;
namespace Presentation = velmora::LongSessionPersonalInsightPresentation;
using Filter = velmora::LongSessionMeetingInsightFilter;

namespace {

// The topic index is fixed at 1, so cards built here can differ in topic only by ID or title. The
// point is derived from seq: seq 3 gives "p3".
LongSessionInsightItem meetingCard(qint64 seq, const QString& topic, const QString& title, bool isNarrative,
    LongSessionInsightKind kind = LongSessionInsightKind::discussion)
{
    LongSessionInsightItem item = card(seq, QStringLiteral("p") + QString::number(seq), {}, kind);
    item.meetingPlacement = isNarrative ? narrative(topic, 1, title) : outcome(topic, 1, title);
    return item;
}

QList<qint64> seqs(const QList<LongSessionInsightItem>& items)
{
    QList<qint64> result;
    for (const LongSessionInsightItem& item : items)
        result.append(item.seq);
    return result;
}

} // namespace

TEST(InsightPresentation, GroupsOnlyConsecutiveCardsOfOneTopic)
{
    EXPECT_TRUE(Presentation::groups({}).isEmpty());

    // These two cards share topic ID and title and differ only in the primary flag, which alone
    // must be enough to split them.
    LongSessionInsightItem primary = card(7, QStringLiteral("x"));
    primary.personalPlacement = theme("t", "T", true);
    LongSessionInsightItem secondary = card(8, QStringLiteral("y"));
    secondary.personalPlacement = theme("t", "T", false);
    // This card carries a meeting placement on topic B and a personal one on theme t, to show
    // which of the two decides its group.
    LongSessionInsightItem both = meetingCard(9, "B", "B", false);
    both.personalPlacement = theme("t", "T");

    struct Case {
        const char* name;
        QList<LongSessionInsightItem> items;
        QList<QList<qint64>> groups;
    };
    const QList<Case> cases {
        { "topics A A B A",
            { meetingCard(1, "A", "A", true), meetingCard(2, "A", "A", false), meetingCard(3, "B", "B", true),
                meetingCard(4, "A", "A", false) },
            { { 1, 2 }, { 3 }, { 4 } } },
        { "same topic ID, other title", { meetingCard(1, "A", "A", true), meetingCard(2, "A", "A2", false) },
            { { 1 }, { 2 } } },
        { "same theme, other primacy", { primary, secondary }, { { 7 }, { 8 } } },
        { "cards without placement", { card(1, "a"), card(2, "b") }, { { 1, 2 } } },
        { "a plain card after a meeting group", { meetingCard(1, "A", "A", true), card(2, "b") },
            { { 1 }, { 2 } } },
        { "both placements group by the meeting one", { meetingCard(1, "B", "B", true), both },
            { { 1, 9 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Presentation::TopicGroup> groups = Presentation::groups(c.items);
        QList<QList<qint64>> actual;
        for (const Presentation::TopicGroup& group : groups) {
            actual.append(seqs(group.items));
            // A group takes its ID from its first card, so the ID stays the same when later cards
            // join the run.
            EXPECT_EQ(group.id(), group.items.front().seq);
        }
        // For the topics A A B A the last card forms group 4 of its own instead of joining 1 and
        // 2, since a group never reaches across another topic.
        EXPECT_EQ(actual, c.groups);
    }

    const QList<Presentation::TopicGroup> plain = Presentation::groups({ card(1, "a"), card(2, "b") });
    EXPECT_FALSE(plain.front().placement);
    EXPECT_FALSE(plain.front().meetingPlacement);
    EXPECT_FALSE(plain.front().meetingNarrativeItem());
    // Without a placement no card is a narrative, so both cards count as outcomes and neither is
    // lost.
    EXPECT_EQ(seqs(plain.front().meetingOutcomeItems()), (QList<qint64> { 1, 2 }));
}

TEST(InsightPresentation, NarrativeAndOutcomeSplit)
{
    const QList<Presentation::TopicGroup> groups = Presentation::groups({ meetingCard(1, "A", "A", false),
        meetingCard(2, "A", "A", true), meetingCard(3, "A", "A", true), meetingCard(4, "A", "A", false) });
    ASSERT_EQ(groups.size(), 1);
    ASSERT_TRUE(groups.front().meetingNarrativeItem());
    // Cards 2 and 3 are both narratives. The first one is taken, and card 3 shows up in neither
    // the narrative nor the outcomes.
    EXPECT_EQ(groups.front().meetingNarrativeItem()->seq, 2);
    EXPECT_EQ(seqs(groups.front().meetingOutcomeItems()), (QList<qint64> { 1, 4 }));
}

TEST(InsightPresentation, FiltersAndCounts)
{
    // Kind and role are mixed so that the filters have to look at both: cards 1 and 7 have a
    // wanted kind but are narratives, and card 3 has no placement at all.
    const QList<LongSessionInsightItem> items { meetingCard(
                                                    1, "A", "A", true, LongSessionInsightKind::decision),
        meetingCard(2, "A", "A", false, LongSessionInsightKind::decision),
        card(3, "rolling decision", {}, LongSessionInsightKind::decision),
        meetingCard(4, "A", "A", false, LongSessionInsightKind::action),
        meetingCard(5, "A", "A", false, LongSessionInsightKind::pending),
        meetingCard(6, "A", "A", false, LongSessionInsightKind::discussion),
        meetingCard(7, "A", "A", true, LongSessionInsightKind::action) };
    EXPECT_EQ(seqs(Presentation::filteredMeetingItems(items, Filter::allByTopic)),
        (QList<qint64> { 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_EQ(
        seqs(Presentation::filteredMeetingItems(items, Filter::decisionsOnly)), (QList<qint64> { 2, 3 }));
    EXPECT_EQ(
        seqs(Presentation::filteredMeetingItems(items, Filter::actionsAndPending)), (QList<qint64> { 4, 5 }));
    // The counts follow the same rule as the filters: 2 and 3 are the decisions, 4 and 5 the
    // action and the pending card. The narrative cards 1 and 7 are not counted.
    EXPECT_EQ(Presentation::decisionCount(items), 2);
    EXPECT_EQ(Presentation::actionAndPendingCount(items), 2);
    EXPECT_EQ(Presentation::decisionCount({}), 0);
    EXPECT_EQ(Presentation::actionAndPendingCount({}), 0);
    for (Filter filter : kAllLongSessionMeetingInsightFilters)
        EXPECT_TRUE(Presentation::filteredMeetingItems({}, filter).isEmpty());
}

TEST(InsightPresentation, ChipTitlesAndEmptyTexts)
{
    struct Row {
        Filter filter;
        AppLanguage language;
        const char* title;
        const char* empty;
    };
    const QList<Row> rows {
        { Filter::allByTopic, AppLanguage::zhCN, "按议题全览", "暂无会议纪要内容" },
        { Filter::allByTopic, AppLanguage::zhTW, "按議題全覽", "暫無會議紀要內容" },
        { Filter::allByTopic, AppLanguage::en, "By topic", "No meeting minutes yet" },
        { Filter::decisionsOnly, AppLanguage::zhCN, "仅看决策", "本次会议无明确拍板的新决策" },
        { Filter::decisionsOnly, AppLanguage::zhTW, "僅看決策", "本次會議無明確拍板的新決策" },
        { Filter::decisionsOnly, AppLanguage::en, "Decisions",
            "No explicit decisions recorded in this meeting" },
        { Filter::actionsAndPending, AppLanguage::zhCN, "待办与待确认", "本次会议无待办或待确认事项" },
        { Filter::actionsAndPending, AppLanguage::zhTW, "待辦與待確認", "本次會議無待辦或待確認事項" },
        { Filter::actionsAndPending, AppLanguage::en, "Actions & open",
            "No action items or open questions in this meeting" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const QString title = QString::fromUtf8(row.title);
        // The qualified name is needed because the local variable called title hides the function.
        EXPECT_EQ(velmora::title(row.filter, row.language, std::nullopt), title);
        EXPECT_EQ(velmora::title(row.filter, row.language, 0), title);
        // A count of 12 turns "Decisions" into "Decisions 12" but leaves "By topic" alone. A
        // missing count and a count of 0 both give the bare title.
        EXPECT_EQ(velmora::title(row.filter, row.language, 12),
            row.filter == Filter::allByTopic ? title : title + QStringLiteral(" 12"));
        EXPECT_EQ(emptyMessage(row.filter, row.language), QString::fromUtf8(row.empty));
    }
    for (Filter filter : kAllLongSessionMeetingInsightFilters)
        EXPECT_EQ(longSessionMeetingInsightFilterFromString(toString(filter)), filter);
    // The round trip above would still pass if a name changed on both sides, so one spelling is
    // pinned here.
    EXPECT_EQ(toString(Filter::actionsAndPending), u"actionsAndPending");
}
