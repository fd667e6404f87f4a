/*
 * Covers the header of the reading panel, the timeline's dots, the topic's chain panel and the
 * closing of the seed sheet. The header and timeline tests use the reading harness and publish
 * changed inputs; where they measure positions or pixels, the panel is shown and pending events
 * are processed first. The chain tests use the coordinator fixture, once with nothing saved and
 * once after writing an archive and resetting the coordinator. Expected texts are English because
 * each context here asks for that language.
 */
#include "MuseumReadingHarness.h"

#include "VelmoraTrovik/museum/page/MuseumSeedSheet.h"
#include "VelmoraTrovik/museum/reading/MuseumChainControls.h"

#include "../chains/ChainCoordinatorFixture.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using chaintest::may;

// Whether the pills share the first header row with the title.
bool pillsBesideTitle(const viewstest::ReadingHarness& harness)
{
    QWidget* pill = harness.find<QWidget>("museum.reading.mode.timeline");
    QWidget* title = harness.find<QWidget>("museum.reading.title");
    // A missing widget counts as not beside the title, so a caller expecting true fails instead of
    // crashing.
    if (!pill || !title)
        return false;
    // Both points are mapped to the panel, since the two widgets may have different parents. The
    // pill's middle must fall between the title's top and bottom, which allows for their different
    // heights.
    const QPoint pillAt = pill->mapTo(harness.panel.get(), QPoint(0, pill->height() / 2));
    const QPoint titleAt = title->mapTo(harness.panel.get(), QPoint(0, 0));
    return pillAt.y() > titleAt.y() && pillAt.y() < titleAt.y() + title->height();
}

TEST(MuseumReadingHeader, PillsMoveToTheSecondRowWhenNarrowOrRouted)
{
    // The limit is 700 wide: 699 moves the pills down and 700 keeps them beside the title. A route
    // takes their place in the first row even at 1000.
    struct Case {
        int width;
        bool route;
        bool firstRow;
    } cases[] { { 699, false, false }, { 700, false, true }, { 1000, true, false } };
    for (const Case& test : cases) {
        viewstest::ReadingHarness harness(viewstest::fixtureCards(4), { AppLanguage::en }, { test.width, 600 });
        if (test.route) {
            harness.inputs.routeSummaryText = QStringLiteral("缓存 → 分桶");
            // Several routes and a label are given, so the missing callback is the one reason left
            // for the button not to appear.
            harness.inputs.hasMultipleRoutes = true;
            harness.inputs.routeStepLabel = QStringLiteral("Next path");
        }
        harness.publish();
        harness.panel->show();
        harness.panel->resize(test.width, 600);
        // Lets the layout settle at the final width; the positions read next would otherwise be
        // old ones.
        QApplication::processEvents();
        EXPECT_EQ(pillsBesideTitle(harness), test.firstRow) << test.width;
        EXPECT_EQ(harness.find<QWidget>("museum.reading.route") != nullptr, test.route) << test.width;
        // No next-path callback: no next-path button.
        EXPECT_FALSE(harness.find("museum.reading.next-route"));
    }
}

TEST(MuseumReadingHeader, PathMenuItemsFollowThePathStart)
{
    // The start item goes away only when this topic is the start already. A start elsewhere can
    // still be replaced, and the wording stays the same.
    struct Case {
        bool isStart;
        bool otherStart;
        QStringList items;
    } cases[] {
        { false, false, { "Expand connections", "Start path here" } },
        { true, false, { "Expand connections" } },
        { false, true, { "Expand connections", "Start path here" } },
    };
    for (const Case& test : cases) {
        viewstest::ReadingHarness harness(viewstest::fixtureCards(2), { AppLanguage::en });
        harness.inputs.isPathStart = test.isStart;
        harness.inputs.hasOtherPathStart = test.otherStart;
        harness.publish();
        QStringList items;
        for (QAction* action : harness.find<QToolButton>("museum.reading.path-menu")->menu()->actions())
            items.append(action->text());
        EXPECT_EQ(items, test.items);
    }
}

TEST(MuseumReadingTimeline, OnlyTheFocusedRecordsDotTakesTheKeywordColour)
{
    viewstest::ReadingHarness harness(viewstest::fixtureCards(3), { AppLanguage::en });
    harness.inputs.focusedID = QStringLiteral("r01");
    harness.publish();
    // Dots belong to the timeline; the grouped order has to be left before any can be read.
    harness.panel->setSortByTimeline(true);
    harness.panel->show();
    QApplication::processEvents();
    const QColor keyword = harness.panel->keywordColor();
    // Pixel (5, 17) of the grabbed row lies on its dot, so moving the dot in the row's layout
    // means changing these numbers. rgb() leaves alpha out of the comparison.
    const auto dot = [&](const QString& id) { return harness.panel->row(id)->grab().toImage().pixelColor(5, 17); };
    EXPECT_EQ(dot("r01").rgb(), keyword.rgb());
    EXPECT_NE(dot("r00").rgb(), keyword.rgb());
    EXPECT_NE(dot("r02").rgb(), keyword.rgb());
}

// The coordinator fixture with an English, light context for the panels.
class MuseumTopicChain : public chaintest::ChainCoordinatorTest {
protected:
    MuseumViewContext context { AppLanguage::en, VLAppearance::light, false };
};

TEST_F(MuseumTopicChain, IntroductionWithoutAChainAndHeaderWithOne)
{
    const MuseumTopic topic = chaintest::topic();
    const QList<MuseumReadingCard> cards = chaintest::cards({ "缓存要分层", "缓存失效" });
    // Built while nothing is saved for the topic: the introduction stands where the graph would
    // be.
    MuseumTopicChainPanel empty(coordinator(), topic, cards, Qt::magenta, false, [] {}, [] {}, nullptr, context);
    EXPECT_TRUE(empty.findChild<MuseumTextView*>("intro"));
    EXPECT_FALSE(empty.graph());
    EXPECT_EQ(empty.controls()->state().primary, MuseumChainControlsState::Primary::run);

    // A chain with no stages or materials. That it is saved is enough for the panel to show a
    // graph and a date.
    MuseumThinkingChainResult old;
    old.promptVersion = QStringLiteral("museum-chain-v2");
    old.createdAt = may(9);
    MuseumThinkingChainArchive archive;
    archive.chains.emplace(QStringLiteral("topic:k1"), old);
    ASSERT_TRUE(archive.save(archivePath()));
    // The coordinator reads the archive when it is set up, so the file is written first and the
    // second panel is built after this.
    reset();
    MuseumTopicChainPanel saved(coordinator(), topic, cards, Qt::magenta, false, [] {}, [] {}, nullptr, context);
    ASSERT_TRUE(saved.graph());
    EXPECT_FALSE(saved.findChild<MuseumTextView*>("intro"));
    EXPECT_EQ(saved.findChild<MuseumTextView*>("created")->text(), QStringLiteral("Saved · updated May 9, 2025"));
    // An older chain counts no new material and asks for a rebuild.
    EXPECT_FALSE(saved.findChild<MuseumTextView*>("new-count"));
    EXPECT_EQ(saved.controls()->state().primary, MuseumChainControlsState::Primary::rebuildForUpgrade);
}

TEST_F(MuseumTopicChain, EscapeClosesTheSeedSheet)
{
    MuseumSeedRequest request;
    request.seed.point = QStringLiteral("缓存要分层");
    request.source.id = QStringLiteral("r1");
    int closes = 0;
    MuseumSeedSheet sheet(coordinator(), request, Qt::blue, false, [] {}, nullptr, [&] { ++closes; }, clock, context);
    sheet.show();
    sheet.activateWindow();
    // The window system activates a window in its own time. The key is sent once the sheet is
    // active, so that it arrives as it would for a user.
    ASSERT_TRUE(test::waitUntil([&] { return sheet.isActiveWindow(); }));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    sheet.findChild<QAbstractButton*>("museum.seed-sheet.close")->click();
    // The callback only counts and does not destroy the sheet, so the close button can still be
    // used after Escape and must take the same way out.
    EXPECT_EQ(closes, 2);
}

} // namespace
} // namespace velmora
