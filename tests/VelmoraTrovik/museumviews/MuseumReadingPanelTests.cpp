/*
 * Exercises the reading panel as a whole: how scrolling and focus follow each other, which rows
 * exist and when they are rebuilt, and what cards, passages and viewpoints show when clicked.
 * Tests go through the harness, so a click or a wheel notch reports a focus and the changed inputs
 * come straight back to the panel. Reuse is checked by comparing widget pointers and build counts
 * before and after a publish, and positions by frames measured from the top of the visible area.
 * Because a rebuild can replace the buttons and texts inside a card, these are looked up by name
 * again after each action.
 */
#include "MuseumReadingHarness.h"

#include "VelmoraTrovik/designkit/VLColor.h"
#include "VelmoraTrovik/museum/keywords/MuseumKeywordPalette.h"
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

#include "support/WaitUntil.h"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using viewstest::card;
using viewstest::fixtureCards;
using viewstest::ReadingHarness;
using Focus = ReadingHarness::Focus;

int rowTop(const ReadingHarness& harness, const QString& id)
{
    // Frames are relative to the visible area, so 0 means that the row's top edge is at the top of
    // the view, whatever the scroll bar's value.
    return int(harness.panel->frames().value(id).y());
}

TEST(MuseumReadingScrollSync, WheelNotchesReportTheCardAtTheAnchorAndTheEchoDoesNotScroll)
{
    ReadingHarness harness(fixtureCards());
    harness.panel->show();
    // Without enough cards to scroll, the wheel would move nothing and the rest would prove
    // nothing.
    ASSERT_GT(harness.bar()->maximum(), 0);
    // Showing the panel is not a scroll by the user and must not move the page's focus.
    EXPECT_TRUE(harness.focusReports.empty());

    harness.wheel(3);
    ASSERT_FALSE(harness.focusReports.empty());
    const Focus last = harness.focusReports.back();
    // The report does not ask for a scroll. If it did, the harness would raise the revision and
    // the panel would jump while the user is still scrolling.
    EXPECT_FALSE(last.scroll);
    const double height = harness.panel->scrollArea()->viewport()->height();
    // The focus is worked out again from the frames as they are now, so the last report must fit
    // the final position and not one on the way.
    EXPECT_EQ(MuseumReadingScrollFocus::record(harness.panel->frames(), height), last.id);
    // The page's echo (a new focused id, same revision) leaves the scroll alone.
    const int value = harness.bar()->value();
    EXPECT_GT(value, 0);
    // Shows that the echo did take place: the harness has already put the reported id into the
    // inputs and published them.
    EXPECT_EQ(harness.inputs.focusedID, last.id);
    EXPECT_EQ(harness.bar()->value(), value);

    // Three more notches move the focus further down.
    harness.wheel(3);
    EXPECT_NE(harness.focusReports.back().id, last.id);
    EXPECT_FALSE(harness.focusReports.back().scroll);
    EXPECT_GT(harness.bar()->value(), value);
}

TEST(MuseumReadingScrollSync, ARevisionScrollsOnceAndReportsNothing)
{
    ReadingHarness harness(fixtureCards());
    harness.panel->show();
    const QString target = harness.panel->presentation().visible[6].source.id;
    harness.inputs.focusedID = target;
    // The focused id alone does not scroll; it is the raised revision that asks for it.
    ++harness.inputs.scrollRevision;
    harness.publish();
    EXPECT_EQ(rowTop(harness, target), 0);
    // The scroll bar moved here too, but by the panel's own doing. Reporting it would send a focus
    // back to the page that has just set one.
    EXPECT_TRUE(harness.focusReports.empty());

    // The same revision with another focused record: no scroll.
    harness.inputs.focusedID = harness.panel->presentation().visible[2].source.id;
    harness.publish();
    EXPECT_EQ(rowTop(harness, target), 0);

    // A raised revision for the record already focused scrolls again.
    harness.bar()->setValue(0);
    ++harness.inputs.scrollRevision;
    harness.publish();
    // An unchanged id is enough as long as the revision went up, which is how a user can return to
    // a record after scrolling away.
    EXPECT_EQ(rowTop(harness, *harness.inputs.focusedID), 0);

    // A record that is not shown: no scroll.
    const int value = harness.bar()->value();
    harness.inputs.focusedID = QStringLiteral("unknown");
    ++harness.inputs.scrollRevision;
    harness.publish();
    EXPECT_EQ(harness.bar()->value(), value);
    // Also covers the direct move of the scroll bar above: without the wheel, nothing in this test
    // counts as the user's scrolling.
    EXPECT_TRUE(harness.focusReports.empty());
}

TEST(MuseumReadingScrollSync, ModeSwitchAndLateCardsScrollToTheFocusedRecord)
{
    QList<MuseumReadingCard> cards = fixtureCards();
    ReadingHarness harness({});
    harness.inputs.loading = true;
    // The focus is known before any card is, so at this point there is no row to scroll to.
    harness.inputs.focusedID = QStringLiteral("r07");
    harness.publish();
    harness.panel->show();
    EXPECT_TRUE(harness.find<QWidget>("museum.reading.loading"));
    // While loading, no cards does not yet mean an empty topic, so the two states must not show
    // together.
    EXPECT_FALSE(harness.find<QWidget>("museum.reading.empty"));

    harness.inputs.cards = cards;
    harness.inputs.loading = false;
    harness.publish();
    EXPECT_FALSE(harness.find<QWidget>("museum.reading.loading"));
    // The revision was never raised: the arrival of the cards is itself a reason to go to the
    // focused record.
    EXPECT_EQ(rowTop(harness, "r07"), 0);

    harness.bar()->setValue(0);
    harness.find("museum.reading.mode.timeline")->click();
    EXPECT_TRUE(harness.panel->sortByTimeline());
    // The row is the timeline kind now, and its position is that of the new order. The scroll has
    // to come after the cards are laid out again.
    EXPECT_TRUE(harness.panel->row("r07")->isTimeline());
    EXPECT_EQ(rowTop(harness, "r07"), 0);
    EXPECT_TRUE(harness.focusReports.empty());
}

TEST(MuseumReadingPanel, RowsAreKeptByRecordAndRedrawnOnlyWhenTheyChange)
{
    ReadingHarness harness(fixtureCards(4));
    harness.panel->show();
    // Rows are kept by record id. The pointer and the build count are both needed, since a kept
    // row could still have been built again.
    MuseumReadingCardRow* kept = harness.panel->row("r01");
    const int builds = kept->buildCount();
    const int changedBuilds = harness.panel->row("r02")->buildCount();
    harness.inputs.cards[2].source.title = QStringLiteral("改了标题");
    harness.publish();
    EXPECT_EQ(harness.panel->row("r01"), kept);
    EXPECT_EQ(kept->buildCount(), builds);
    // Exactly one more: the changed title may not cause a second build in the same publish.
    EXPECT_EQ(harness.panel->row("r02")->buildCount(), changedBuilds + 1);
}

// Every row's build count, by record.
QHash<QString, int> buildCounts(const ReadingHarness& harness)
{
    QHash<QString, int> counts;
    for (const MuseumReadingCard& shown : harness.panel->presentation().visible) {
        // Cards far from the visible area have no row and are left out, so two results are equal
        // only if the same cards have rows.
        if (const MuseumReadingCardRow* row = harness.panel->row(shown.source.id))
            counts.insert(shown.source.id, row->buildCount());
    }
    return counts;
}

TEST(MuseumReadingPanel, AnUnchangedPublishLaysOutNothingAndAFocusRestylesTheTwoCardsInvolved)
{
    ReadingHarness harness(fixtureCards());
    harness.inputs.focusedID = QStringLiteral("r01");
    harness.publish();
    harness.panel->show();
    // Section headers and the header are made anew at every layout.
    QWidget* section = harness.find<QWidget>("museum.reading.section.工作");
    // The timeline button stands for the whole header here, whatever the variable is called.
    QWidget* title = harness.find<QWidget>("museum.reading.mode.timeline");
    ASSERT_TRUE(section);
    ASSERT_TRUE(title);
    const QHash<QString, int> before = buildCounts(harness);

    // Equal inputs must be recognised as such. The same section and button pointers afterwards
    // mean that no layout was made.
    harness.publish();
    EXPECT_EQ(harness.find<QWidget>("museum.reading.section.工作"), section);
    EXPECT_EQ(harness.find<QWidget>("museum.reading.mode.timeline"), title);
    EXPECT_EQ(buildCounts(harness), before);

    // A new focus, as each scroll report brings: the outline moves from r01
    // to r04 on the same card widgets, and no card is built again.
    const MuseumReadingFrames frames = harness.panel->frames();
    MuseumRoundedBox* was = harness.panel->row("r01")->card();
    MuseumRoundedBox* now = harness.panel->row("r04")->card();
    // Read while r01 is still focused. The same width is expected on r04 later, without naming a
    // number here.
    const qreal focusedWidth = was->strokeWidth();
    harness.inputs.focusedID = QStringLiteral("r04");
    harness.publish();
    EXPECT_EQ(buildCounts(harness), before);
    // The cards are the same objects as before; only their outlines are set anew, so a focus
    // change during scrolling stays cheap.
    EXPECT_EQ(harness.panel->row("r01")->card(), was);
    EXPECT_EQ(harness.panel->row("r04")->card(), now);
    EXPECT_EQ(now->strokeWidth(), focusedWidth);
    EXPECT_LT(was->strokeWidth(), focusedWidth);
    EXPECT_EQ(harness.find<QWidget>("museum.reading.section.工作"), section);
    // The thicker outline must not move or resize any card, or the text would shift under the
    // reader at each change of focus.
    EXPECT_EQ(harness.panel->frames(), frames);

    // Anything else still lays the column out.
    harness.inputs.cards.removeLast();
    // One card fewer is more than a change of focus, so the shortcut does not apply and r11 loses
    // its frame.
    harness.publish();
    EXPECT_FALSE(harness.panel->frames().contains(QStringLiteral("r11")));
}

TEST(MuseumReadingPanel, CardsAfterAModeSwitchEqualThoseOfAFreshOpen)
{
    ReadingHarness switched(fixtureCards());
    switched.panel->show();
    QHash<QString, MuseumReadingCardRow*> rows;
    QHash<QString, int> builds;
    for (const MuseumReadingCard& shown : switched.panel->presentation().visible) {
        if (MuseumReadingCardRow* row = switched.panel->row(shown.source.id)) {
            rows.insert(shown.source.id, row);
            // Remembered together with the pointer, to tell a row that was kept from one that was
            // kept but filled again.
            builds.insert(shown.source.id, row->buildCount());
        }
    }
    ASSERT_FALSE(rows.isEmpty());
    // A card shown in both modes keeps its widgets and is not built again.
    switched.panel->setSortByTimeline(true);
    // The other order brings other cards near the view, so not each card has a row in both. The
    // count makes sure that at least one was really compared.
    int kept = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (MuseumReadingCardRow* row = switched.panel->row(it.key())) {
            EXPECT_EQ(row, it.value()) << it.key().toStdString();
            EXPECT_EQ(row->buildCount(), builds.value(it.key())) << it.key().toStdString();
            ++kept;
        }
    }
    EXPECT_GT(kept, 0);
    // Back to the grouped order, so the loop starts from a panel that has been through both modes.
    switched.panel->setSortByTimeline(false);

    for (const bool timeline : { false, true }) {
        switched.panel->setSortByTimeline(timeline);
        ReadingHarness fresh(fixtureCards());
        fresh.panel->setSortByTimeline(timeline);
        fresh.panel->show();
        // Frames depend on the scroll position; the two panels can be compared only when both are
        // at the top.
        switched.bar()->setValue(0);
        EXPECT_EQ(switched.panel->frames(), fresh.panel->frames()) << timeline;
        for (const MuseumReadingCard& shown : fresh.panel->presentation().visible) {
            const MuseumReadingCardRow* freshRow = fresh.panel->row(shown.source.id);
            const MuseumReadingCardRow* switchedRow = switched.panel->row(shown.source.id);
            // Either both panels have a row for the card or neither has.
            ASSERT_EQ(bool(switchedRow), bool(freshRow)) << shown.source.id.toStdString();
            if (!freshRow)
                continue;
            EXPECT_EQ(switchedRow->isTimeline(), timeline);
            EXPECT_EQ(switchedRow->sizeHint(), freshRow->sizeHint());
        }
    }
}

TEST(MuseumReadingPanel, OnlyCardsNearTheVisibleAreaHaveRowsAtAnyDepth)
{
    // Enough cards to make a row for each one plainly visible in the counts.
    ReadingHarness harness(fixtureCards(300), {}, { 900, 640 });
    harness.panel->show();
    const int height = harness.panel->scrollArea()->viewport()->height();
    // Every card crossing the view has a row; every row lies within a view's
    // height of it; and there are never more than a few views' worth.
    const auto check = [&](const char* where) {
        const MuseumReadingFrames frames = harness.panel->frames();
        // Fewer than 40 frames for 300 cards, at whichever depth the check is made.
        EXPECT_LT(frames.size(), 40) << where;
        for (auto it = frames.cbegin(); it != frames.cend(); ++it) {
            // The view runs from 0 to its height, and one more height is allowed on either side,
            // with 30 to spare. In a view 600 high a row must end below -630 and start above 1230.
            EXPECT_GT(it->bottom(), -height - 30) << where << ' ' << it.key().toStdString();
            EXPECT_LT(it->top(), 2 * height + 30) << where << ' ' << it.key().toStdString();
        }
        const std::optional<QString> top = MuseumReadingScrollFocus::record(frames, height);
        // Some card must be at the anchor. A gap there would mean that the view was scrolled to a
        // place where no rows had been made.
        ASSERT_TRUE(top) << where;
        EXPECT_TRUE(frames.contains(*top)) << where;
    };
    check("at the top");
    harness.wheel(40);
    check("after the wheel");
    // A jump deep down brings the card to the top, its row made on the way.
    const QString deep = harness.panel->presentation().visible[250].source.id;
    harness.inputs.focusedID = deep;
    ++harness.inputs.scrollRevision;
    harness.publish();
    // The row has to exist before its position means anything; it was far outside the range of
    // rows until the jump.
    ASSERT_TRUE(harness.panel->row(deep));
    EXPECT_EQ(rowTop(harness, deep), 0);
    check("after the jump");
    // The wheel back up keeps the card under it in place as the cards above
    // are measured: each notch moves the view by the same step.
    harness.wheel(-1);
    // The card stood at 0 before this notch, so its top is now exactly one step down.
    const int first = rowTop(harness, deep);
    harness.wheel(-1);
    // After the second notch the card should be at twice the first value, for instance 60 and then
    // 120. If the cards above turn out taller or shorter than estimated and the scroll value is
    // not corrected, the difference is no longer one step.
    EXPECT_EQ(rowTop(harness, deep) - first, first);
    harness.bar()->setValue(harness.bar()->maximum());
    check("at the end");
    const QString last = harness.panel->presentation().visible.back().source.id;
    // The end is worked out partly from cards not yet measured; the last card must still be
    // reached by the largest scroll value.
    EXPECT_TRUE(harness.panel->row(last));
    harness.bar()->setValue(0);
    check("back at the top");
}

TEST(MuseumReadingPanel, EmptyStatesSummaryAndHeader)
{
    MuseumReadingCard fallback = card("f", "工作", 0, 0);
    // The one card is a fallback, and for the panel that is the same as having nothing: no summary
    // and no switch of order.
    fallback.isUnorganizedFallback = true;
    ReadingHarness harness({ fallback });
    EXPECT_TRUE(harness.find<QWidget>("museum.reading.empty"));
    EXPECT_FALSE(harness.find<QWidget>("museum.reading.summary"));
    EXPECT_FALSE(harness.find("museum.reading.mode.timeline"));

    ReadingHarness grouped(fixtureCards(4), { AppLanguage::en });
    auto* summary = grouped.find<MuseumTextView>("museum.reading.summary");
    ASSERT_TRUE(summary);
    // Four cards with 2, 3, 2 and 3 viewpoints.
    EXPECT_EQ(summary->text(), QStringLiteral("10 insights · 4 notes"));
    EXPECT_TRUE(grouped.find<QWidget>("museum.reading.project-badge"));
    EXPECT_TRUE(grouped.find<QWidget>("museum.reading.section.工作"));
    EXPECT_EQ(grouped.find("museum.reading.mode.grouped")->text(), QStringLiteral("By project"));
    grouped.find<QToolButton>("museum.reading.close")->click();
    EXPECT_EQ(grouped.closes, 1);

    grouped.inputs.canEdit = false;
    grouped.publish();
    // With editing off the button stays in place and is merely disabled.
    EXPECT_FALSE(grouped.find<QToolButton>("museum.reading.delete-keyword")->isEnabled());
}

TEST(MuseumEditorialCard, MoreLinkAtTwentyAndTwentyOneInsights)
{
    // Both cards have three viewpoints; what differs is the number of insights in their source,
    // filled up to 20 for one and 21 for the other.
    MuseumReadingCard twenty = card("a", "工作", 3);
    MuseumReadingCard twentyOne = card("b", "工作", 3);
    while (twenty.source.readingInsights.size() < 20)
        twenty.source.readingInsights.append(viewstest::viewpoint("其他"));
    twentyOne.source.readingInsights = twenty.source.readingInsights;
    twentyOne.source.readingInsights.append(viewstest::viewpoint("再一个"));
    ReadingHarness harness({ twenty, twentyOne }, { AppLanguage::en });

    EXPECT_FALSE(harness.find("museum.reading.more.a"));
    // At 20 the third viewpoint (index 2) is shown at once. At 21 the card stops after two and
    // offers the rest.
    EXPECT_TRUE(harness.find("museum.reading.vp.a.2"));
    EXPECT_FALSE(harness.find("museum.reading.vp.b.2"));
    QAbstractButton* more = harness.find("museum.reading.more.b");
    ASSERT_TRUE(more);
    // The number counts the viewpoints held back, 3 - 2 = 1, and not the 21 insights that brought
    // the link up.
    EXPECT_EQ(more->text(), QStringLiteral("1 more in this record"));
    more->click();
    EXPECT_TRUE(harness.find("museum.reading.vp.b.2"));
    EXPECT_EQ(harness.find("museum.reading.more.b")->text(), QStringLiteral("Show fewer from this record"));
    harness.find("museum.reading.more.b")->click();
    EXPECT_FALSE(harness.find("museum.reading.vp.b.2"));
    // Both clicks on the link report the card as focused, without asking for a scroll that would
    // move it under the pointer.
    EXPECT_EQ(harness.focusReports, (std::vector<Focus> { { "b", false }, { "b", false } }));
}

TEST(MuseumEditorialCard, PassageStepperWrapsFromAStoredSevenAndTheBlockToggles)
{
    ReadingHarness harness({ card("p", "工作", 0, 3) }, { AppLanguage::en });
    // Found anew on each call, because stepping or toggling can replace the text widget.
    const auto passageText = [&] {
        return harness.find<MuseumPlainButton>("museum.reading.passage-block.p")->findChild<MuseumTextView*>("passage");
    };
    EXPECT_EQ(passageText()->text(), QStringLiteral("摘录 1"));
    // Closed, the block shows the excerpt in at most three lines. Opened, it shows the context,
    // and a limit of 0 means no limit.
    EXPECT_EQ(passageText()->lineLimit(), 3);
    harness.find("museum.reading.passage-block.p")->click();
    EXPECT_EQ(passageText()->text(), QStringLiteral("上下文 1"));
    EXPECT_EQ(passageText()->lineLimit(), 0);

    // Step through: 1/3 → 2/3 → 3/3 (still expanded) → 1/3.
    EXPECT_EQ(harness.find("museum.reading.passage.p")->text(), QStringLiteral("Next passage 1/3"));
    harness.find("museum.reading.passage.p")->click();
    harness.find("museum.reading.passage.p")->click();
    EXPECT_EQ(harness.find("museum.reading.passage.p")->text(), QStringLiteral("Next passage 3/3"));
    // The context of passage 3 and not its excerpt: stepping keeps the block open.
    EXPECT_EQ(passageText()->text(), QStringLiteral("上下文 3"));
    harness.find("museum.reading.passage.p")->click();
    EXPECT_EQ(harness.find("museum.reading.passage.p")->text(), QStringLiteral("Next passage 1/3"));
    // One click on the block and three on the stepper, each with a report.
    EXPECT_EQ(harness.focusReports.size(), 4u);

    // A card that lost passages: a stored 2 is read as the last one.
    harness.inputs.cards[0].passages.removeLast();
    // The shorter card is not published by hand. The click's focus report makes the harness send
    // the inputs back, and the panel gets it that way.
    harness.find("museum.reading.passage.p")->click();
    harness.find("museum.reading.passage.p")->click();
    EXPECT_EQ(harness.find("museum.reading.passage.p")->text(), QStringLiteral("Next passage 1/2"));
}

// A passage of a Markdown record reads as its plain text, the lines of a
// paragraph and its heading run on with a space between, also when the cut
// leaves half of an emphasis.
TEST(MuseumEditorialCard, APassageOfMarkdownShowsItsPlainText)
{
    MuseumReadingCard markdown = card("m", "工作", 0);
    // The excerpt holds a heading, a line break inside a paragraph, bold, code, a link and an
    // escaped sign. The context has an opening ** that is never closed, as a cut in the middle of
    // bold text leaves it.
    markdown.passages.append(
        { QStringLiteral("## Cache layer ideas\nThe ranking step is **slow** and `warm`,\n"
                         "see [the notes](https://example.com/n) \\# here"),
            QStringLiteral("The ranking step reads **twice"), {} });
    ReadingHarness harness({ markdown }, { AppLanguage::en });
    const auto passageText = [&] {
        return harness.find<MuseumPlainButton>("museum.reading.passage-block.m")
            ->findChild<MuseumTextView*>("passage");
    };
    // The link keeps its words and loses its address, the escaped # stays as a plain one, and both
    // line breaks become single spaces.
    EXPECT_EQ(passageText()->text(),
        QStringLiteral("Cache layer ideas The ranking step is slow and warm, see the notes # here"));
    harness.find("museum.reading.passage-block.m")->click();
    EXPECT_EQ(passageText()->text(), QStringLiteral("The ranking step reads twice"));
}

TEST(MuseumEditorialCard, CardMenusFocusOpenAndRemoveWithEditingOff)
{
    MuseumReadingCard local = card("c", "工作");
    MuseumReadingCard nowhere = card("n", "工作");
    // Without a file there is nothing to open, so this card has neither the menu item nor the link
    // to its source.
    nowhere.source.fileURL.reset();
    ReadingHarness harness({ local, nowhere }, { AppLanguage::en });
    harness.inputs.canEdit = false;
    harness.publish();
    const auto menuOf = [&](const QString& id) {
        return harness.panel->row(id)->findChild<QToolButton*>("actions")->menu();
    };
    QList<QAction*> items = menuOf("c")->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Locate network node"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Open original record"));
    // Removing is still listed with editing off, but disabled, while locating and opening stay
    // available.
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_EQ(menuOf("n")->actions().size(), 2);
    EXPECT_FALSE(harness.panel->row("n")->findChild<QWidget*>("source-link"));

    items[1]->trigger();
    EXPECT_EQ(harness.opened, QStringList { "c" });
    harness.find("museum.reading.select.n")->click();
    // Here the report does ask for a scroll, unlike the one from a click inside a card: locating
    // is meant to bring the record into view.
    EXPECT_EQ(harness.focusReports.back(), (Focus { "n", true }));
}

TEST(MuseumViewpointItem, ExpandsIndependentlyAndOffersTheSeedActions)
{
    ReadingHarness harness({ card("v", "工作", 2) }, { AppLanguage::en });
    QAbstractButton* first = harness.find("museum.reading.vp.v.0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->findChild<MuseumSymbolView*>("chevron")->name(), QStringLiteral("chevron.right"));
    first->click();
    // The key is the record id, "#" and the viewpoint's index, so two viewpoints of one card open
    // and close separately.
    EXPECT_TRUE(harness.panel->expandedViewpoints().contains("v#0"));
    EXPECT_FALSE(harness.panel->expandedViewpoints().contains("v#1"));
    // Looked up again, as the card may have been rebuilt by the click.
    EXPECT_EQ(harness.find("museum.reading.vp.v.0")->findChild<MuseumSymbolView*>("chevron")->name(),
        QStringLiteral("chevron.down"));
    auto* quote = harness.panel->row("v")->findChild<MuseumQuoteBar*>();
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->quote(), QStringLiteral("缓存要分层"));
    // These two names carry no index. They are unambiguous here because only the first viewpoint
    // is open.
    harness.find("museum.reading.trace")->click();
    harness.find("museum.reading.history")->click();
    ASSERT_EQ(harness.seeds.size(), 2u);
    EXPECT_EQ(harness.seeds[0].action, MuseumSeedAction::chain);
    EXPECT_EQ(harness.seeds[1].action, MuseumSeedAction::history);
    // The seed names the record the viewpoint came from, which later becomes part of the request's
    // key.
    EXPECT_EQ(harness.seeds[0].recordID, QStringLiteral("v"));

    // The keyword's terms are coloured in the point.
    const QList<QTextLayout::FormatRange> runs
        = harness.find("museum.reading.vp.v.1")->findChild<MuseumTextView*>("point")->runs();
    ASSERT_FALSE(runs.isEmpty());
    // The keyword 缓存 has two characters and opens the text, hence start 0 and length 2.
    EXPECT_EQ(runs.front().start, 0);
    EXPECT_EQ(runs.front().length, 2);
}

TEST(MuseumViewpointItem, WithoutMoreATapOnlyFocuses)
{
    MuseumReadingCard bare = card("b", "工作", 0);
    // The detail is a single space and the quote is not in the record. Neither counts as something
    // to expand, so the item has no chevron.
    bare.viewpoints = { viewstest::viewpoint("只有要点", " ", { "记录里没有这句" }) };
    bare.source.readingInsights = bare.viewpoints;
    ReadingHarness harness({ bare });
    QAbstractButton* item = harness.find("museum.reading.vp.b.0");
    EXPECT_FALSE(item->findChild<QWidget*>("chevron"));
    item->click();
    EXPECT_TRUE(harness.panel->expandedViewpoints().isEmpty());
    // The tap still reports the card once, without a scroll.
    EXPECT_EQ(harness.focusReports, (std::vector<Focus> { { "b", false } }));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST(MuseumReadingScrollSync, AJumpAskedForWhileHiddenIsMadeOnShow)
{
    viewstest::ReadingHarness harness(viewstest::fixtureCards());
    harness.inputs.focusedID = QStringLiteral("r07");
    ++harness.inputs.scrollRevision;
    // Published before the panel has ever been shown, so the request must be kept until there is a
    // laid-out view to scroll.
    harness.publish();
    harness.panel->show();
    // The jump may be made a little after show(), once the layout has its real size, so the
    // position is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return int(harness.panel->frames().value("r07").y()) == 0; }));
    EXPECT_TRUE(harness.focusReports.empty());
}

TEST(MuseumEditorialCard, OutlinesFollowFocusContrastAndTheDarkPalette)
{
    struct Case {
        VLAppearance appearance;
        bool contrast;
        // High contrast raises the unfocused width to 1.25, the same as the focused one. Colour
        // alone then tells the two apart, which is why the strokes are checked too.
        qreal unfocusedWidth;
    } cases[] { { VLAppearance::light, false, 0.75 }, { VLAppearance::light, true, 1.25 },
        { VLAppearance::dark, false, 0.75 } };
    for (const Case& test : cases) {
        viewstest::ReadingHarness harness(
            { viewstest::card("a", "工作"), viewstest::card("b", "工作") }, { AppLanguage::en, test.appearance, test.contrast });
        // Without a slot the keyword takes palette colour 0, in the version for the current
        // appearance.
        harness.inputs.topic.keyword.colorSlot.reset();
        harness.inputs.focusedID = QStringLiteral("a");
        harness.publish();
        const QColor keyword = MuseumKeywordPalette::color(0, test.appearance == VLAppearance::dark);
        EXPECT_EQ(harness.panel->keywordColor(), keyword);
        MuseumRoundedBox* focused = harness.panel->row("a")->card();
        EXPECT_EQ(focused->strokeWidth(), 1.25);
        EXPECT_EQ(focused->stroke().rgb(), keyword.rgb());
        // The tolerance allows for the rounding of alpha when a colour is stored.
        EXPECT_NEAR(focused->stroke().alphaF(), 0.55, 0.01);
        EXPECT_EQ(harness.panel->row("b")->card()->strokeWidth(), test.unfocusedWidth);
        EXPECT_EQ(harness.panel->row("b")->card()->stroke(), VLColor::vlNotebookEdge().resolve(test.appearance));
    }
}

// A text cut at its line limit draws each shown line once, where an
// uncut one draws it, and ends its last shown line with "…".
TEST(MuseumTextView, ACutTextDrawsItsShownLinesOnceAndEndsTheLastInAnEllipsis)
{
    // Long enough to need more than two lines at a width of 300, so that a limit of 2 really cuts
    // it.
    const QString text = QStringLiteral("beta comes up again in meeting four. ").repeated(8);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    auto picture = [&](int lineLimit) {
        MuseumTextView view(text, font, Qt::black);
        view.setLineLimit(lineLimit);
        view.resize(300, 200);
        // Rendered to an image of its own on white, so the view need not be shown and pictures can
        // be compared pixel by pixel.
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image);
        return image;
    };
    // A limit of 0 draws everything and gives the picture the cut one is measured against.
    const QImage whole = picture(0);
    const QImage cut = picture(2);
    const int lineHeight = int(QFontMetricsF(font).height());
    auto band = [&](const QImage& image, int line) { return image.copy(0, line * lineHeight + 1, 300, lineHeight - 2); };
    EXPECT_EQ(band(cut, 0), band(whole, 0)) << "nothing is drawn over the first line";
    EXPECT_NE(band(cut, 1), band(whole, 1)) << "the last shown line is elided";
}

} // namespace
} // namespace velmora
