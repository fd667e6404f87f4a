/*
 * Works the controls around the museum's canvas with key presses, clicks and direct calls: the top
 * bar with its search and filters, the bottom bar with its node card, and the banner shown after a
 * deletion. The checks compare the model's state with what the widgets show. The model changes
 * first and the widgets follow in a queued redraw, so a test calls redraw before it reads a widget
 * that depends on the change. Canvas commands are told apart by their serial, which grows even
 * when the same action is sent twice.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/designkit/MuseumDeleteKeyMonitor.h"
#include "VelmoraTrovik/designkit/VLDocumentToolbarButton.h"
#include "VelmoraTrovik/designkit/VLPopoverFrame.h"
#include "VelmoraTrovik/designkit/VelmoraIsolatedTextField.h"
#include "VelmoraTrovik/museum/page/MuseumBottomBar.h"
#include "VelmoraTrovik/museum/page/MuseumFolderFilterPanel.h"
#include "VelmoraTrovik/museum/page/MuseumRowStyle.h"
#include "VelmoraTrovik/museum/page/MuseumSearchField.h"
#include "VelmoraTrovik/museum/page/MuseumSearchPanel.h"
#include "VelmoraTrovik/museum/page/MuseumTopBar.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// Adds shorthands for activating the window, letting queued redraws land, reading the last canvas
// command and selecting nodes as the canvas would.
class MuseumPageChromeTest : public MuseumPageTest {
protected:
    // Needed before tests that depend on keyboard focus or shortcuts, since Qt gives focus to
    // widgets of the active window. A failed assertion in here marks the test as failed but
    // returns from this helper alone.
    void activate()
    {
        page->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    // Lets the page's queued redraw land after a model change.
    void redraw()
    {
        settle();
        QApplication::processEvents();
    }
    int serial() const { return page->model().command().serial; }
    // Looks at the kind of the latest command and not at its age; a test that needs a new one also
    // compares serials.
    template <class Action> bool commandIs() const
    {
        return std::holds_alternative<Action>(page->model().command().action);
    }
    void select(const QString& nodeID)
    {
        page->canvasSelect(nodeID);
        redraw();
    }
    // Selecting a keyword opens its reading; the node card shows for a
    // keyword selected without one.
    void selectWithoutReading(const QString& nodeID)
    {
        page->canvasSelect(nodeID);
        // Closing the reading on the model keeps the node selected, which the node card depends
        // on. The panel's own close callback goes further and clears the selection too.
        page->model().closeReading();
        redraw();
    }
};

// The focus request is a growing number and not a flag, so a second Ctrl+F counts as a new request
// even though the first was already served. The later parts cover Return without a result and the
// reveal of the first one.
TEST_F(MuseumPageChromeTest, CtrlFFocusesTheSearchEveryTimeAndReturnRevealsTheFirstResult)
{
    makePage();
    waitLoaded();
    activate();
    MuseumSearchField* field = page->topBar()->searchField();
    for (int press = 1; press <= 2; ++press) {
        page->canvas()->setFocus();
        // Focus has to have left both the text field and the search field's own state; otherwise
        // the second press could pass on focus left over from the first.
        ASSERT_TRUE(waitUntil([&] { return !field->field()->hasFocus() && !field->isFocused(); }));
        QTest::keyClick(page.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(page->searchFocusRequest(), press);
        ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); })) << "press " << press;
    }

    // No result: Return keeps the text and does nothing.
    QTest::keyClicks(field->field(), QStringLiteral("zzz"));
    redraw();
    // An unchanged serial is the proof that Return sent the canvas no command at all.
    const int before = serial();
    QTest::keyClick(field->field(), Qt::Key_Return);
    redraw();
    EXPECT_EQ(page->search(), QStringLiteral("zzz"));
    EXPECT_EQ(serial(), before);

    // With results: the first one is revealed and the field empties.
    page->setSearch(QStringLiteral("alp"));
    redraw();
    // Guards the call to first() below, which must not be made on an empty list.
    ASSERT_FALSE(page->searchResults().isEmpty());
    EXPECT_EQ(page->searchResults().first().id, QStringLiteral("k:alpha"));
    page->submitSearch();
    // The reveal's own command, before anything the opened reading sends.
    ASSERT_TRUE(commandIs<MuseumCanvasCommand::Focus>());
    EXPECT_EQ(std::get<MuseumCanvasCommand::Focus>(page->model().command().action).nodeID, QStringLiteral("k:alpha"));
    // The search text, selection and panel are read after this redraw, when the command check no
    // longer matters.
    redraw();
    EXPECT_EQ(page->search(), QString());
    EXPECT_EQ(page->model().selectedID(), QStringLiteral("k:alpha"));
    EXPECT_EQ(field->field()->text(), QString());
    EXPECT_FALSE(page->searchPanelSurface()->isVisible());
}

// A record that matches in two ways must give one row, and a search without matches must lead on
// to the keyword library with the typed text kept.
TEST_F(MuseumPageChromeTest, TheSearchPanelListsMatchesOnceAndOffersTheLibraryWithoutAny)
{
    // The record r2 matches by its title and by its viewpoint.
    MuseumReadingInsight insight;
    insight.point = QStringLiteral("beta and gamma, as r2 notes");
    insight.quotes = { QStringLiteral("beta with gamma today.") };
    // Index 1 is the second scripted record, r2. The insight has to be in place before the page
    // loads its sources.
    scripted.sources[1].readingInsights = { insight };
    makePage();
    waitLoaded();
    page->setSearch(QStringLiteral("r2"));
    // The viewpoint search runs on a worker.
    ASSERT_TRUE(waitUntil([&] { return !page->model().semanticSearchResults().isEmpty(); }));
    redraw();
    ASSERT_TRUE(page->searchPanelSurface()->isVisible());
    const QList<MuseumGraphNode> results = page->searchResults();
    QStringList ids;
    for (const MuseumGraphNode& node : results)
        ids.push_back(node.id);
    ASSERT_TRUE(page->model().semanticSearchResults().size() >= 1);
    // The title match and the viewpoint match both lead to r:r2, so a list that simply joined the
    // two would count 2 here.
    EXPECT_EQ(ids.count(QStringLiteral("r:r2")), 1) << ids.join(u',').toStdString();
    // The count line speaks of the merged list, so its number is taken from searchResults and not
    // from either search alone.
    EXPECT_EQ(page->searchPanel()->countLine()->text(), QStringLiteral("%1 matching nodes").arg(results.size()));

    page->setSearch(QStringLiteral("no such thing"));
    redraw();
    EXPECT_EQ(page->searchPanel()->countLine()->text(), QStringLiteral("0 matching nodes"));
    ASSERT_TRUE(page->searchPanel()->findOrAddButton()->isVisible());
    page->searchPanel()->findOrAddButton()->click();
    redraw();
    EXPECT_TRUE(page->showsVocabulary());
    EXPECT_EQ(page->search(), QStringLiteral("no such thing")) << "the typed text stays for the library";
    EXPECT_FALSE(page->searchPanelSurface()->isVisible()) << "the library takes the panel's place";

    // A row picked reveals its node and ends the search.
    page->setShowsVocabulary(false);
    page->setSearch(QStringLiteral("gam"));
    redraw();
    // Each row's object name ends with its node's ID, which lets the test click gamma's row
    // without knowing its position in the list.
    auto* gamma = page->searchPanel()->findChild<QAbstractButton*>(QStringLiteral("museum.search-result.k:gamma"));
    ASSERT_NE(gamma, nullptr);
    gamma->click();
    redraw();
    EXPECT_EQ(page->model().selectedID(), QStringLiteral("k:gamma"));
    EXPECT_EQ(page->search(), QString());
}

// The limit depends on where the bar sits: in the page it is a page width of 820, in the title bar
// strip the bar's own width of 720. Each limit is tested one pixel below and exactly on it.
TEST_F(MuseumPageChromeTest, TheTopBarTurnsCompactAtItsWidthInThePageAndInTheStrip)
{
    struct Case {
        bool strip;
        int width;
        bool compact;
    } cases[] { { false, 819, true }, { false, 820, false }, { true, 719, true }, { true, 720, false } };
    for (const Case& test : cases) {
        // For the strip the page stays at 1200, so a compact bar there can come from the strip's
        // width alone.
        PageOptions options = sized(test.strip ? 1200 : test.width, 700);
        options.usesNativeTitlebar = test.strip;
        makePage(options);
        if (test.strip) {
            EXPECT_EQ(page->titlebarStrip(), page->topBar());
            EXPECT_EQ(page->property("titlebarStrip").value<QWidget*>(), page->topBar());
            EXPECT_NE(page->topBar()->parentWidget(), page.get()) << "the host mounts it";
            // As the strip's host shows it.
            page->topBar()->resize(test.width, 52);
            page->topBar()->show();
        } else {
            EXPECT_EQ(page->titlebarStrip(), nullptr);
            EXPECT_EQ(page->topBar()->parentWidget(), page.get());
            // The bar leaves 16 pixels free on each side. On a page of 820 it is 820 - 32 = 788
            // wide and still not compact.
            EXPECT_EQ(page->topBar()->geometry(), QRect(16, 0, test.width - 32, 52));
        }
        EXPECT_EQ(page->topBar()->isCompact(), test.compact) << test.strip << " " << test.width;
        EXPECT_EQ(page->topBar()->searchField()->isCompact(), test.compact);
    }
    // The page left by the last case uses the strip, so its bar is not a child of the page widget
    // and Qt's parent ownership would not delete it with the page. The QPointer shows that it goes
    // all the same.
    QPointer<MuseumTopBar> strip = page->topBar();
    page.reset();
    EXPECT_TRUE(strip.isNull()) << "the strip's bar goes with the page";
}

// No folder choice and an empty choice are different: nullopt means all folders and gives no
// badge, while an empty set is an active filter with the badge 0. An empty folder name in the set
// stands for the default folder.
TEST_F(MuseumPageChromeTest, TheFilterButtonShowsActiveFiltersAndTheirFolderCount)
{
    makePage();
    waitLoaded();
    VLDocumentToolbarButton* filter = page->topBar()->filterButton();
    struct Case {
        const char* name;
        std::optional<MuseumStringSet> folders;
        int period;
        bool crossProject;
        bool highlighted;
        const char* badge;
        const char* summary;
    } cases[] {
        { "all folders, all time", std::nullopt, 0, false, false, "", "All records" },
        { "seven days", std::nullopt, 7, false, true, "", "All records" },
        { "an empty folder choice", MuseumStringSet(), 0, false, true, "0", "No folders selected" },
        { "two folders", MuseumStringSet { QStringLiteral("Work"), QString() }, 0, false, true, "2",
            "Default folder, Work" },
        { "cross-project only", std::nullopt, 0, true, true, "", "All records" },
    };
    // All three filters are set in each round, so a value from the case before cannot leak into
    // the next one.
    for (const Case& test : cases) {
        page->model().setSelectedFolders(test.folders);
        page->model().setPeriod(test.period);
        page->model().setOnlyCrossProject(test.crossProject);
        redraw();
        EXPECT_EQ(filter->isSelected(), test.highlighted) << test.name;
        EXPECT_EQ(filter->text(), QString::fromUtf8(test.badge)) << test.name;
        // The description speaks of folders alone: with seven days or cross-project mode the
        // button is highlighted but still says "All records".
        EXPECT_EQ(filter->accessibleDescription(), QString::fromUtf8(test.summary)) << test.name;
        EXPECT_EQ(page->topBar()->crossProjectButton()->isSelected(), test.crossProject) << test.name;
    }
}

TEST_F(MuseumPageChromeTest, CtrlShiftFOpensTheFilterAndAFolderSwitchedOffNarrowsTheNetwork)
{
    // Put in a folder of its own, so that narrowing to Ideas has one known node to remove.
    scripted.sources.push_back(record("r4", "alpha in another folder.", utc(2026, 3, 2, 9), QStringLiteral("Work")));
    makePage();
    waitLoaded();
    activate();
    // Makes sure r4 is in the graph to begin with; its absence later would otherwise prove
    // nothing.
    ASSERT_TRUE(nodeIDs(page->model().graph()).contains(QStringLiteral("r:r4")));
    QTest::keyClick(page.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    redraw();
    EXPECT_TRUE(page->showsFilters());
    ASSERT_NE(page->filterPopover(), nullptr);
    ASSERT_NE(page->filterPanel(), nullptr);
    EXPECT_TRUE(page->filterPopover()->isVisible());
    // Unticking all records leaves no folder chosen, so the click on Ideas that follows makes it
    // the one folder in the set instead of taking it out.
    page->filterPanel()->allRecordsBox()->click();
    redraw();
    page->filterPanel()->folderBox(QStringLiteral("Ideas"))->click();
    // The graph is rebuilt in the background. The last condition keeps an empty graph, which also
    // lacks r4, from passing as the narrowed one.
    ASSERT_TRUE(waitUntil([&] {
        return !page->model().arranging() && !nodeIDs(page->model().graph()).contains(QStringLiteral("r:r4"))
            && !page->model().graph().nodes.isEmpty();
    }));
    EXPECT_EQ(page->model().selectedFolders(), MuseumStringSet { QStringLiteral("Ideas") });
    redraw();
    EXPECT_TRUE(page->filterPanel()->folderBox(QStringLiteral("Ideas"))->isChecked());
    page->filterPanel()->doneButton()->click();
    redraw();
    EXPECT_FALSE(page->showsFilters());
    // Once done, the popover is gone from the page and not merely hidden, so its pointer has to be
    // null.
    EXPECT_EQ(page->filterPopover(), nullptr);
}

// Opening the library and closing it treat the search differently: opening empties it, closing
// leaves it. The shortcut and the top bar's button have to behave alike.
TEST_F(MuseumPageChromeTest, CtrlShiftKTogglesTheLibraryAndOnlyOpeningItClearsTheSearch)
{
    makePage();
    waitLoaded();
    activate();
    page->setSearch(QStringLiteral("beta"));
    QTest::keyClick(page.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(page->showsVocabulary());
    EXPECT_EQ(page->search(), QString());
    page->setSearch(QStringLiteral("gamma"));
    QTest::keyClick(page.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(page->showsVocabulary());
    EXPECT_EQ(page->search(), QStringLiteral("gamma")) << "closing keeps the text";
    // The page's flag changes with the key press, but the button's selected look comes with the
    // redraw.
    redraw();
    EXPECT_FALSE(page->topBar()->vocabularyButton()->isSelected());
    page->topBar()->vocabularyButton()->click();
    EXPECT_TRUE(page->showsVocabulary()) << "the button does what the shortcut does";
}

// The canvas has to react to a repeated command, so each one gets a new serial even if its action
// equals the last. Both the keys and the buttons are counted from one baseline.
TEST_F(MuseumPageChromeTest, RearrangeTwiceAndTheZoomKeysSendCommandsWithFreshSerials)
{
    makePage();
    waitLoaded();
    activate();
    QAction* relayout = page->topBar()->networkMenu()->findChild<QAction*>(QStringLiteral("museum.network.relayout"));
    ASSERT_NE(relayout, nullptr);
    QList<int> fits;
    for (int round = 0; round < 2; ++round) {
        const int before = serial();
        relayout->trigger();
        // Rearranging takes time, so the wait needs both a higher serial and a Fit. A Fit alone
        // could still be the one from the load or from the round before.
        ASSERT_TRUE(waitUntil([&] { return serial() > before && commandIs<MuseumCanvasCommand::Fit>(); }));
        fits.push_back(serial());
    }
    EXPECT_NE(fits[0], fits[1]);

    // From here each key adds one: zoom in twice gives start + 2, zoom out start + 3, the fit
    // start + 4, and the button start + 5.
    const int start = serial();
    QTest::keyClick(page.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(serial(), start + 1);
    QTest::keyClick(page.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(serial(), start + 2);
    EXPECT_TRUE(commandIs<MuseumCanvasCommand::ZoomIn>());
    QTest::keyClick(page.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_TRUE(commandIs<MuseumCanvasCommand::ZoomOut>());
    QTest::keyClick(page.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(commandIs<MuseumCanvasCommand::Fit>());
    EXPECT_EQ(serial(), start + 4);
    page->bottomBar()->zoomInButton()->click();
    EXPECT_EQ(serial(), start + 5);
    QAction* unpin = page->topBar()->networkMenu()->findChild<QAction*>(QStringLiteral("museum.network.unpin"));
    unpin->trigger();
    EXPECT_TRUE(commandIs<MuseumCanvasCommand::Unpin>());

    // The zoom text follows the workspace's scale.
    redraw();
    EXPECT_EQ(page->bottomBar()->zoomLabel()->text(), MuseumBottomBar::zoomText(page->model().workspace().scale));

    // Ctrl+[ leaves the museum.
    QTest::keyClick(page.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    // The fixture counts how often the page asked to be closed: one for the shortcut, and a second
    // for the back button.
    EXPECT_EQ(closes, 1);
    page->topBar()->backButton()->click();
    EXPECT_EQ(closes, 2);
}

// Takes the node card through selection, path start, connecting, stepping through several paths
// and clearing. The card belongs to a selected keyword without an open reading, so nodes are
// mostly selected through selectWithoutReading.
TEST_F(MuseumPageChromeTest, TheNodeCardFollowsTheSelectionAndItsPathTools)
{
    // Three paths lead from alpha to gamma (through r1 or r3, then r2 or
    // r4); one alone from gamma to delta.
    scripted.rules.keywords.push_back(keyword("delta"));
    // These sources replace the fixture's own, so the paths between keywords depend on just these
    // five records.
    scripted.sources = { record("r1", "alpha and beta meet here."), record("r2", "beta and gamma today."),
        record("r3", "alpha with beta again."), record("r4", "beta with gamma again."),
        record("r5", "gamma and delta.") };
    makePage();
    waitLoaded();
    MuseumBottomBar* bar = page->bottomBar();
    EXPECT_FALSE(bar->card()->isVisible()) << "nothing selected";

    select(QStringLiteral("r:r1"));
    EXPECT_FALSE(bar->card()->isVisible()) << "a record has no card";
    EXPECT_TRUE(bar->cameraRow()->isVisible());

    selectWithoutReading(QStringLiteral("k:alpha"));
    ASSERT_TRUE(bar->card()->isVisible());
    EXPECT_EQ(bar->cardTitle()->text(), QStringLiteral("alpha"));
    EXPECT_TRUE(bar->deleteButton()->isEnabled());
    EXPECT_EQ(bar->deleteButton()->toolTip(), QStringLiteral("Delete Keyword (Backspace)"));
    EXPECT_EQ(bar->deleteButton()->accessibleName(), QStringLiteral("Delete Keyword"));

    // The path start on this very node: "Connect here" is off.
    bar->pathStartButton()->click();
    redraw();
    EXPECT_EQ(page->model().pathStart(), QStringLiteral("k:alpha"));
    EXPECT_FALSE(bar->pathStartButton()->isVisible());
    EXPECT_TRUE(bar->connectButton()->isVisible());
    // The button stays visible but disabled, because a path needs two different ends; selecting
    // gamma next enables it.
    EXPECT_FALSE(bar->connectButton()->isEnabled());
    selectWithoutReading(QStringLiteral("k:gamma"));
    ASSERT_TRUE(bar->connectButton()->isEnabled());
    bar->connectButton()->click();
    redraw();
    // The labels below count to three, so the test stops here if the number of paths differs.
    ASSERT_EQ(page->model().routes().size(), 3);
    ASSERT_TRUE(bar->routeLine()->isVisible());
    // The fourth label repeats the first: the stepper wraps from 3/3 to 1/3.
    const QStringList steps { "Path 1/3 · Next", "Path 2/3 · Next", "Path 3/3 · Next", "Path 1/3 · Next" };
    for (const QString& step : steps) {
        EXPECT_TRUE(bar->nextPathButton()->isVisible());
        EXPECT_EQ(bar->nextPathButton()->text(), step);
        // Compares addresses, not texts. The first and last labels read the same, so comparing the
        // strings would skip the click already in the first round and the stepper would stay at
        // 1/3.
        if (&step != &steps.last())
            bar->nextPathButton()->click();
        redraw();
    }

    // Clearing the path start keeps the paths found and the narrowed view.
    const std::optional<MuseumStringSet> narrowed = page->model().visibleIDs();
    bar->clearPathButton()->click();
    redraw();
    EXPECT_EQ(page->model().pathStart(), std::nullopt);
    EXPECT_TRUE(page->model().route().isEmpty());
    EXPECT_EQ(page->model().routeMessage(), std::nullopt);
    EXPECT_EQ(page->model().routes().size(), 3);
    EXPECT_EQ(page->model().visibleIDs(), narrowed);
    // The button back to the whole network depends on the narrowed view, not on the path start, so
    // it has to outlast the clearing.
    EXPECT_EQ(bar->wholeNetworkButton()->isVisible(), narrowed.has_value());

    // One path only: no stepper.
    selectWithoutReading(QStringLiteral("k:gamma"));
    // Gamma becomes the new start and delta the end. Record r5 alone joins the two, which gives a
    // single route and nothing to step to.
    bar->pathStartButton()->click();
    selectWithoutReading(QStringLiteral("k:delta"));
    bar->connectButton()->click();
    redraw();
    ASSERT_EQ(page->model().routes().size(), 1);
    EXPECT_FALSE(bar->nextPathButton()->isVisible());

    // An open reading hides the card.
    openReading(QStringLiteral("alpha"));
    EXPECT_FALSE(bar->card()->isVisible());
}

// Checks that deletion is off while another edit is being saved and comes back once the save ends.
TEST_F(MuseumPageChromeTest, TheDeleteButtonWaitsForTheLoadAndForAnEditBeingSaved)
{
    // Holds the first load until the page has been seen loading, then lets it finish, so the
    // button is checked after a real change from loading to loaded.
    scripted.refreshGate.close();
    makePage();
    ASSERT_TRUE(waitUntil([&] { return page->model().loading(); }));
    scripted.refreshGate.open();
    waitLoaded();
    selectWithoutReading(QStringLiteral("k:alpha"));
    EXPECT_TRUE(page->bottomBar()->deleteButton()->isEnabled());
    // Keeps the deletion of alpha in its saving state; without the gate it could be over before
    // the button is looked at.
    scripted.updateGate.close();
    page->bottomBar()->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->model().saving(); }));
    // Alpha is on its way out, so another keyword is selected to keep a card, and with it a delete
    // button, on show.
    selectWithoutReading(QStringLiteral("k:beta"));
    EXPECT_FALSE(page->bottomBar()->deleteButton()->isEnabled());
    scripted.updateGate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->model().saving(); }));
    redraw();
    EXPECT_TRUE(page->bottomBar()->deleteButton()->isEnabled());
}

// Follows the deletion banner through each way it can end: its six seconds, undo, its close button
// and the page being hidden. In each case the model's notice has to be empty and the timer
// stopped.
TEST_F(MuseumPageChromeTest, DeleteRemovesTheSelectedKeywordAndTheBannerLastsSixSeconds)
{
    makePage();
    waitLoaded();
    activate();
    // Deletes through the key as a user would. The focus has to be off any text field first,
    // because there the Delete key belongs to the text. The wait covers the save too, since the
    // banner's undo button is checked or used right after some of these calls.
    auto deleteSelected = [&](const QString& nodeID) {
        select(nodeID);
        page->canvas()->setFocus();
        ASSERT_FALSE(MuseumDeleteKeyMonitor::editsText(page->window()->focusWidget()))
            << (page->window()->focusWidget() ? page->window()->focusWidget()->metaObject()->className() : "none");
        QTest::keyClick(page->canvas(), Qt::Key_Delete);
        ASSERT_TRUE(waitUntil(
            [&] { return page->model().deletedKeywordNotice().has_value() && !page->model().saving(); }));
        redraw();
    };
    deleteSelected(QStringLiteral("k:alpha"));
    EXPECT_EQ(page->model().deletedKeywordNotice(), QStringLiteral("alpha"));
    ASSERT_TRUE(page->deletedBanner()->isVisible());
    EXPECT_EQ(page->deletedBanner()->message()->text(), QStringLiteral("Deleted “alpha”"));
    EXPECT_TRUE(page->deletedBanner()->undoButton()->isEnabled());
    EXPECT_TRUE(page->isDeletedNoticeTimerRunning());

    // A second deletion 3 s later restarts the 6 s; the first timer does nothing.
    clock.advance(3s);
    deleteSelected(QStringLiteral("k:beta"));
    EXPECT_EQ(page->model().deletedKeywordNotice(), QStringLiteral("beta"));
    // This is 6.5 s after the first deletion but 3.5 s after the second. The timer of alpha would
    // have ended the banner by now if it still counted.
    clock.advance(3500ms);
    EXPECT_EQ(page->model().deletedKeywordNotice(), QStringLiteral("beta"));
    // Adds up to 6.1 s since the second deletion, just past the limit, so the notice is gone.
    clock.advance(2600ms);
    EXPECT_EQ(page->model().deletedKeywordNotice(), std::nullopt);
    redraw();
    EXPECT_FALSE(page->deletedBanner()->isVisible());
    EXPECT_FALSE(page->isDeletedNoticeTimerRunning());

    // Undo brings the keyword back, ends the banner and stops its timer.
    deleteSelected(QStringLiteral("k:gamma"));
    // The depth before the undo; one entry less afterwards shows that undo took back this deletion
    // and was not itself recorded as a new one.
    const int undoDepth = int(page->model().undoRules().size());
    ASSERT_TRUE(page->deletedBanner()->undoButton()->isEnabled());
    page->deletedBanner()->undoButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->model().deletedKeywordNotice() && !page->model().saving(); }));
    EXPECT_EQ(int(page->model().undoRules().size()), undoDepth - 1);
    EXPECT_TRUE(keywordIDs(page->model().snapshot().rules).contains(QStringLiteral("gamma")));
    EXPECT_FALSE(page->isDeletedNoticeTimerRunning());

    // Backspace in the search field edits the text and deletes nothing.
    select(QStringLiteral("k:gamma"));
    MuseumSearchField* field = page->topBar()->searchField();
    // One more than the page's current request, because the field takes focus when it gets a
    // number it has not seen.
    field->setFocusRequest(page->searchFocusRequest() + 1);
    ASSERT_TRUE(waitUntil([&] { return field->field()->hasFocus(); }));
    QTest::keyClicks(field->field(), QStringLiteral("ab"));
    QTest::keyClick(field->field(), Qt::Key_Backspace);
    EXPECT_EQ(page->search(), QStringLiteral("a"));
    redraw();
    EXPECT_TRUE(keywordIDs(page->model().snapshot().rules).contains(QStringLiteral("gamma")));
    EXPECT_FALSE(page->model().deletedKeywordNotice());
    // Empties the search left by the typing, so the deletion that follows starts without the
    // search panel open.
    page->setSearch(QString());

    // Closing stops the timer.
    deleteSelected(QStringLiteral("k:gamma"));
    // Closing ends the notice but brings nothing back: gamma stays deleted, and it takes the undo
    // below to have it again.
    page->deletedBanner()->closeButton()->click();
    EXPECT_EQ(page->model().deletedKeywordNotice(), std::nullopt);
    EXPECT_FALSE(page->isDeletedNoticeTimerRunning());

    // A banner that leaves with the page takes its name along.
    run(page->model().undo());
    // Gamma exists again after the undo, so there is something to delete and a new banner to leave
    // with the page.
    deleteSelected(QStringLiteral("k:gamma"));
    // The notice lives in the model, which outlasts the hiding, so the page has to clear it;
    // otherwise the old name would still be set at the next showing.
    page->hide();
    EXPECT_EQ(page->model().deletedKeywordNotice(), std::nullopt);
    EXPECT_FALSE(page->isDeletedNoticeTimerRunning());
}

} // namespace
} // namespace velmora::test
