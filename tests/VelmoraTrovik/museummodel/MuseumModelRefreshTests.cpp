/*
 * Drives DiziRedizoModel::refresh() over a scripted store whose gates can hold a load or a save
 * half way. A typical test closes a gate, starts a refresh, checks the busy flags while the call
 * is stuck, then opens the gate and waits for the task. The store's call counters show whether the
 * cache, the loader or the workspace was asked for, and layoutRevision() shows whether the graph
 * was laid out again.
 */
#include "MuseumModelTestSupport.h"

#include <QSignalSpy>

namespace velmora::test {
namespace {

using Key = MuseumL10n::Key;

class MuseumModelRefreshTest : public MuseumModelTest { };

TEST_F(MuseumModelRefreshTest, ASecondRefreshOrARefreshDuringASaveReturnsAtOnce)
{
    DiziRedizoModel& m = makeModel(true);
    scripted.refreshGate.close();
    // A QCoro task starts running when it is called, so this refresh is under way before anything
    // waits for it.
    auto first = m.refresh();
    ASSERT_TRUE(m.isRefreshRunning());
    EXPECT_TRUE(m.loading());
    // The gate is still closed, so a second refresh that joined the first one would hang here
    // instead of returning.
    QCoro::waitFor(m.refresh());
    EXPECT_EQ(scripted.refreshCalls, 1);
    scripted.refreshGate.open();
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(m.isRefreshRunning());
    EXPECT_FALSE(m.loading());
    EXPECT_FALSE(m.refreshing());

    scripted.updateGate.close();
    // The save is stuck at updateGate, so the refresh below has to return without waiting for it
    // and without reaching the loader.
    auto edit = m.change(MuseumRulesEdits::setIncludesVerbs(true));
    ASSERT_TRUE(m.saving());
    QCoro::waitFor(m.refresh());
    EXPECT_EQ(scripted.refreshCalls, 1);
    EXPECT_FALSE(m.refreshing());
    scripted.updateGate.open();
    QCoro::waitFor(std::move(edit));
}

TEST_F(MuseumModelRefreshTest, StopDropsALateResultAndANewRefreshCanStartAtOnce)
{
    DiziRedizoModel& m = makeModel(true);
    scripted.refreshGate.close();
    auto late = m.refresh();
    // Wait until the loader is suspended in the gate, so that stop() meets a load that is really
    // in progress.
    ASSERT_TRUE(waitUntil([&] { return scripted.refreshGate.waiting == 1; }));
    m.stop();
    EXPECT_FALSE(m.isRefreshRunning());

    m.setPageVisible(true);
    // The copy can still release the suspended loader, while the fresh, open gate lets the new
    // refresh through. This makes the old call finish after the new one.
    Gate held = scripted.refreshGate;
    scripted.refreshGate = Gate();
    QCoro::waitFor(m.refresh());
    EXPECT_TRUE(m.loadedSnapshot());
    const int layouts = m.layoutRevision();

    // The refresh of the earlier page life ends with its loader cancelled and
    // changes nothing.
    held.open();
    QCoro::waitFor(std::move(late));
    EXPECT_FALSE(m.error());
    EXPECT_EQ(m.layoutRevision(), layouts);
    EXPECT_FALSE(m.refreshing());
}

TEST_F(MuseumModelRefreshTest, TheCachedSnapshotIsShownFirstThenTheFreshOne)
{
    scripted.cached = scripted.current();
    // Added after the cached snapshot was built, so r4 tells the two apart: the cache holds r1 to
    // r3, the rescan r1 to r4.
    scripted.sources.push_back(record("r4", "alpha once more."));
    DiziRedizoModel& m = makeModel(false);
    scripted.refreshGate.close();
    auto refresh = m.refresh();

    ASSERT_TRUE(waitUntil([&] { return !m.graph().nodes.isEmpty() && !m.loading(); }));
    EXPECT_TRUE(m.refreshing());
    EXPECT_FALSE(nodeIDs(m.graph()).contains(QStringLiteral("r:r4")));
    EXPECT_EQ(scripted.cachedCalls, 1);

    scripted.refreshGate.open();
    QCoro::waitFor(std::move(refresh));
    EXPECT_TRUE(nodeIDs(m.graph()).contains(QStringLiteral("r:r4")));
    EXPECT_FALSE(m.refreshing());
    EXPECT_FALSE(m.loading());

    // A second refresh of a loaded page skips the cache.
    QCoro::waitFor(m.refresh());
    EXPECT_EQ(scripted.cachedCalls, 1);
}

TEST_F(MuseumModelRefreshTest, ACustomLoaderSkipsTheCacheAndKeepsLoadingUntilItAnswers)
{
    // A cached snapshot exists, so the count of 0 below means that it was not asked for.
    scripted.cached = scripted.current();
    DiziRedizoModel& m = makeModel(true);
    scripted.refreshGate.close();
    auto refresh = m.refresh();
    ASSERT_TRUE(waitUntil([&] { return scripted.refreshGate.waiting == 1; }));
    EXPECT_TRUE(m.loading());
    EXPECT_EQ(scripted.cachedCalls, 0);
    scripted.refreshGate.open();
    QCoro::waitFor(std::move(refresh));
    EXPECT_FALSE(m.loading());
    EXPECT_FALSE(m.graph().nodes.isEmpty());
}

TEST_F(MuseumModelRefreshTest, LoaderFailuresReportReadErrorAndKeepWhatIsShown)
{
    struct Row {
        const char* name;
        Error failure;
        // nullopt stands for a silent failure: a cancelled load shows no message.
        std::optional<MuseumMessage> message;
    };
    const QList<Row> rows {
        { "cancelled", Error::cancelled(), std::nullopt },
        { "unreadable", storeFailure(), MuseumMessage { Key::readError, {} } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The cached graph is shown when the rescan fails.
        scripted.cached = scripted.current();
        scripted.refreshError = row.failure;
        // Each row needs a new model, because a page that is already loaded skips the cache.
        DiziRedizoModel& m = makeModel(false);
        QCoro::waitFor(m.refresh());
        EXPECT_EQ(m.error(), row.message);
        EXPECT_FALSE(m.graph().nodes.isEmpty());
        EXPECT_FALSE(m.loading());
        EXPECT_FALSE(m.refreshing());

        // A later snapshot clears the message.
        scripted.refreshError.reset();
        QCoro::waitFor(m.refresh());
        EXPECT_FALSE(m.error());
    }
}

TEST_F(MuseumModelRefreshTest, AnEqualSnapshotRebuildsNothingUnlessTheGraphIsEmpty)
{
    DiziRedizoModel& m = loadedModel();
    const int layouts = m.layoutRevision();
    QSignalSpy snapshots(&m, &DiziRedizoModel::snapshotChanged);
    QCoro::waitFor(m.refresh());
    EXPECT_EQ(m.layoutRevision(), layouts);
    EXPECT_EQ(snapshots.count(), 0);

    // Same sources and rules over an emptied graph: rebuilt.
    m.setPeriod(30);
    ASSERT_TRUE(m.graph().nodes.isEmpty());
    m.setPeriod(0);
    QCoro::waitFor(m.refresh());
    // Exactly one more layout: the two setPeriod() calls empty the graph but lay nothing out
    // themselves.
    EXPECT_EQ(m.layoutRevision(), layouts + 1);
    EXPECT_FALSE(m.graph().nodes.isEmpty());
}

TEST_F(MuseumModelRefreshTest, TheWorkspaceIsReadOnceAndItsExplorationRestored)
{
    MuseumExploration saved;
    // Spelled differently from the index's folder.
    saved.folders = MuseumStringSet { QStringLiteral(" IDEAS ") };
    saved.selectedID = QStringLiteral("k:alpha");
    saved.route = { QStringLiteral("k:alpha"), QStringLiteral("r:r1"), QStringLiteral("k:beta") };
    scripted.savedWorkspace.scale = 2;
    scripted.savedWorkspace.exploration = saved;
    DiziRedizoModel& m = makeModel(true);
    QCoro::waitFor(m.refresh());

    EXPECT_EQ(scripted.workspaceLoads, 1);
    EXPECT_EQ(m.workspace().scale, 2);
    // Folder names are matched without regard to case or outer spaces. The filter and the two
    // flags were not saved, so they take their defaults.
    EXPECT_EQ(m.selectedFolders(), std::optional(MuseumStringSet { QStringLiteral("Ideas") }));
    EXPECT_EQ(m.sourceFilter(), MuseumSourceFilter::all);
    EXPECT_FALSE(m.showsInstructions());
    EXPECT_FALSE(m.onlyCrossProject());
    // The keyword selection reopens its reading once the graph holds it.
    EXPECT_EQ(m.readingTopicID(), std::optional(QStringLiteral("alpha")));
    EXPECT_TRUE(m.readingLoading());
    // The restored route gets its alternatives from the rebuild.
    EXPECT_EQ(m.route(), saved.route);
    // r1 is the one record on the route from alpha to beta, hence the "1".
    EXPECT_EQ(m.routeMessage(), std::optional(MuseumMessage { Key::pathFiles, { "1" } }));
    EXPECT_FALSE(m.routes().isEmpty());
    EXPECT_EQ(m.routes()[m.routeIndex()], saved.route);

    // The user moves the camera; a second refresh does not read the file again.
    MuseumWorkspace moved = m.workspace();
    moved.scale = 0.5;
    m.saveWorkspace(moved);
    // A third value makes a repeated read visible: the first read gave 2, the user set 0.5, and
    // another read would give 3.
    scripted.savedWorkspace.scale = 3;
    QCoro::waitFor(m.refresh());
    EXPECT_EQ(scripted.workspaceLoads, 1);
    EXPECT_EQ(m.workspace().scale, 0.5);
}

} // namespace
} // namespace velmora::test
