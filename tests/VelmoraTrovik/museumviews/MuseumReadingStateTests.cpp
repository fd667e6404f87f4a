/*
 * Checks the state behind the reading view without building a widget: which card a scroll brings
 * into focus, what a card or viewpoint displays, which quotes count as found in the source, and
 * how a record's origin line is written. Scrolling runs from card frames to a focus candidate,
 * which the intent object passes on after a user scroll has been marked. Quote checks go through a
 * memo that keeps data per record id, so the order of calls matters within the memo and intent
 * tests.
 */
#include "MuseumViewsTestSupport.h"

#include "VelmoraTrovik/museum/reading/MuseumReadingPresentation.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using viewstest::card;

TEST(MuseumReadingScrollFocus, TheCardNearestTheAnchorLineWins)
{
    // Rectangles are x, y, width, height. The anchor line lies a quarter of the height down, at
    // most 100, and distance is measured to the card's nearest edge, or is 0 if the card spans the
    // line. In the first case a ends at 40, 10 away from the anchor at 50, while b covers 45 to
    // 345 and wins. In the top tie, a starts 10 below the line and b ends 10 above it.
    struct Case {
        const char* name;
        MuseumReadingFrames frames;
        double height;
        std::optional<QString> expected;
    } cases[] {
        // H = 200: anchor 50; the card spanning it beats one nearer the top.
        { "spans anchor", { { "a", QRectF(0, 0, 100, 40) }, { "b", QRectF(0, 45, 100, 300) } }, 200, "b" },
        // H = 600: anchor 100, not 150.
        { "anchor capped", { { "a", QRectF(0, 90, 100, 20) }, { "b", QRectF(0, 140, 100, 20) } }, 600, "a" },
        // Same distance: the higher card, then the smaller id.
        { "tie by top", { { "a", QRectF(0, 60, 100, 10) }, { "b", QRectF(0, 30, 100, 10) } }, 200, "b" },
        { "tie by id", { { "b", QRectF(0, 0, 50, 100) }, { "a", QRectF(50, 0, 50, 100) } }, 200, "a" },
        // Bottom exactly 0 or top exactly H is not visible.
        { "edges hidden", { { "a", QRectF(0, -50, 100, 50) }, { "b", QRectF(0, 200, 100, 50) } }, 200, std::nullopt },
        { "none", {}, 200, std::nullopt },
    };
    for (const Case& test : cases)
        EXPECT_EQ(MuseumReadingScrollFocus::record(test.frames, test.height), test.expected) << test.name;
}

TEST(MuseumReadingScrollIntent, OnlyAUserScrollReportsAndOnlyOnce)
{
    MuseumReadingScrollIntent intent;
    const MuseumReadingFrames frames { { "a", QRectF(0, 0, 100, 300) } };
    // The frames would yield a, but no user scroll has been marked, so layout changes alone must
    // not move the focus.
    EXPECT_EQ(intent.takeFocus(frames, 400, std::nullopt), std::nullopt);
    intent.markUserScroll();
    EXPECT_EQ(intent.takeFocus(frames, 400, std::nullopt), QStringLiteral("a"));
    EXPECT_FALSE(intent.isPending());
    // The scroll was consumed by the call that reported a; the same frames give nothing until the
    // next mark.
    EXPECT_EQ(intent.takeFocus(frames, 400, std::nullopt), std::nullopt);
    // Already focused: nothing to report, and the scroll is used up.
    intent.markUserScroll();
    EXPECT_EQ(intent.takeFocus(frames, 400, QStringLiteral("a")), std::nullopt);
    EXPECT_FALSE(intent.isPending());
}

TEST(MuseumReadingScrollIntent, RevisionsAndCardListsAreActedOnOnce)
{
    MuseumReadingScrollIntent intent;
    // Revision 0 counts as new on a fresh object, so the initial state must differ from 0.
    EXPECT_TRUE(intent.actOnRevision(0));
    EXPECT_FALSE(intent.actOnRevision(0));
    EXPECT_TRUE(intent.actOnRevision(1));
    EXPECT_TRUE(intent.actOnCardList({ "a", "b" }));
    EXPECT_FALSE(intent.actOnCardList({ "a", "b" }));
    // The list is compared in order, so the same ids rearranged count as a change.
    EXPECT_TRUE(intent.actOnCardList({ "b", "a" }));
    EXPECT_TRUE(intent.actOnCardList({ "b" }));
}

TEST(MuseumEditorialCardState, TheVisibleLimitCountsAllTheRecordsInsights)
{
    // Up to 20 insights allow three visible viewpoints, from 21 on two. The hidden count is
    // viewpoints minus limit and is not raised to zero: 2 - 3 gives -1, so it must stay signed and
    // the link tests for at least 1.
    struct Case {
        int insights;
        int viewpoints;
        int limit;
        qsizetype hidden;
    } cases[] { { 20, 3, 3, 0 }, { 21, 3, 2, 1 }, { 5, 2, 3, -1 } };
    for (const Case& test : cases) {
        MuseumReadingCard record = card(QStringLiteral("r"), QStringLiteral("a"), test.viewpoints);
        // Padding goes into the source record alone. The card's own viewpoints stay at 3 while the
        // record reaches 20 or 21, which shows that the limit depends on the record's total.
        while (record.source.readingInsights.size() < test.insights)
            record.source.readingInsights.append(viewstest::viewpoint(QStringLiteral("其他")));
        const MuseumEditorialCardState state = MuseumEditorialCardState::of(record, {}, false, false, {});
        EXPECT_EQ(state.visibleLimit, test.limit) << test.insights;
        EXPECT_EQ(state.hiddenCount, test.hidden) << test.insights;
        EXPECT_EQ(state.showsMoreLink(), test.hidden >= 1) << test.insights;
        EXPECT_EQ(state.shownViewpoints, std::min(test.viewpoints, test.limit));
        // With the third argument true the limit no longer applies and every viewpoint is shown.
        EXPECT_EQ(MuseumEditorialCardState::of(record, {}, true, false, {}).shownViewpoints, test.viewpoints);
    }
}

TEST(MuseumEditorialCardState, PassageIndexIsClampedAndOpenableNeedsAPlace)
{
    MuseumReadingCard record = card(QStringLiteral("r"), QStringLiteral("a"), 0, 3);
    // Three passages have indexes 0 to 2, so a remembered 7 falls back to the last one; with no
    // index given the first is used.
    EXPECT_EQ(MuseumEditorialCardState::of(record, {}, false, false, 7).passageIndex, 2);
    EXPECT_EQ(MuseumEditorialCardState::of(record, {}, false, false, {}).passageIndex, 0);
    EXPECT_TRUE(MuseumEditorialCardState::of(record, {}, false, false, {}).showsStepper);
    EXPECT_TRUE(MuseumEditorialCardState::of(record, QStringLiteral("r"), false, false, {}).focused);
    EXPECT_FALSE(MuseumEditorialCardState::of(record, std::nullopt, false, false, {}).focused);

    record.source.fileURL.reset();
    EXPECT_FALSE(MuseumEditorialCardState::of(record, {}, false, false, {}).openable);
    // A session directory is enough to make the card openable, even with the file URL gone.
    record.source.sessionDirectory = QUrl::fromLocalFile(QStringLiteral("/tmp/s"));
    EXPECT_TRUE(MuseumEditorialCardState::of(record, {}, false, false, {}).openable);
    // Viewpoints hide the stepper whatever the passages.
    EXPECT_FALSE(MuseumEditorialCardState::of(card(QStringLiteral("v"), QStringLiteral("a"), 1, 3), {}, false, false,
        {}).showsStepper);
}

TEST(MuseumViewpointItemState, OnlyLiteralQuotesAreVerified)
{
    MuseumReadingQuoteMemo memo;
    MuseumSource source;
    source.id = QStringLiteral("r1");
    source.text = QStringLiteral("We cache per tenant. Eviction is LRU.");
    // The first quote differs from the source just in its small w and is rejected, so matching is
    // case-sensitive. The last one starts and ends mid-sentence and passes, so any exact substring
    // will do. The blank detail is reduced to empty.
    const MuseumReadingInsight item = viewstest::viewpoint(QStringLiteral("Caching"), QStringLiteral("  "),
        { QStringLiteral("we cache per tenant"), QStringLiteral("Eviction is LRU"), QStringLiteral("cache per") });
    const MuseumViewpointItemState state = MuseumViewpointItemState::of(source, item, true, memo);
    EXPECT_EQ(state.verifiedQuotes, (QStringList { "Eviction is LRU", "cache per" }));
    EXPECT_TRUE(state.detail.isEmpty());
    // Verified quotes alone are enough for there to be more. The bare item below has neither
    // detail nor a quote found in the text.
    EXPECT_TRUE(state.hasMore());

    const MuseumViewpointItemState bare
        = MuseumViewpointItemState::of(source, viewstest::viewpoint(QStringLiteral("X"), {}, { "nope" }), false, memo);
    EXPECT_FALSE(bare.hasMore());
    EXPECT_EQ(MuseumViewpointItemState::expansionKey(QStringLiteral("r1"), 1), QStringLiteral("r1#1"));
}

TEST(MuseumReadingQuoteMemo, EmptiesPast400RecordsAndRebuildsAnEditedRecord)
{
    MuseumReadingQuoteMemo memo;
    for (int index = 0; index < 401; ++index) {
        MuseumSource source;
        source.id = QStringLiteral("r%1").arg(index);
        source.text = QStringLiteral("text %1").arg(index);
        EXPECT_TRUE(memo.contains(QStringLiteral("text"), source));
    }
    // The 401st record does not empty the memo. The size is tested before a new record is added,
    // so r401 finds 401 entries, clears them and is left as the single one.
    EXPECT_EQ(memo.recordCount(), 401);
    MuseumSource last;
    last.id = QStringLiteral("r401");
    last.text = QStringLiteral("the last one");
    EXPECT_TRUE(memo.contains(QStringLiteral("last"), last));
    EXPECT_EQ(memo.recordCount(), 1);
    EXPECT_TRUE(memo.holds(QStringLiteral("r401")));

    const qsizetype builds = memo.buildCount();
    EXPECT_FALSE(memo.contains(QStringLiteral("edited"), last));
    // A failed search on unchanged text reuses the stored entry. Below, the id stays the same and
    // only the text differs, so entries must be checked against the text or an edit would get
    // stale answers.
    EXPECT_EQ(memo.buildCount(), builds);
    last.text = QStringLiteral("the last one, edited");
    EXPECT_TRUE(memo.contains(QStringLiteral("edited"), last));
    EXPECT_EQ(memo.buildCount(), builds + 1);
    // An empty quote counts as not found, unlike in QString::contains, which accepts an empty
    // argument.
    EXPECT_FALSE(memo.contains(QString(), last));
}

TEST(MuseumReadingDates, ProvenanceInThreeLanguages)
{
    MuseumSource titled;
    titled.title = QStringLiteral("缓存方案评审");
    titled.text = QStringLiteral("正文");
    titled.date = viewstest::at(3, 7, 9, 5);
    MuseumSource untitled = titled;
    // The copy keeps its title, so the flag alone switches the line from title and date to time
    // and recording.
    untitled.usesDefaultTitle = true;
    // A fixed zone keeps the expected 09:05 independent of the machine running the test.
    MuseumReadingDates dates(QTimeZone::utc());
    struct Case {
        AppLanguage language;
        QString titledLine;
        QString untitledLine;
    } cases[] {
        { AppLanguage::zhCN, "缓存方案评审 · 2025年3月7日", "3月7日 09:05 录音" },
        { AppLanguage::zhTW, "缓存方案评审 · 2025年3月7日", "3月7日 09:05 錄音" },
        { AppLanguage::en, "缓存方案评审 · Mar 7, 2025", "Mar 7, 2025, 9:05 AM recording" },
    };
    for (const Case& test : cases) {
        EXPECT_EQ(dates.provenanceText(titled, test.language), test.titledLine);
        // Locale data may put a narrow no-break space, U+202F, before AM; it is turned into a
        // plain space so that either form matches.
        EXPECT_EQ(dates.provenanceText(untitled, test.language).replace(QChar(0x202F), ' '),
            test.untitledLine);
    }
}

} // namespace
} // namespace velmora
