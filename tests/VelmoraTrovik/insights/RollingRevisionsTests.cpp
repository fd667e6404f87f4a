/*
 * Exercises the two operations that change a published insight card: applyRevisions edits a list
 * of cards in place from drafts, a set of seqs open to revision and a clock, while
 * reanchoredInsightItem returns the card fitted to a new transcript, or nothing. The cards and
 * drafts take their offsets from one shared transcript, so expected positions depend on its exact
 * wording. A draft that carries expectedPreviousItem must match the card as it stands and leaves a
 * history entry; a draft without one leaves no history. Several tests run both forms side by side
 * to pin the difference.
 */
#include "InsightTestSupport.h"

#include "VelmoraTrovik/sessions/insights/InsightRollingRevisions.h"

#include "support/FakeClock.h"

namespace velmora {
namespace {

using namespace LongSessionInsightService;
using EvidencePolicy = LongSessionInsightEvidencePolicy;
using Kind = LongSessionInsightKind;
using test::characterOffset;
using test::quotedItem;

// Offsets count characters with the end exclusive. The four sentences cover 0 to 3, 3 to 11, 11 to
// 19 and 19 to 31, and literal offsets further down rely on this, so changing the wording means
// recalculating them.
const QString kTranscript = u"开场。接口下周三冻结。测试由小王负责。预算先不动，等财务确认。"_qs;

// The card quotes the second sentence, 3 to 11. Both model fields are filled so that a test can
// see a revision clear them; their values are not compared on their own.
LongSessionInsightItem publishedCard()
{
    LongSessionInsightItem item = quotedItem(1, u"接口冻结"_qs, u"旧细节"_qs, u"接口下周三冻结。"_qs,
        characterOffset(kTranscript, u"接口"_qs), EvidencePolicy::localDirectV10, Kind::decision);
    item.modelTypeHint = Kind::decision;
    item.modelCandidateID = 4;
    return item;
}

// An absent detail leaves the card's detail alone, which differs from an empty one. The range is
// derived from the quote, for example 11 plus 8 characters gives 19, so a draft starts out
// consistent and a test then breaks one thing at a time.
RollingRevisionDraft draftFor(qint64 seq, const QString& quote, std::optional<QString> point = u"新标题"_qs,
    std::optional<QString> detail = std::nullopt)
{
    RollingRevisionDraft draft;
    draft.seq = seq;
    draft.point = std::move(point);
    draft.detail = std::move(detail);
    draft.sourceQuote = quote;
    draft.startChar = characterOffset(kTranscript, quote);
    draft.endChar = *draft.startChar + Graphemes::count(quote);
    return draft;
}

TEST(RollingRevisions, ADraftIsSkippedForAnyFailedCheck)
{
    const QString newQuote = u"测试由小王负责。"_qs;
    // Takes the draft by value, so each row changes its own copy and can sit inline in the table.
    const auto with = [](RollingRevisionDraft draft, auto change) {
        change(draft);
        return draft;
    };
    struct Case {
        const char* name;
        RollingRevisionDraft draft;
        // Runs on the card before the draft is applied, for rows where the card rather than the
        // draft causes the refusal.
        std::function<void(LongSessionInsightItem&)> shapeItem;
        bool applied;
    };
    const auto none = [](LongSessionInsightItem&) {};
    const Case cases[] = {
        { "a sound draft", draftFor(1, newQuote), none, true },
        { "a five-character quote",
            with(draftFor(1, newQuote),
                [](auto& d) {
                    // The range is set to match the new length, so only the count of five can
                    // cause the refusal. The next row adds one character and passes, which puts
                    // the minimum at six.
                    d.sourceQuote = u"一二三四。"_qs;
                    d.startChar = 0;
                    d.endChar = 5;
                }),
            none, false },
        { "a six-character quote",
            with(draftFor(1, newQuote),
                [](auto& d) {
                    // This sentence does not occur in the shared transcript, yet the draft is
                    // applied: applyRevisions receives no transcript and can compare the range
                    // only with the quote's length.
                    d.sourceQuote = u"一二三四五。"_qs;
                    d.startChar = 0;
                    d.endChar = 6;
                }),
            none, true },
        { "a trailing space",
            with(draftFor(1, newQuote),
                [](auto& d) {
                    // Seven characters including the space, and the end is moved to 11 + 7 = 18 to
                    // agree. The refusal therefore comes from the space after the ender, not from
                    // a wrong range.
                    d.sourceQuote = u"一二三四五。 "_qs;
                    d.endChar = *d.startChar + 7;
                }),
            none, false },
        { "ending in a comma",
            with(draftFor(1, newQuote), [](auto& d) { d.sourceQuote = u"测试由小王负责，"_qs; }), none,
            false },
        { "a range that is not the quote's length",
            with(draftFor(1, newQuote), [](auto& d) { *d.endChar += 1; }), none, false },
        { "no range", with(draftFor(1, newQuote), [](auto& d) { d.startChar.reset(); }), none, false },
        { "a seq that may not be revised", draftFor(2, newQuote), [](auto& item) { item.seq = 2; }, false },
        { "a seq nobody has", draftFor(9, newQuote), none, false },
        { "an item already revised", draftFor(1, newQuote), [](auto& item) { item.revised = true; }, false },
        { "a user-authored item", draftFor(1, newQuote),
            [](auto& item) { item.evidencePolicy = EvidencePolicy::userAuthoredRecordV1; }, false },
        { "neither point nor detail", draftFor(1, newQuote, u""_qs, u""_qs), none, false },
        { "a result too long to publish", draftFor(1, newQuote, QString(241, u'长')), none, false },
    };
    test::FakeClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongSessionInsightItem item = publishedCard();
        c.shapeItem(item);
        QList<LongSessionInsightItem> items { item };
        // Only seq 1 is open to revision. The row that renumbers the card to 2 has a matching card
        // but no permission, while seq 9 has neither.
        applyRevisions({ c.draft }, items, { 1 }, clock);
        if (!c.applied) {
            EXPECT_EQ(items.front(), item); // untouched, revised flag included
            continue;
        }
        const LongSessionInsightItem& revised = items.front();
        EXPECT_TRUE(revised.revised);
        EXPECT_EQ(revised.point, u"新标题"_qs);
        // The draft gave no detail, so the old one survives next to the new point. The kind is
        // kept for the same reason.
        EXPECT_EQ(revised.detail, u"旧细节"_qs);
        EXPECT_EQ(revised.sourceQuote, c.draft.sourceQuote);
        EXPECT_EQ(revised.startChar, *c.draft.startChar);
        EXPECT_EQ(revised.kind, Kind::decision);
        EXPECT_FALSE(revised.modelTypeHint || revised.modelCandidateID);
        // History is recorded only for a draft with an expected item, and no row sets one.
        EXPECT_FALSE(revised.revisionHistory.has_value());
    }
}

// The same empty detail means two things: without an expected item it counts as nothing supplied,
// and with one it is an instruction to clear the text.
TEST(RollingRevisions, AnEmptyDetailClearsOnlyUnderAnExpectedItem)
{
    test::FakeClock clock;
    const LongSessionInsightItem card = publishedCard();

    QList<LongSessionInsightItem> personal { card };
    // The new point keeps this draft applicable; with both fields empty it would be skipped
    // altogether and show nothing about the detail.
    applyRevisions({ draftFor(1, u"测试由小王负责。"_qs, u"新标题"_qs, u""_qs) }, personal, { 1 }, clock);
    EXPECT_EQ(personal.front().detail, u"旧细节"_qs);

    RollingRevisionDraft meeting = draftFor(1, u"测试由小王负责。"_qs, u"新标题"_qs, u""_qs);
    meeting.expectedPreviousItem = card;
    QList<LongSessionInsightItem> meetingItems { card };
    applyRevisions({ meeting }, meetingItems, { 1 }, clock);
    EXPECT_EQ(meetingItems.front().detail, QString());
    EXPECT_EQ(meetingItems.front().point, u"新标题"_qs);
}

TEST(RollingRevisions, AMeetingRevisionKeepsHistoryAndMergesAnchors)
{
    // The 890 milliseconds are there to be lost: the snapshot's replacedAt is expected at whole
    // seconds, 05:06:07.
    test::FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
    LongSessionInsightItem card = publishedCard();
    // Final details describe the old wording, so the revision has to discard them. They must be
    // present beforehand for that to be visible.
    card.finalDetails = QList<LongSessionFinalNoteDetail> { { u"旧的一行"_qs,
        { { card.startChar, card.endChar, *card.sourceQuote } } } };
    // An earlier entry shows that a revision appends to the history, giving two entries with the
    // newest last, instead of replacing it.
    card.revisionHistory = QList<LongSessionInsightRevisionSnapshot> { { u"更早"_qs, u""_qs, Kind::discussion,
        {}, QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC) } };

    RollingRevisionDraft draft = draftFor(1, u"测试由小王负责。"_qs, u"接口冻结，小王测试"_qs);
    draft.kind = Kind::action;
    const LongSessionInsightSourceAnchor opening { 0, 3, u"开场。"_qs };
    const LongSessionInsightSourceAnchor later { 19, 31, u"预算先不动，等财务确认。"_qs };
    const LongSessionInsightSourceAnchor same { *draft.startChar, *draft.endChar, *draft.sourceQuote };
    ASSERT_EQ(characterOffset(kTranscript, u"预算"_qs), 19);
    // Passed out of order, and with the draft's own passage repeated, to force both sorting and
    // removal of duplicates.
    draft.retainedHistoryAnchors = { later, same, opening };
    // Copied only after the card has its details and history. A copy taken earlier would differ
    // from the card in the list, and the draft would be skipped as stale.
    draft.expectedPreviousItem = card;

    QList<LongSessionInsightItem> items { card };
    applyRevisions({ draft }, items, { 1 }, clock);
    const LongSessionInsightItem& revised = items.front();
    // Sorted by start, with 11 to 19 listed once. The card's former passage, 3 to 11, is gone
    // because the draft did not retain it; it survives only in the snapshot.
    EXPECT_EQ(revised.sourceAnchors, (QList<LongSessionInsightSourceAnchor> { opening, same, later }));
    // The primary quote and range follow the first anchor in the text, not the draft's own quote
    // at 11.
    EXPECT_EQ(revised.startChar, 0);
    EXPECT_EQ(revised.endChar, 3);
    EXPECT_EQ(revised.sourceQuote, u"开场。"_qs);
    EXPECT_FALSE(revised.finalDetails.has_value());
    EXPECT_EQ(revised.kind, Kind::action);
    ASSERT_TRUE(revised.revisionHistory.has_value());
    ASSERT_EQ(revised.revisionHistory->size(), 2);
    const LongSessionInsightRevisionSnapshot& snapshot = revised.revisionHistory->last();
    EXPECT_EQ(snapshot.point, card.point);
    EXPECT_EQ(snapshot.detail, card.detail);
    EXPECT_EQ(snapshot.kind, Kind::decision);
    EXPECT_EQ(snapshot.sourceAnchors, card.effectiveAnchors());
    EXPECT_EQ(snapshot.replacedAt, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
}

// Without expected items the revised flag set by the first draft blocks the second. With them, the
// card also no longer equals what the second draft expected.
TEST(RollingRevisions, TheSecondDraftForOneCardIsSkipped)
{
    test::FakeClock clock;
    const LongSessionInsightItem card = publishedCard();

    QList<LongSessionInsightItem> personal { card };
    applyRevisions({ draftFor(1, u"测试由小王负责。"_qs, u"第一次"_qs),
                       draftFor(1, u"开场。接口下周三冻结。"_qs, u"第二次"_qs) },
        personal, { 1 }, clock);
    EXPECT_EQ(personal.front().point, u"第一次"_qs);

    RollingRevisionDraft first = draftFor(1, u"测试由小王负责。"_qs, u"第一次"_qs);
    RollingRevisionDraft second = draftFor(1, u"开场。接口下周三冻结。"_qs, u"第二次"_qs);
    first.expectedPreviousItem = card;
    second.expectedPreviousItem = card; // stale once the first has applied
    QList<LongSessionInsightItem> meeting { card };
    applyRevisions({ first, second }, meeting, { 1 }, clock);
    EXPECT_EQ(meeting.front().point, u"第一次"_qs);
    EXPECT_EQ(meeting.front().revisionHistory->size(), 1);

    // A stale expected item alone changes nothing.
    LongSessionInsightItem changedMeanwhile = card;
    // The flag is still unset here and the seq is allowed, so the mismatch in detail is the sole
    // ground for refusal.
    changedMeanwhile.detail = u"别人改过"_qs;
    QList<LongSessionInsightItem> stale { changedMeanwhile };
    applyRevisions({ first }, stale, { 1 }, clock);
    EXPECT_EQ(stale.front(), changedMeanwhile);
}

TEST(RollingRevisions, ReanchoringFollowsTheQuoteOrDropsTheCard)
{
    const LongSessionInsightItem card = quotedItem(1, u"接口冻结"_qs, QString(), u"接口下周三冻结。"_qs,
        characterOffset(kTranscript, u"接口"_qs), EvidencePolicy::cloudSourcePointDetailV1);
    EXPECT_EQ(reanchoredInsightItem(card, kTranscript), card);

    // Five characters in front shift the card from 3 to 11 to 8 to 16, with the quote itself
    // unchanged.
    const QString edited = u"补充一句。"_qs + kTranscript;
    const auto moved = reanchoredInsightItem(card, edited);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->startChar, card.startChar + 5);
    EXPECT_EQ(moved->endChar, card.endChar + 5);

    // The added space is tolerated in the search but counted in the result: nine characters from 3
    // end at 12.
    const QString respaced = u"开场。接口下周三 冻结。测试由小王负责。"_qs;
    const auto found = reanchoredInsightItem(card, respaced);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->sourceQuote, u"接口下周三 冻结。"_qs); // the transcript's text, not the card's
    EXPECT_EQ(found->endChar, 12);

    EXPECT_FALSE(reanchoredInsightItem(card, u"开场。接口下周四冻结。"_qs).has_value());
    EXPECT_FALSE(reanchoredInsightItem(card, QString()).has_value());
    // The quote still stands at its old offset 3, but it also appears at 34. Ambiguity drops the
    // card even though the stored range matches.
    EXPECT_FALSE(reanchoredInsightItem(card, kTranscript + kTranscript).has_value()); // now found twice

    LongSessionInsightItem anchored = card;
    anchored.sourceAnchors
        = QList<LongSessionInsightSourceAnchor> { { card.startChar, card.endChar, *card.sourceQuote } };
    EXPECT_EQ(reanchoredInsightItem(anchored, kTranscript), anchored);
    EXPECT_FALSE(reanchoredInsightItem(anchored, edited).has_value()); // anchor lists are never moved

    // A user's card without a quote depends on no transcript and survives an empty one. Once it
    // has a quote but no range, it is dropped even though the sentence is in the text.
    LongSessionInsightItem userCard;
    userCard.point = u"我写的卡片"_qs;
    userCard.evidencePolicy = EvidencePolicy::userAuthoredRecordV1;
    EXPECT_EQ(reanchoredInsightItem(userCard, QString()), userCard);
    userCard.sourceQuote = u"接口下周三冻结。"_qs;
    EXPECT_FALSE(reanchoredInsightItem(userCard, kTranscript).has_value());
}

} // namespace
} // namespace velmora
