/*
 * Runs a whole museum page against scripted store operations and a clock the tests move by hand,
 * and checks what the page shows and what it passes to its model and the store. A test usually
 * shapes `scripted` first, builds the page, waits for the load, then acts through the page, its
 * model or a panel's callbacks. Closing a gate holds a refresh in flight so that the state in
 * between can be read. The counters and lists in `scripted` tell how many refreshes, rule updates
 * and workspace writes got through. Effects that arrive through the event loop are awaited with
 * settle or waitUntil before they are checked.
 */
#include "MuseumPageTestSupport.h"

#include "VelmoraTrovik/museum/page/MuseumTopBar.h"
#include "VelmoraTrovik/museum/text/MuseumL10n.h"

#include "support/Gallery.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

class DiziRedizoViewTest : public MuseumPageTest { };

// Takes one page through three states in a row: the first refresh held, the same refresh ending in
// an error, and a retry that loads the graph. Each state is checked on the widgets as well as on
// the model.
TEST_F(DiziRedizoViewTest, EmptyLibraryEmptyScopeLoadingAndTheErrorBar)
{
    // Loading: the first refresh is held.
    scripted.refreshGate.close();
    // The gate has to be closed before the page exists, because the page starts its first refresh
    // by itself and could be past the loading state before the next line looks.
    makePage();
    ASSERT_TRUE(waitUntil([&] { return page->model().loading(); }));
    settle();
    EXPECT_TRUE(page->busyState()->isVisible());
    EXPECT_FALSE(page->emptyState()->isVisible());
    EXPECT_EQ(page->objectName(), QStringLiteral("museum.page"));

    // The error bar, until a retry succeeds.
    scripted.refreshError = storeFailure();
    // The held refresh meets the error once it is let through, so the page goes from loading
    // straight to failed without a second call.
    scripted.refreshGate.open();
    // Both conditions matter: the error bar is checked next, and a page still loading would be
    // read in a mixed state.
    ASSERT_TRUE(waitUntil([&] { return page->model().error().has_value() && !page->model().loading(); }));
    settle();
    EXPECT_TRUE(page->errorBar()->isVisible());
    EXPECT_EQ(page->retryButton()->text(), QStringLiteral("Retry"));
    scripted.refreshError.reset();
    // Counted just before the click so that the retry can be matched to exactly one refresh. The
    // clock stands still here, so the page's own refresh loop adds none.
    const int before = scripted.refreshCalls;
    page->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->model().error() && !page->model().graph().nodes.isEmpty(); }));
    settle();
    EXPECT_EQ(scripted.refreshCalls, before + 1);
    EXPECT_FALSE(page->errorBar()->isVisible());
    EXPECT_FALSE(page->busyState()->isVisible());
    EXPECT_FALSE(page->emptyState()->isVisible()) << "the network shows";
}

// An empty graph has two causes with different headlines: a store without records, and records in
// which no keyword was found. In both the button opens the keyword library; in cross-project mode
// it gets another text and another effect.
TEST_F(DiziRedizoViewTest, EmptyStatesNameTheLibraryOrTheScope)
{
    struct Case {
        const char* name;
        QList<MuseumSource> sources;
        bool onlyCrossProject;
        QString headline;
        QString button;
    } cases[] {
        { "no records at all", {}, false, "Save ideas to connect them here", "Manage keywords" },
        { "records without a keyword", { record("r9", "nothing to see here") }, false,
            "No connections in this scope yet", "Manage keywords" },
    };
    // Each case builds a new page, so nothing from the case before carries over. The page of the
    // last case stays open for the cross-project part below.
    for (const Case& test : cases) {
        // Has to come before makePage, since the first refresh reads the scripted sources.
        scripted.sources = test.sources;
        makePage();
        waitLoaded();
        EXPECT_TRUE(page->emptyState()->isVisible()) << test.name;
        EXPECT_EQ(page->emptyHeadline()->text(), test.headline) << test.name;
        EXPECT_EQ(page->emptyButton()->text(), test.button) << test.name;
        page->emptyButton()->click();
        EXPECT_TRUE(page->showsVocabulary()) << test.name;
    }
    // In cross-project mode the button turns the filter off.
    page->model().setOnlyCrossProject(true);
    // The headline alone would not show the switch, so the wait looks for the button's new text.
    // The values streamed after it say which stage the page was stuck in if the three seconds run
    // out.
    ASSERT_TRUE(waitUntil([&] {
        return page->emptyState()->isVisible() && page->emptyButton()->text() == QStringLiteral("Whole network");
    }, 3000)) << page->model().loading() << page->model().saving() << page->model().arranging()
              << page->emptyState()->isVisible() << page->emptyButton()->text().toStdString();
    page->emptyButton()->click();
    EXPECT_FALSE(page->model().onlyCrossProject());
}

// Follows the refresh count through a page's appearances. The numbers build on each other: 0 while
// hidden, 1 on showing, 2 after the first pause, 3 for the slow refresh, 4 after the next pause, 5
// on showing again.
TEST_F(DiziRedizoViewTest, AppearingBindsTheModelAndTheLoopWaitsEightSecondsAfterEachRefresh)
{
    makePage(hidden());
    EXPECT_EQ(scripted.refreshCalls, 0);
    // Set to false by hand so that the true value read after show() must come from the page's
    // appearing and not from an initial value.
    page->model().setPageVisible(false);
    page->show();
    EXPECT_TRUE(page->model().pageVisible());
    EXPECT_TRUE(page->model().isBoundToBackfill());
    waitLoaded();
    EXPECT_EQ(scripted.refreshCalls, 1);

    // A slow refresh: nothing else starts while it runs, however long.
    clock.advance(8s);
    settle();
    ASSERT_EQ(scripted.refreshCalls, 2);
    // Closed after the second refresh has been counted, so the third one, started by the next
    // eight seconds, is the one that stays held.
    scripted.refreshGate.close();
    clock.advance(8s);
    // A waiting count of 1 proves that the third refresh has reached the gate; advancing the clock
    // earlier could test a refresh that had not begun.
    ASSERT_TRUE(waitUntil([&] { return scripted.refreshGate.waiting == 1; }));
    // Twenty seconds would hold two more pauses of 8 s. A timer with a fixed beat would have
    // raised the count to 5, while a loop that waits for each refresh to end stays at 3.
    clock.advance(20s);
    settle();
    EXPECT_EQ(scripted.refreshCalls, 3);
    scripted.refreshGate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->model().isRefreshRunning(); }));
    settle();
    // The pause counts from the end of the held refresh: 7 s is one short and leaves 3 calls, and
    // the further second completes the 8 s and brings the fourth.
    clock.advance(7s);
    settle();
    EXPECT_EQ(scripted.refreshCalls, 3) << "the pause starts when the refresh ends";
    clock.advance(1s);
    settle();
    EXPECT_EQ(scripted.refreshCalls, 4);

    // Closing during the pause ends the loop at once.
    ASSERT_TRUE(waitUntil([&] { return !page->model().isRefreshRunning(); }));
    settle();
    page->hide();
    EXPECT_FALSE(page->isRefreshLoopRunning());
    EXPECT_FALSE(page->model().pageVisible());
    // Long enough for seven pauses of 8 s, so a loop that had survived the hiding would show up in
    // the count.
    clock.advance(60s);
    settle();
    EXPECT_EQ(scripted.refreshCalls, 4);

    // Showing again starts a new appearance and a new loop.
    page->show();
    ASSERT_TRUE(waitUntil([&] { return scripted.refreshCalls == 5; }));
    EXPECT_TRUE(page->model().pageVisible());
}

// Destroys the page while its canvas has a camera change it has not reported, and expects that
// change among the workspace writes. The model has to outlive the page long enough to receive it.
TEST_F(DiziRedizoViewTest, TheCanvasLastWorkspaceIsSavedWhenThePageGoes)
{
    makePage();
    waitLoaded();
    // A QPointer turns null when its object is destroyed, which lets the wait below see the end of
    // the model after the page that gave access to it is gone.
    QPointer<DiziRedizoModel> model(&page->model());
    // The first fit lands and is reported (its easing runs on the test's
    // clock); then the camera moves without a report yet.
    ASSERT_TRUE(waitUntil([&] {
        // Each poll moves the test's clock a little, because the fit's easing cannot finish while
        // that clock stands still. The wait ends once a workspace has been written and the canvas
        // asks for no more frames.
        clock.advance(50ms);
        return !scripted.workspaceWrites.isEmpty() && !page->canvas()->canvas().wantsFrames();
    }));
    page->canvas()->canvas().state.scale = 1.75;
    // Taken after the fit's own writes, so that any growth from here on belongs to the teardown.
    const qsizetype before = scripted.workspaceWrites.size();
    page.reset();
    // The event loop's own order: the canvas's report, then the model goes.
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are asked for by type, because a plain sendPostedEvents leaves a
    // deleteLater posted at the current loop level pending. The model would then stay alive and
    // the wait would run out.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !model;
    }));
    // Checked as an assertion first, since last() on an empty list is not allowed and an older
    // write must not pass for the new one.
    ASSERT_GT(scripted.workspaceWrites.size(), before);
    EXPECT_DOUBLE_EQ(scripted.workspaceWrites.last().scale, 1.75);
}

// Gives the page a model that was loaded before and tells it not to observe changes. The page may
// lay the graph out again but has to leave the store alone until the user asks.
TEST_F(DiziRedizoViewTest, WithoutObservingChangesThePageRebuildsOnceAndNeverRefreshes)
{
    // The model holds a loaded snapshot from before.
    auto given = std::make_unique<DiziRedizoModel>(DiziRedizoModel::Dependencies {
        scripted.operations(), coordinator, clock, AppLanguage::zhCN, &settings, {}, {} });
    run(given->refresh());
    // Both baselines are read before the page takes the model over, so the page's own layout shows
    // as a higher revision and a refresh of its own would show as a higher count.
    const int loaded = scripted.refreshCalls;
    const int layouts = given->layoutRevision();
    makePage(notObserving(), std::move(given));
    ASSERT_TRUE(waitUntil([&] { return page->model().layoutRevision() > layouts; }));
    // With the refresh loop running, a minute would bring several calls; the count has to stay at
    // what the model's own load made it.
    clock.advance(60s);
    settle();
    EXPECT_EQ(scripted.refreshCalls, loaded);
    EXPECT_FALSE(page->isRefreshLoopRunning());
    // "Retry" still refreshes.
    page->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return scripted.refreshCalls == loaded + 1; }));
}

TEST_F(DiziRedizoViewTest, FilterHandlersRebuildOnlyOnceLoadingEnds)
{
    makePage();
    waitLoaded();
    // Read after the load so that the wait for exactly serial + 1 covers one command, the fit that
    // follows the rebuild.
    const int serial = page->model().command().serial;
    // Cross-project mode rebuilds and then fits.
    page->model().setOnlyCrossProject(true);
    ASSERT_TRUE(waitUntil([&] { return page->model().command().serial == serial + 1; }));
    EXPECT_TRUE(std::holds_alternative<MuseumCanvasCommand::Fit>(page->model().command().action));

}

// Changes two filters while the first refresh is held. With no loaded graph to arrange yet,
// neither the command serial nor the layout revision may move, and the page has to stay in its
// loading state.
TEST_F(DiziRedizoViewTest, AFilterChangeWhileTheFirstLoadRunsStartsNoRebuild)
{
    scripted.refreshGate.close();
    makePage();
    ASSERT_TRUE(waitUntil([&] { return page->model().loading(); }));
    const int serial = page->model().command().serial;
    const int layouts = page->model().layoutRevision();
    page->model().setOnlyCrossProject(true);
    page->model().setPeriod(30);
    settle();
    EXPECT_EQ(page->model().command().serial, serial);
    EXPECT_EQ(page->model().layoutRevision(), layouts);
    EXPECT_TRUE(page->model().loading());
    // Releasing the gate shows that the load still completes although the filters changed under
    // it.
    scripted.refreshGate.open();
    ASSERT_TRUE(waitUntil([&] { return !page->model().loading(); }));
}

// Checks how a page's width is split between graph, divider and reading, first by default and then
// after drags. The user's share is kept as a ratio of the page, while the width shown is limited
// separately.
TEST_F(DiziRedizoViewTest, PageWidthsShareTheRowWithTheReading)
{
    makePage(sized(1200, 700));
    waitLoaded();
    EXPECT_EQ(page->canvas()->width(), 1200);
    // There is no divider until a reading opens. Below the width for two columns it exists but is
    // hidden, which is why the loop can ask it for isVisible().
    EXPECT_EQ(page->divider(), nullptr);
    openReading(QStringLiteral("beta"));
    struct Case {
        int page;
        int graph;
    } cases[] { { 739, 0 }, { 740, 300 }, { 1000, 360 }, { 1200, 504 }, { 1600, 672 }, { 3000, 1080 } };
    // One page is resized through all widths with the reading open. 739 and 740 are the two sides
    // of the switch to two columns. The graph gets 42 % at 1200 and 1600 (504 and 672), but 36 %
    // at 1000 and 3000 (360 and 1080), so the share is not the same at each width.
    for (const Case& test : cases) {
        page->resize(test.page, 700);
        settle();
        EXPECT_EQ(page->graphWidth(), test.graph) << test.page;
        if (test.graph == 0) {
            EXPECT_FALSE(page->divider()->isVisible()) << test.page;
            EXPECT_EQ(page->readingPanel()->geometry().x(), 0);
            EXPECT_EQ(page->readingPanel()->width(), test.page);
        } else {
            EXPECT_EQ(page->canvas()->width(), test.graph) << test.page;
            EXPECT_TRUE(page->divider()->isVisible()) << test.page;
            EXPECT_EQ(page->divider()->width(), 7);
            // The three parts fill the page without a gap: at 1200 the reading gets 1200 - 504 - 7
            // = 689.
            EXPECT_EQ(page->readingPanel()->width(), test.page - test.graph - 7) << test.page;
        }
    }
    // A drag keeps measuring from the width it began at; the share lasts
    // until a double click, also over closing and reopening the reading.
    page->resize(800, 700);
    settle();
    // Both calls belong to one drag, and the argument is the distance from its start, not a step
    // added to the last one. The base width is held until endSplitDrag clears it.
    page->dragSplit(10);
    page->dragSplit(1000);
    // The stored ratio stops at 0.6. That would be 480 of 800, yet the graph is drawn 320 wide, so
    // the ratio keeps the user's wish even where the page is too narrow to grant it.
    EXPECT_DOUBLE_EQ(*page->customReadingGraphRatio(), 0.6);
    EXPECT_EQ(page->graphWidth(), 320);
    page->endSplitDrag();
    EXPECT_FALSE(page->splitDragBaseWidth());
    page->resize(1200, 700);
    // Far to the left the ratio stops at 0.26, which is 312 of 1200; the graph is shown at 360
    // while 0.26 stays stored, as the check after reopening confirms.
    page->dragSplit(-1000);
    page->endSplitDrag();
    EXPECT_EQ(page->graphWidth(), 360) << "0.26 of 1200 is raised to the floor";
    page->readingPanel()->callbacks().onClose();
    settle();
    EXPECT_EQ(page->divider(), nullptr);
    openReading(QStringLiteral("beta"));
    EXPECT_DOUBLE_EQ(*page->customReadingGraphRatio(), 0.26);
    // Dropping the custom ratio brings back the default for this width, the same 504 as in the
    // table.
    page->resetSplit();
    EXPECT_EQ(page->graphWidth(), 504);
}

// The user's look set on the window, apart from the desktop's, reaches the
// canvas, the reading and the top bar, and follows them back.
TEST_F(DiziRedizoViewTest, TheWindowsLookReachesTheCanvasTheReadingAndTheTopBar)
{
    appearance.setDesktopColorScheme(VLSystemAppearance::DesktopColorScheme::preferLight);
    makePage(sized(1200, 700));
    waitLoaded();
    openReading(QStringLiteral("beta"));
    // HSL lightness runs from 0 to 255, so a single threshold of 100 is enough to tell a dark
    // colour from a light one without fixing the theme's exact colours.
    const auto lightness = [](const QColor& color) { return color.toHsl().lightness(); };
    // Dark comes first because it differs from the light desktop set above; light then shows that
    // the page also follows a change back.
    for (const VLAppearance look : { VLAppearance::dark, VLAppearance::light }) {
        const bool dark = look == VLAppearance::dark;
        VLAppKitTheme::setWindowAppearance(page.get(), look);
        settle();
        SCOPED_TRACE(dark ? "dark" : "light");
        EXPECT_EQ(page->canvas()->canvas().dark, dark);
        const QImage canvas = page->canvas()->paintInFull();
        EXPECT_EQ(lightness(canvas.pixelColor(4, canvas.height() - 4)) < 100, dark);
        ASSERT_TRUE(page->readingPanel());
        EXPECT_EQ(lightness(page->readingPanel()->palette().color(QPalette::Window)) < 100, dark);
        ASSERT_TRUE(page->topBar());
        // The comparison is turned round here because this is the text colour: a dark look needs
        // light text.
        EXPECT_EQ(lightness(page->topBar()->titleLabel()->palette().color(QPalette::WindowText)) > 100, dark);
        EXPECT_TRUE(
            page->grab().save(galleryFolder(QStringLiteral("museum")) + QStringLiteral("/page-window-look-")
                + (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral(".png")));
    }
}

// The language chosen in the settings reaches an open page: its title, its
// top bar and its reading panel; another settings change leaves the page's
// own language alone.
TEST_F(DiziRedizoViewTest, TheLanguageChosenInTheSettingsReachesTheOpenPage)
{
    // Set before the page is built, so the page starts in English and the first step of the loop
    // is a real change.
    settings.setAppLanguageRaw(QStringLiteral("en"));
    makePage(sized(1200, 700));
    waitLoaded();
    openReading(QStringLiteral("beta"));
    ASSERT_EQ(page->language(), AppLanguage::en);
    // Neighbouring entries differ, so each round has to change the page's language. English comes
    // last, which is the value the final check expects to survive an unrelated settings signal.
    for (const auto& [code, language] : { std::pair { "zhCN", AppLanguage::zhCN },
             std::pair { "zhTW", AppLanguage::zhTW }, std::pair { "en", AppLanguage::en } }) {
        SCOPED_TRACE(code);
        settings.setAppLanguageRaw(QString::fromLatin1(code));
        Q_EMIT settings.objectWillChange();
        settle();
        EXPECT_EQ(page->language(), language);
        EXPECT_EQ(page->accessibleName(), MuseumL10n::format(MuseumL10n::Key::title, language));
        ASSERT_TRUE(page->topBar());
        EXPECT_EQ(page->topBar()->titleLabel()->text(), MuseumL10n::format(MuseumL10n::Key::title, language));
    }
    // The same signal without a new language code, standing for any other setting that changed.
    Q_EMIT settings.objectWillChange();
    settle();
    EXPECT_EQ(page->language(), AppLanguage::en);
}

// With a reading open the canvas shows the keyword and its records instead of the full displayed
// graph. For beta that is the keyword node and r1 and r2, three nodes in all.
TEST_F(DiziRedizoViewTest, TheCanvasShowsTheOpenKeywordsNeighbourhood)
{
    makePage(sized(1200, 700));
    waitLoaded();
    EXPECT_FALSE(page->localFocusTopicID());
    EXPECT_EQ(nodeIDs(page->canvasGraph()), nodeIDs(page->model().displayed()));
    openReading(QStringLiteral("beta"));
    EXPECT_EQ(page->localFocusTopicID(), QStringLiteral("k:beta"));
    EXPECT_EQ(nodeIDs(page->canvasGraph()), (MuseumStringSet { "k:beta", "r:r1", "r:r2" }));
    // The page's canvasGraph is right at once, but the canvas widget gets its copy later, so its
    // node count is awaited.
    ASSERT_TRUE(waitUntil([&] { return page->canvas()->canvas().graph.nodes.size() == 3; }));
    // A route shows the whole graph again.
    page->model().setPathStart(QStringLiteral("k:alpha"));
    // connect() takes no arguments: it works from the path start and the current selection, so
    // both are set before it.
    page->model().select(QStringLiteral("k:gamma"));
    page->model().connect();
    settle();
    if (!page->model().route().isEmpty()) {
        EXPECT_FALSE(page->localFocusTopicID());
        EXPECT_EQ(nodeIDs(page->canvasGraph()), nodeIDs(page->model().displayed()));
    }
}

// Picking a record clears the library and the search on a page 900 wide but not at 1200, and
// picking a keyword leaves both alone. An edge that ends at a record counts as picking that
// record.
TEST_F(DiziRedizoViewTest, ChoosingARecordOnANarrowPageClosesTheLibraryAndClearsTheSearch)
{
    struct Case {
        int width;
        bool edge;
        QString node;
        bool clears;
    } cases[] {
        { 900, false, "r:r1", true },
        { 1200, false, "r:r1", false },
        { 900, false, "k:alpha", false },
        { 900, true, {}, true },
        { 1200, true, {}, false },
    };
    makePage();
    waitLoaded();
    for (const Case& test : cases) {
        page->resize(test.width, 700);
        page->setShowsVocabulary(true);
        // Set after the library is shown, so both are in place before the pick and the checks can
        // see which of them it clears.
        page->setSearch(QStringLiteral("alpha"));
        if (test.edge) {
            // An edge carries more than a node: besides selecting the record it remembers the
            // keyword at its other end as the selected term.
            page->canvasEdge({ QStringLiteral("k:beta"), QStringLiteral("r:r2") });
            EXPECT_EQ(page->selectedTerm(), QStringLiteral("beta"));
            EXPECT_EQ(page->model().selectedID(), QStringLiteral("r:r2"));
        } else {
            page->canvasSelect(test.node);
            EXPECT_FALSE(page->selectedTerm());
        }
        EXPECT_FALSE(page->fullText());
        EXPECT_EQ(page->search().isEmpty(), test.clears) << test.width << " " << test.node.toStdString();
        EXPECT_EQ(!page->showsVocabulary(), test.clears) << test.width << " " << test.node.toStdString();
        // The page is shared by all cases, so the reading opened by this pick is closed before the
        // next one.
        page->model().closeReading();
    }
}

TEST_F(DiziRedizoViewTest, OnlyKeywordNodesAreDeletedFromTheCanvas)
{
    makePage();
    waitLoaded();
    page->canvasDeleteKeyword(QStringLiteral("r:r1"));
    settle();
    // An empty update list shows that the record's ID was turned away before anything reached the
    // store.
    EXPECT_TRUE(scripted.updates.isEmpty());
    page->canvasDeleteKeyword(QStringLiteral("k:gamma"));
    ASSERT_TRUE(waitUntil([&] { return !scripted.updates.isEmpty() && !page->model().saving(); }));
    EXPECT_EQ(keywordIDs(page->model().snapshot().rules), (QStringList { "alpha", "beta" }));
}

// Calls the panel's callbacks directly, as its buttons would, and checks what lands in the stored
// rules. The second exclusion has to be added to the first and not replace it.
TEST_F(DiziRedizoViewTest, ReadingPanelCallbacksReachTheModel)
{
    makePage();
    waitLoaded();
    openReading(QStringLiteral("beta"));
    MuseumReadingPanel* panel = page->readingPanel();
    EXPECT_EQ(panel->objectName(), QStringLiteral("museum.reading"));
    EXPECT_EQ(panel->inputs().topic.keyword.id, QStringLiteral("beta"));
    EXPECT_TRUE(panel->inputs().showsGraphToggle);
    EXPECT_TRUE(panel->inputs().canEdit);

    // Excluding two records makes one set for the keyword.
    panel->callbacks().onExclude(QStringLiteral("r1"));
    ASSERT_TRUE(waitUntil([&] { return scripted.updates.size() == 1 && !page->model().saving(); }));
    // The panel is fetched again after the save instead of using the earlier pointer, so the
    // second call goes to the panel the page holds now.
    ASSERT_TRUE(waitUntil([&] { return page->readingPanel() != nullptr; }));
    page->readingPanel()->callbacks().onExclude(QStringLiteral("r2"));
    ASSERT_TRUE(waitUntil([&] { return scripted.updates.size() == 2 && !page->model().saving(); }));
    EXPECT_EQ(scripted.rules.excludedRecords.at(QStringLiteral("beta")), (MuseumStringSet { "r1", "r2" }));
}

// Collapsing the graph hides it beside a reading, but setting a path start needs the network, so
// that action brings it back. Clearing the path does not, and closing the reading resets the
// collapse together with the reading and the selection.
TEST_F(DiziRedizoViewTest, TheCollapsedGraphReturnsForNetworkActions)
{
    makePage();
    waitLoaded();
    openReading(QStringLiteral("beta"));
    page->readingPanel()->callbacks().onGraphCollapsedChanged(true);
    settle();
    EXPECT_EQ(page->graphWidth(), 0);
    EXPECT_TRUE(page->readingPanel()->inputs().isGraphCollapsed);
    page->readingPanel()->callbacks().onSetPathStart();
    EXPECT_FALSE(page->collapsesGraphInReading());
    EXPECT_EQ(page->model().pathStart(), QStringLiteral("k:beta"));
    // The model and the page's flag change within the callback; the panel's inputs follow later,
    // so they are checked after settling.
    settle();
    EXPECT_TRUE(page->readingPanel()->inputs().isPathStart);
    // Setting the path start ended the collapse, so it is switched on again to give the next
    // callback something to leave alone.
    page->setCollapsesGraphInReading(true);
    page->readingPanel()->callbacks().onClearPath();
    EXPECT_TRUE(page->collapsesGraphInReading()) << "clearing the path leaves the collapse";
    EXPECT_FALSE(page->model().pathStart());
    page->readingPanel()->callbacks().onClose();
    EXPECT_FALSE(page->collapsesGraphInReading());
    EXPECT_FALSE(page->model().readingTopicID());
    EXPECT_FALSE(page->model().selectedID());
}

} // namespace
} // namespace velmora::test
