// Where rolling windows fall in a growing transcript, the prefix check
// that makes a result stale, and how accepted cards join published ones.

#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightMerging.h"
#include "VelmoraTrovik/sessions/insights/InsightRollingWindow.h"

#include "VelmoraBase/hash/LongSessionStableSHA256.h"

namespace velmora::test {
namespace {

using namespace LongSessionInsightService;
using Anchor = LongSessionInsightSourceAnchor;

// The expected ranges, given as start and count, end where the window starts. They fit the
// smallest of 500, 2740 less the window's length, and the start itself: a window of 2600 leaves
// 140, so the background is 2860 to 3000. At 2740 nothing remains, and the result is no range
// instead of an empty one.
TEST(RollingWindow, TheBackgroundShrinksAsTheWindowGrowsAndNeverPrecedesTheStart)
{
    struct Case {
        qsizetype start;
        qsizetype windowChars;
        std::optional<GraphemeIndex::Range> expected;
    };
    const Case cases[] = {
        { 3000, 1500, GraphemeIndex::Range { 2500, 500 } },
        { 3000, 2600, GraphemeIndex::Range { 2860, 140 } },
        { 3000, 2740, std::nullopt },
        { 3000, 2900, std::nullopt },
        { 0, 100, std::nullopt },
        { 120, 1500, GraphemeIndex::Range { 0, 120 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rollingBackgroundRange(c.start, c.windowChars), c.expected)
            << "start " << c.start << " window " << c.windowChars;
}

TEST(RollingWindow, AWindowSnapsToANearbySentenceEndAndStaysWithinItsMaximum)
{
    // 1,650 characters of one run-on sentence, then its end, then more.
    const QString runOn = QString(1649, u'字') + u"。"_qs + QString(400, u'字');
    // No ender anywhere near the target.
    const QString plain = QString(3000, u'字');
    // A short sentence just after the start and one near the target.
    const QString sentences
        = QString(99, u'字') + u"。"_qs + QString(1459, u'字') + u"。"_qs + QString(900, u'字');
    struct Case {
        const char* name;
        QString text;
        qsizetype start;
        std::optional<RollingWindowBounds> expected;
    };
    // The target lies 1500 characters after the start. In the third text the sentence ends are at
    // 100 and 1560, and the second is only 60 away from the target. From 2000 only 1000 characters
    // remain, so the window stops at the end of the text.
    const Case cases[] = {
        { "snapped forward to the ender", runOn, 0, RollingWindowBounds { 0, 1650 } },
        { "no ender: the target", plain, 0, RollingWindowBounds { 0, 1500 } },
        { "the nearest ender wins", sentences, 0, RollingWindowBounds { 0, 1560 } },
        { "from a later start", plain, 2000, RollingWindowBounds { 2000, 3000 } },
        { "nothing left", plain, 3000, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphemeIndex raw(c.text);
        const auto bounds = rollingWindowFrom(raw, c.start);
        EXPECT_EQ(bounds, c.expected);
        if (bounds) {
            EXPECT_LE(bounds->end - bounds->start, kRollingWindowMaxChars);
        }
    }
}

// The prefix is measured in characters but cut in UTF-16 units, hence the conversion through
// utf16Offset. The direct comparison and the digest must give the same verdict on every row, since
// either may decide whether a result is stale.
TEST(RollingWindow, ThePrefixCheckAgreesWithTheDigestAcrossEditsAndAppends)
{
    const QString original = u"我们开始。Cafe opens."_qs;
    const qint64 covered = 9; // "我们开始。Cafe"
    const GraphemeIndex before(original);
    const QString prefix = QStringView(original).first(before.utf16Offset(covered)).toString();
    ASSERT_EQ(rawPrefixDigest(before, covered), LongSessionStableSHA256::hexDigest(prefix));

    struct Case {
        const char* name;
        QString now;
        bool current;
    };
    // In the third row the text still begins with the same UTF-16 units, but the accent joins the
    // e, so nine characters now take in one more unit. A plain starts-with test would wrongly call
    // it current.
    const Case cases[] = {
        { "text appended after the prefix", original + u" More text."_qs, true },
        { "an edit inside the prefix", u"我们开会。Cafe opens."_qs, false },
        { "a mark joining the prefix's last letter", u"我们开始。Cafe\u0301 opens."_qs, false },
        { "the transcript cut shorter", u"我们开始。"_qs, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphemeIndex now(c.now);
        EXPECT_EQ(rawPrefixEquals(now, covered, prefix), c.current);
        // Both sides are optional. The shortened transcript has five characters, fewer than the
        // nine covered, so it yields no digest and cannot equal the earlier one.
        EXPECT_EQ(rawPrefixDigest(now, covered) == rawPrefixDigest(before, covered), c.current);
    }
    EXPECT_EQ(rawPrefixDigest(before, 0), LongSessionStableSHA256::hexDigest(QString()));
    // Covering nothing is valid and has a digest; a count below zero or beyond the text has none.
    EXPECT_EQ(rawPrefixDigest(before, -1), std::nullopt);
    EXPECT_EQ(rawPrefixDigest(before, before.count() + 1), std::nullopt);
}

TEST(RollingWindow, TheKeptIndexFollowsTheTranscript)
{
    // One object serves three texts in turn: a first one, an extension of it, and a shorter one
    // changed in the middle. The last must not answer from what was kept of the longer text.
    RollingTranscriptIndex index;
    EXPECT_EQ(index.of(u"一二三"_qs).count(), 3);
    EXPECT_EQ(index.of(u"一二三四五"_qs).count(), 5);
    const GraphemeIndex& edited = index.of(u"一X三"_qs);
    EXPECT_EQ(edited.count(), 3);
    EXPECT_EQ(edited.substring({ 1, 1 }), u"X"_qs);
}

// New cards are passed with seq 0 as a placeholder, which the merging functions replace.
LongSessionInsightItem card(qint64 seq, const QString& point, const QString& quote, qint64 start)
{
    return quotedItem(seq, point, QString(), quote, start, LongSessionInsightEvidencePolicy::localDirectV10);
}

TEST(InsightMerging, NewCardsAreNumberedAfterTheHighestNumberInUse)
{
    const QList<LongSessionInsightItem> published { card(1, u"a"_qs, u"甲。"_qs, 0),
        card(2, u"b"_qs, u"乙。"_qs, 2), card(7, u"c"_qs, u"丙。"_qs, 4) };
    // The highest number is 7, so the new cards get 8 and 9. The gap from 3 to 6 stays unfilled,
    // and an empty list starts at 1.
    const AcceptedInsightItems accepted = numberedAfterPublished(
        published, { card(0, u"d"_qs, u"丁。"_qs, 6), card(0, u"e"_qs, u"戊。"_qs, 8) });
    ASSERT_EQ(accepted.accepted.size(), 2);
    EXPECT_EQ(accepted.accepted[0].seq, 8);
    EXPECT_EQ(accepted.accepted[1].seq, 9);
    EXPECT_EQ(accepted.droppedCount, 0);
    EXPECT_EQ(nextInsightSeq({}), 1);
}

// Cards fold when their text matches, whatever passage they quote. The user's card has the same
// point and comes first in the list, so it would be the natural target if it were not excluded.
TEST(InsightMerging, ExactLocalMeetingRepeatsFoldIntoOneCardWithTheirPassagesUnited)
{
    LongSessionInsightItem userCard = card(3, u"发布"_qs, u"周三发布。"_qs, 40);
    userCard.evidencePolicy = LongSessionInsightEvidencePolicy::userAuthoredRecordV1;
    const QList<LongSessionInsightItem> published { userCard, card(5, u"发布"_qs, u"周三发布。"_qs, 10) };

    // The same card again from a later passage, its passage repeated, a
    // new card twice in one batch and a repeat without any passage.
    LongSessionInsightItem again = card(0, u"发布"_qs, u"确认周三发布。"_qs, 60);
    LongSessionInsightItem sameAnchor = card(0, u"发布"_qs, u"周三发布。"_qs, 10);
    LongSessionInsightItem fresh = card(0, u"测试"_qs, u"测试下周开始。"_qs, 80);
    LongSessionInsightItem freshAgain = card(0, u"测试"_qs, u"测试先跑回归。"_qs, 70);
    LongSessionInsightItem bare = card(0, u"测试"_qs, u"x"_qs, 0);
    // Without a quote this card has no passage to contribute, yet it still counts as a repeat and
    // is dropped.
    bare.sourceQuote.reset();

    const ExactLocalMeetingMerge merge
        = mergedExactLocalMeetingItems(published, { again, sameAnchor, fresh, freshAgain, bare });
    // Of the five incoming cards two fold into published seq 5 and two into the new card, leaving
    // one accepted. It takes 6, after the highest published number.
    EXPECT_EQ(merge.droppedCount, 4);
    ASSERT_EQ(merge.accepted.size(), 1);
    EXPECT_EQ(merge.accepted[0].seq, 6);
    ASSERT_TRUE(merge.accepted[0].sourceAnchors);
    // Ordered by position, not arrival: the card quoting 80 came first, but the passage at 70
    // leads.
    EXPECT_EQ(*merge.accepted[0].sourceAnchors,
        (QList<Anchor> { { 70, 77, u"测试先跑回归。"_qs }, { 80, 87, u"测试下周开始。"_qs } }));
    EXPECT_EQ(merge.accepted[0].startChar, 70) << "the first passage becomes the primary one";
    EXPECT_EQ(merge.accepted[0].sourceQuote, u"测试先跑回归。"_qs);

    ASSERT_EQ(merge.published.size(), 2);
    EXPECT_EQ(merge.published[0], userCard) << "a card the user wrote is never a target";
    const LongSessionInsightItem& target = merge.published[1];
    EXPECT_EQ(target.seq, 5);
    EXPECT_EQ(target.point, u"发布"_qs);
    ASSERT_TRUE(target.sourceAnchors);
    // The repeated passage at 10 is listed once; only the one at 60 is new.
    EXPECT_EQ(*target.sourceAnchors,
        (QList<Anchor> { { 10, 15, u"周三发布。"_qs }, { 60, 67, u"确认周三发布。"_qs } }));
}

TEST(InsightMerging, UnitingNoPassagesLeavesTheTargetAsItWas)
{
    LongSessionInsightItem target = card(1, u"a"_qs, u"x"_qs, 0);
    target.sourceQuote.reset();
    LongSessionInsightItem incoming = target;
    const LongSessionInsightItem before = target;
    // The second argument is the one changed. The copy used for comparison is taken after the
    // quote is removed, so any difference comes from this call.
    addingSources(incoming, target);
    EXPECT_EQ(target, before);
}

} // namespace
} // namespace velmora::test
