/*
 * Checks the state that DiziRedizoModel publishes and when it is kept, dropped or written. The
 * tests load three chained records, act on the model through its setters, select() and stop(), and
 * compare the derived values. Closed gates hold a refresh, a save, an extraction or a cache
 * release in progress, so that hiding the page can be tested in the middle of it. The backfill
 * coordinator is the real one and runs on the test clock; one test also uses the real store, to
 * see what reaches the workspace file.
 */
#include "MuseumModelTestSupport.h"

#include <QMetaProperty>

namespace velmora::test {
namespace {

using Key = MuseumL10n::Key;
using Service = MuseumInsightBackfillService;

// Adds an extraction that can be held open: the extractor waits in extractGate, so a test can look
// at the coordinator and the model while a source is being worked on.
class MuseumModelStateTest : public MuseumModelTest {
protected:
    // A reading of alpha open, a path start, a narrowed canvas and a
    // remembered view: everything a scope change throws away or keeps.
    void explore(DiziRedizoModel& m)
    {
        // This is the step that narrows visibleIDs() and remembers a previous view; the two calls
        // after it add the reading and the path start.
        m.expand(QStringLiteral("k:beta"));
        m.select(QStringLiteral("k:alpha"));
        m.setPathStart(QStringLiteral("r:r1"));
    }

    Service::CustomExtractor heldExtractor()
    {
        // The captured this lives in the closure and not in the coroutine frame, so the extractor
        // object has to exist until its task has ended.
        return
            [this](MuseumSource, LongSessionPromptPurpose) -> QCoro::Task<Result<Service::CustomExtraction>> {
                co_await extractGate.pass();
                co_return Service::CustomExtraction { QStringLiteral("Overview"), {} };
            };
    }

    // Starts a run over a single source, so the total count is 1 and one completion ends the run.
    void startExtraction(const QString& id)
    {
        coordinator.start(
            { isolatedSource(id, QStringLiteral("Text to organise.")) }, settings, [] { return false; },
            heldExtractor());
    }

    // Returns false if the run does not end before waitUntil() gives up.
    bool extractionEnded()
    {
        return waitUntil([&] {
            // Waits measured on the test clock run out only when the clock is moved, so each poll
            // advances it by 100 ms.
            clock.advance(std::chrono::milliseconds(100));
            return !coordinator.isExtracting();
        });
    }

    // Destroyed before the coordinator, which belongs to the base fixture, and pass() still counts
    // down in it after resuming. A test that starts an extraction must therefore let it end before
    // returning.
    Gate extractGate;
};

TEST_F(MuseumModelStateTest, ScopeSettersThrowAwayWhatTheOldScopeDerivedOnlyWhenTheValueChanges)
{
    struct Row {
        const char* name;
        std::function<void(DiziRedizoModel&)> set;
        // Drives the expectations in both directions: true means that the scope's results are
        // gone, false that they are untouched.
        bool invalidates;
        // The reading waiting to be reopened by the rebuild for the new filter.
        std::optional<QString> reopens;
    };
    // The rows that keep a value set the default again: no folder choice, period 0, filter all. An
    // absent folder choice and an empty set are different values, so going from one to the other
    // counts as a change.
    const QList<Row> rows {
        { "folders nil to the empty set", [](DiziRedizoModel& m) { m.setSelectedFolders(MuseumStringSet()); },
            true, std::nullopt },
        { "folders kept nil", [](DiziRedizoModel& m) { m.setSelectedFolders(std::nullopt); }, false,
            std::nullopt },
        { "period 30", [](DiziRedizoModel& m) { m.setPeriod(30); }, true, std::nullopt },
        { "period kept 0", [](DiziRedizoModel& m) { m.setPeriod(0); }, false, std::nullopt },
        { "only cross-project", [](DiziRedizoModel& m) { m.setOnlyCrossProject(true); }, true, std::nullopt },
        { "instructions shown", [](DiziRedizoModel& m) { m.setShowsInstructions(true); }, true,
            std::nullopt },
        { "documents only", [](DiziRedizoModel& m) { m.setSourceFilter(MuseumSourceFilter::documents); },
            true, QStringLiteral("alpha") },
        { "filter kept all", [](DiziRedizoModel& m) { m.setSourceFilter(MuseumSourceFilter::all); }, false,
            std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DiziRedizoModel& m = loadedModel();
        explore(m);
        // Taken before the setter runs. The request gets a new id exactly when the scope changes:
        // going from period 0 to 30 replaces it, setting 0 again does not.
        const QUuid request = m.request();
        const MuseumGraph graph = m.graph();
        const MuseumWorkspace workspace = m.workspace();
        // Without a previous view and an open reading to begin with, the checks after the setter
        // would prove nothing.
        ASSERT_TRUE(m.previousView());
        ASSERT_EQ(m.readingTopicID(), std::optional(QStringLiteral("alpha")));

        row.set(m);

        EXPECT_EQ(m.request() != request, row.invalidates);
        EXPECT_EQ(m.graph().nodes.isEmpty(), row.invalidates);
        EXPECT_EQ(m.scopedSnapshot().sources.isEmpty(), row.invalidates);
        EXPECT_EQ(!m.selectedID(), row.invalidates);
        EXPECT_EQ(!m.visibleIDs(), row.invalidates);
        EXPECT_EQ(!m.pathStart(), row.invalidates);
        EXPECT_EQ(!m.readingTopicID(), row.invalidates);
        // Changing the source filter closes the reading of alpha but remembers it for the rebuild.
        // The other scope changes forget it.
        EXPECT_EQ(m.readingTopicAfterFilter(), row.reopens);
        // The snapshot, the canvas and the view history outlive the scope.
        EXPECT_FALSE(m.snapshot().sources.isEmpty());
        EXPECT_EQ(m.workspace(), workspace);
        EXPECT_TRUE(m.previousView());
        // An invalidated graph was already found empty above, so just the unchanged rows compare
        // it with the earlier one.
        if (!row.invalidates) {
            EXPECT_EQ(m.graph(), graph);
        }
    }
}

TEST_F(MuseumModelStateTest, SelectionOpensChangesAndClosesTheReading)
{
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("k:alpha"));
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("alpha")));
    // select() opens the reading and marks it as loading but brings no cards. Preparing them is a
    // separate job, prepareReading(), which this test does not run.
    EXPECT_TRUE(m.readingLoading());
    EXPECT_TRUE(m.readingCards().isEmpty());
    EXPECT_EQ(m.canvasSelection(), std::optional(QStringLiteral("k:alpha")));

    // The keyword whose reading is open: nothing new.
    const QUuid request = m.readingRequest();
    // An equal request id shows that the open reading was left alone and not closed and opened
    // again.
    m.select(QStringLiteral("k:alpha"));
    EXPECT_EQ(m.readingRequest(), request);

    // A record the reading lists is focused, with scrolling and one camera command.
    const int serial = m.command().serial;
    // r1 mentions alpha, so the reading stays open and moves its focus to the record instead of
    // closing.
    m.select(QStringLiteral("r:r1"));
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("alpha")));
    EXPECT_EQ(m.readingRecordID(), std::optional(QStringLiteral("r1")));
    EXPECT_EQ(m.readingScrollRevision(), 1);
    EXPECT_EQ(m.command(),
        (MuseumCanvasCommand { MuseumCanvasCommand::EnsureVisible { QStringLiteral("r:r1") }, serial + 1 }));
    // The open keyword stays what the canvas highlights.
    EXPECT_EQ(m.canvasSelection(), std::optional(QStringLiteral("k:alpha")));

    // Focusing it again: without scrolling nothing, with scrolling only the scroll.
    m.focusReadingRecord(QStringLiteral("r1"), false);
    EXPECT_EQ(m.readingScrollRevision(), 1);
    m.focusReadingRecord(QStringLiteral("r1"), true);
    EXPECT_EQ(m.readingScrollRevision(), 2);
    // The second focus scrolled the list, taking the revision from 1 to 2, but sent no new camera
    // command.
    EXPECT_EQ(m.command().serial, serial + 1);
    // A record outside the reading is ignored.
    m.focusReadingRecord(QStringLiteral("r3"), true);
    EXPECT_EQ(m.readingRecordID(), std::optional(QStringLiteral("r1")));

    // Another keyword: a new reading.
    m.select(QStringLiteral("k:beta"));
    EXPECT_NE(m.readingRequest(), request);
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("beta")));
    // The focus on r1 belonged to the alpha reading and is not carried over, although beta lists
    // r1 too.
    EXPECT_FALSE(m.readingRecordID());

    // A record beta does not list closes it.
    m.select(QStringLiteral("r:r3"));
    // beta is found in r1 and r2, so r3 cannot be focused inside its reading and is selected by
    // itself.
    EXPECT_FALSE(m.readingTopicID());
    EXPECT_FALSE(m.readingLoading());
    EXPECT_EQ(m.selectedNode()->id, QStringLiteral("r:r3"));
}

TEST_F(MuseumModelStateTest, SelectingOnTheRouteKeepsItAndSelectingNilKeepsTheRouteButClosesTheReading)
{
    DiziRedizoModel& m = loadedModel();
    m.setPathStart(QStringLiteral("k:alpha"));
    m.select(QStringLiteral("k:gamma"));
    // Joins the path start alpha with the selected gamma. The records link them as alpha, r1,
    // beta, r2, gamma.
    m.connect();
    ASSERT_FALSE(m.route().isEmpty());
    const QStringList route = m.route();

    // r2 lies between beta and gamma on the route, so selecting it leaves the route and its
    // message in place.
    m.select(QStringLiteral("r:r2"));
    EXPECT_EQ(m.route(), route);
    EXPECT_TRUE(m.routeMessage());
    EXPECT_EQ(m.canvasSelection(), std::optional(QStringLiteral("r:r2")));

    // Opens a reading first, so that selecting nothing has something to close. alpha is on the
    // route, so this step does not clear it.
    m.select(QStringLiteral("k:alpha"));
    m.select(std::nullopt);
    EXPECT_FALSE(m.readingTopicID());
    EXPECT_EQ(m.route(), route);

    // r3 mentions gamma but lies beyond the end of the route, so the route, its alternatives and
    // the message go together.
    m.select(QStringLiteral("r:r3"));
    EXPECT_TRUE(m.route().isEmpty());
    EXPECT_TRUE(m.routes().isEmpty());
    EXPECT_FALSE(m.routeMessage());
}

TEST_F(MuseumModelStateTest, DerivedValues)
{
    MuseumSource older = record("u2", "raw words", utc(2026, 2, 1));
    older.isUnorganizedRawTranscript = true;
    MuseumSource sameDayB = record("u1b", "raw words", utc(2026, 2, 5));
    sameDayB.isUnorganizedRawTranscript = true;
    // The copy keeps the date, so just the id can decide the order of these two.
    MuseumSource sameDayA = sameDayB;
    sameDayA.id = QStringLiteral("u1a");
    // Added in the reverse of the expected order, so a list that merely kept the order of
    // insertion would fail.
    scripted.sources += { older, sameDayB, sameDayA };
    DiziRedizoModel& m = loadedModel();

    QStringList order;
    for (const MuseumSource& source : m.unorganizedInScope())
        order.push_back(source.id);
    // Newest first, and by id within the same date: u1a and u1b of 5 February come before u2 of 1
    // February.
    EXPECT_EQ(order, (QStringList { "u1a", "u1b", "u2" }));

    // Nothing is narrowed yet, so the displayed graph is the whole one. After expand() it holds
    // just the nodes in visibleIDs().
    EXPECT_EQ(m.displayed(), m.graph());
    m.expand(QStringLiteral("k:alpha"));
    EXPECT_EQ(nodeIDs(m.displayed()), *m.visibleIDs());

    // A reading of a keyword with no topic in the scope has no topic.
    m.select(QStringLiteral("k:unknown"));
    // The topic id is taken from the selection alone, whether or not the graph has such a node.
    // The lookups below are what come back empty.
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("unknown")));
    EXPECT_FALSE(m.readingTopic());
    EXPECT_FALSE(m.selectedNode());

    const MuseumExploration exploration = m.exploration();
    EXPECT_EQ(exploration.selectedID, std::optional(QStringLiteral("k:unknown")));
    EXPECT_EQ(exploration.readingTopicID, std::optional(QStringLiteral("unknown")));
    // The filter and the flag are written out even at their defaults.
    EXPECT_EQ(exploration.sourceFilter, std::optional(MuseumSourceFilter::all));
    EXPECT_EQ(exploration.onlyCrossProject, std::optional(false));
}

TEST_F(MuseumModelStateTest, IdleContentIsReleasedOnlyWhileHiddenAndIdleAndTheNextRefreshWaitsForTheRelease)
{
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("k:alpha"));
    m.releaseIdleContent();
    EXPECT_TRUE(m.loadedSnapshot()) << "nothing is released while the page is visible";

    // Hidden during an extraction: kept until the extraction ends.
    extractGate.close();
    startExtraction(QStringLiteral("x1"));
    ASSERT_TRUE(m.isExtractingInsights());
    // Closed before the page is hidden, because the release starts by itself as soon as the
    // extraction ends.
    scripted.releaseGate.close();
    m.stop();
    EXPECT_FALSE(m.pageVisible());
    // stop() hides the page at once, but the running extraction defers the release of the snapshot
    // and graph.
    EXPECT_TRUE(m.loadedSnapshot());
    EXPECT_FALSE(m.graph().nodes.isEmpty());

    extractGate.open();
    ASSERT_TRUE(extractionEnded());
    EXPECT_FALSE(m.isExtractingInsights());
    EXPECT_FALSE(m.loadedSnapshot());
    EXPECT_TRUE(m.snapshot().sources.isEmpty());
    EXPECT_TRUE(m.graph().nodes.isEmpty());
    EXPECT_TRUE(m.readingCards().isEmpty());
    // The rebuild after the next showing uses this to open the reading again, as the cards
    // themselves are gone.
    EXPECT_EQ(m.readingTopicAfterFilter(), std::optional(QStringLiteral("alpha")));
    // The small view state stays.
    EXPECT_EQ(m.selectedID(), std::optional(QStringLiteral("k:alpha")));
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("alpha")));
    ASSERT_TRUE(waitUntil([&] { return scripted.releaseCalls == 1; }));
    // The model has already dropped its own content; what is still pending is the store's release,
    // stuck at its gate.
    EXPECT_TRUE(m.isReleasingCache());

    // Shown again: the refresh waits for the store's release first.
    m.setPageVisible(true);
    m.bindBackfillCoordinator();
    const int refreshes = scripted.refreshCalls;
    auto refresh = m.refresh();
    // Gives a refresh that did not wait for the release the time to reach the store and raise the
    // count.
    expectNothingWithin(50);
    EXPECT_EQ(scripted.refreshCalls, refreshes);
    // Waiting for the release does not count as loading.
    EXPECT_FALSE(m.loading());
    scripted.releaseGate.open();
    QCoro::waitFor(std::move(refresh));
    EXPECT_EQ(scripted.refreshCalls, refreshes + 1);
    EXPECT_TRUE(m.loadedSnapshot());
    EXPECT_FALSE(m.graph().nodes.isEmpty());
    EXPECT_FALSE(m.isReleasingCache());
}

TEST_F(MuseumModelStateTest, AKeywordSaveHoldsTheContentOfAHiddenPageUntilItEnds)
{
    DiziRedizoModel& m = loadedModel();
    scripted.updateGate.close();
    auto edit = m.change(MuseumRulesEdits::setIncludesVerbs(true));
    ASSERT_TRUE(m.saving());
    // Unlike a refresh, the save is not cancelled by stop(). It runs to its end and the content is
    // released after that.
    m.stop();
    EXPECT_TRUE(m.loadedSnapshot());
    EXPECT_FALSE(m.graph().nodes.isEmpty());

    scripted.updateGate.open();
    QCoro::waitFor(std::move(edit));
    EXPECT_FALSE(m.saving());
    // The finished save still records its undo step, which outlives the release of the snapshot
    // and graph.
    EXPECT_EQ(m.undoRules().size(), 1);
    EXPECT_FALSE(m.loadedSnapshot());
    EXPECT_TRUE(m.snapshot().sources.isEmpty());
    EXPECT_TRUE(m.graph().nodes.isEmpty());
}

TEST_F(MuseumModelStateTest, StopCancelsTheRunningJobsAndClearsTheBusyFlags)
{
    DiziRedizoModel& m = loadedModel();
    m.select(QStringLiteral("k:alpha"));
    scripted.refreshGate.close();
    // Three jobs are started and none is waited for, so stop() finds a refresh, a rebuild and a
    // reading in progress.
    auto refresh = m.refresh();
    auto rebuild = m.rebuild(false);
    auto reading = m.prepareReading();
    ASSERT_TRUE(m.refreshing());
    ASSERT_TRUE(m.arranging());
    ASSERT_TRUE(m.isRefreshRunning());

    m.stop();
    EXPECT_FALSE(m.refreshing());
    EXPECT_FALSE(m.arranging());
    EXPECT_FALSE(m.readingLoading());
    EXPECT_FALSE(m.isRefreshRunning());

    scripted.refreshGate.open();
    // Each task has to end before the checks below, or a late result could arrive after them
    // unnoticed.
    QCoro::waitFor(std::move(refresh));
    QCoro::waitFor(std::move(rebuild));
    QCoro::waitFor(std::move(reading));
    // Nothing late comes back into the released page.
    EXPECT_TRUE(m.graph().nodes.isEmpty());
    EXPECT_TRUE(m.snapshot().sources.isEmpty());
    EXPECT_TRUE(m.readingCards().isEmpty());
    EXPECT_FALSE(m.refreshing());
    EXPECT_FALSE(m.arranging());
    // Work that stop() cancelled ends without an error message.
    EXPECT_FALSE(m.error());
}

TEST_F(MuseumModelStateTest, StopWritesTheWorkspaceOnlyOnceTheSavedOneWasRead)
{
    // The real store over the user's saved layout.
    const QByteArray saved = R"({"hasCamera":true,"offset":{"x":12,"y":-4},"pinned":["k:alpha"],)"
                             R"("positions":{"k:alpha":{"x":100,"y":200}},"scale":1.5})";
    writeFile(store.workspacePath(), saved);
    const auto makeRealModel = [&] {
        DiziRedizoModel::Dependencies dependencies { MuseumModelStore::over(store), coordinator, clock,
            AppLanguage::zhCN, nullptr, {}, {} };
        return std::make_unique<DiziRedizoModel>(std::move(dependencies));
    };

    auto early = makeRealModel();
    // This model has not read the workspace and still holds the default layout.
    early->stop();
    expectNothingWithin(50);
    QCoro::waitFor(store.sourceReloadCount());
    EXPECT_EQ(readFile(store.workspacePath()), saved) << "the default layout must not replace the user's";
    early.reset();

    // After the workspace was read, stop() writes it back even unchanged.
    auto loaded = makeRealModel();
    QCoro::waitFor(loaded->refresh());
    EXPECT_EQ(loaded->workspace().scale, 1.5);
    const MuseumWorkspace workspace = loaded->workspace();
    loaded->stop();
    // The bytes are bound to differ once the model has written, since its version also carries the
    // exploration. The wait therefore ends when the write lands.
    ASSERT_TRUE(waitUntil([&] { return readFile(store.workspacePath()) != saved; }));
    const MuseumWorkspace written = QCoro::waitFor(store.loadWorkspace());
    EXPECT_EQ(written.positions.at(QStringLiteral("k:alpha")), (MuseumPoint { 100, 200 }));
    EXPECT_EQ(written.pinned, MuseumStringSet { QStringLiteral("k:alpha") });
    EXPECT_EQ(written.offset, (MuseumPoint { 12, -4 }));
    EXPECT_EQ(written.scale, 1.5);
    EXPECT_TRUE(written.exploration);
}

TEST_F(MuseumModelStateTest, SaveWorkspaceMergesPositionsKeepsTheLayoutStampAndReportsAFailedWrite)
{
    DiziRedizoModel& m = loadedModel();
    const MuseumWorkspace before = m.workspace();
    // With two stored positions or more, the merge can be seen: alpha is moved below, and beta has
    // to survive.
    ASSERT_GE(before.positions.size(), 2u);
    MuseumWorkspace next;
    next.positions[QStringLiteral("k:alpha")] = MuseumPoint { 1, 2 };
    next.pinned = { QStringLiteral("k:alpha") };
    next.scale = 2;
    next.hasCamera = true;
    // The caller's layout version is ignored. The layout stamp, version and signature alike, stays
    // as the model had it.
    next.layoutVersion = 1;
    scripted.failWorkspaceWrites = true;
    // Counted from here, because loading the model may already have written the workspace.
    const qsizetype writes = scripted.workspaceWrites.size();
    m.saveWorkspace(next);

    EXPECT_EQ(m.workspace().positions.at(QStringLiteral("k:alpha")), (MuseumPoint { 1, 2 }));
    EXPECT_EQ(
        m.workspace().positions.at(QStringLiteral("k:beta")), before.positions.at(QStringLiteral("k:beta")));
    EXPECT_EQ(m.workspace().layoutVersion, before.layoutVersion);
    EXPECT_EQ(m.workspace().layoutSignature, before.layoutSignature);
    EXPECT_EQ(m.workspace().scale, 2);
    // The write runs in the background, so its failure shows up later, while the model keeps the
    // new layout in memory.
    ASSERT_TRUE(waitUntil([&] { return m.error().has_value(); }));
    EXPECT_EQ(m.error(), std::optional(MuseumMessage { Key::layoutSaveError, {} }));
    EXPECT_EQ(scripted.workspaceWrites.size(), writes + 1);
    // What goes to the store is the merged workspace with beta's position, not the partial one
    // that was passed in.
    EXPECT_EQ(scripted.workspaceWrites.last(), m.workspace());
}

TEST_F(MuseumModelStateTest, BackfillMirrorsFollowTheCoordinatorAndACompletionRefreshesOnlyAVisiblePage)
{
    DiziRedizoModel& m = loadedModel();
    EXPECT_TRUE(m.isBoundToBackfill());
    EXPECT_EQ(m.lastHandledCompletionRevision(), coordinator.completionRevision());
    // Binding a second time must not add a second handler: the completion below is expected to
    // cause exactly one refresh.
    m.bindBackfillCoordinator();

    extractGate.close();
    startExtraction(QStringLiteral("x1"));
    EXPECT_TRUE(m.isExtractingInsights());
    EXPECT_EQ(m.extractTotalCount(), 1);
    // The source is listed as extracting some time after the run has started, so the mirrors are
    // compared after this wait.
    ASSERT_TRUE(waitUntil([&] { return !coordinator.extractingSourceIDs().empty(); }));
    EXPECT_EQ(m.extractingSourceIDs(), MuseumStringSet { QStringLiteral("x1") });
    EXPECT_FALSE(m.extractStageBySourceID().empty());
    EXPECT_EQ(m.extractStageBySourceID(), MuseumMessageMap(coordinator.stageBySourceID()));
    EXPECT_EQ(m.extractActiveStageMessage(), coordinator.activeStageMessage());

    // Visible: the completed record refreshes the page.
    const int refreshes = scripted.refreshCalls;
    extractGate.open();
    ASSERT_TRUE(extractionEnded());
    EXPECT_EQ(m.extractCompletedCount(), 1);
    EXPECT_EQ(m.lastHandledCompletionRevision(), coordinator.completionRevision());
    // Also waits for the refresh to finish, so that the stop() below does not cut it short.
    ASSERT_TRUE(waitUntil([&] { return scripted.refreshCalls == refreshes + 1 && !m.refreshing(); }));

    // Hidden: recorded, and no refresh then or later.
    m.stop();
    extractGate = Gate();
    startExtraction(QStringLiteral("x2"));
    ASSERT_TRUE(extractionEnded());
    // The completion counts as handled although the page is hidden, so showing the page does not
    // make up for it.
    EXPECT_EQ(m.lastHandledCompletionRevision(), coordinator.completionRevision());
    expectNothingWithin(50);
    EXPECT_EQ(scripted.refreshCalls, refreshes + 1);

    // The next showing refreshes as every showing does.
    m.setPageVisible(true);
    m.bindBackfillCoordinator();
    QCoro::waitFor(m.refresh());
    // One refresh came from the visible completion, none from the hidden one and one from the call
    // above, which makes two.
    EXPECT_EQ(scripted.refreshCalls, refreshes + 2);
    EXPECT_TRUE(m.loadedSnapshot());
}

TEST_F(MuseumModelStateTest, PublishedStateIsReadableAsPropertiesAnnouncedAfterTheValueIsStored)
{
    DiziRedizoModel& m = makeModel(true);
    const QMetaObject& meta = DiziRedizoModel::staticMetaObject;
    // Starting at propertyOffset() leaves out the properties inherited from QObject, such as
    // objectName.
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
        const QMetaProperty property = meta.property(index);
        EXPECT_TRUE(property.isReadable()) << property.name();
        EXPECT_TRUE(property.hasNotifySignal()) << property.name();
    }
    // The outer optional tells whether the signal came at all, the inner one which selection was
    // readable at that moment.
    std::optional<MuseumOptionalString> seen;
    // Reads the value from inside the signal, so a signal sent before the value was stored would
    // see the old, empty selection.
    QObject::connect(&m, &DiziRedizoModel::selectedIDChanged, [&] { seen = m.selectedID(); });
    m.select(QStringLiteral("r:r1"));
    EXPECT_EQ(seen, std::optional(MuseumOptionalString(QStringLiteral("r:r1"))));
    EXPECT_EQ(m.property("period").toInt(), 0);
    // period can be written by name as well, and setProperty() returns true just for a declared
    // property that took the value.
    EXPECT_TRUE(m.setProperty("period", 7));
    EXPECT_EQ(m.period(), 7);
}

} // namespace
} // namespace velmora::test
