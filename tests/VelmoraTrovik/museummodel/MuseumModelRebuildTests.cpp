/*
 * Checks what a rebuild keeps, repairs or replaces: positions, pins, selection, routes, visible
 * nodes and the records in scope. The layout revision tells how many rebuilds were published and
 * the command serial how many canvas moves were asked for, so tests note them before a step and
 * compare afterwards. The tests that narrow the scope wait for a rebuild before they read the
 * graph. For a route, the path start and the selection must both be set before connect().
 */
#include "MuseumModelTestSupport.h"

#include "VelmoraTrovik/museum/graph/MuseumGraphLayout.h"

namespace velmora::test {
namespace {

using Command = MuseumCanvasCommand;

// The expected node sets rest on the fixture's default records: r1 joins alpha and beta, r2 joins
// beta and gamma, and r3 names gamma alone.
class MuseumModelRebuildTest : public MuseumModelTest { };

TEST_F(MuseumModelRebuildTest, AnUnchangedGraphOfTheCurrentLayoutKeepsEveryPosition)
{
    DiziRedizoModel& m = loadedModel();
    // Positions are kept when both the layout version and the graph's signature match, so the test
    // makes sure of both first.
    ASSERT_EQ(m.workspace().layoutVersion, std::optional(4));
    EXPECT_EQ(m.workspace().layoutSignature, std::optional(MuseumGraphLayout::signature(m.graph())));

    // Moved by the user, not pinned.
    MuseumWorkspace moved = m.workspace();
    // A place no layout is likely to choose, so a new arrangement of the nodes could not go
    // unnoticed.
    moved.positions[QStringLiteral("k:alpha")] = MuseumPoint { 999, -999 };
    m.saveWorkspace(moved);
    const MuseumPositions before = m.workspace().positions;
    const int serial = m.command().serial;
    QCoro::waitFor(m.rebuild(false));

    EXPECT_EQ(m.workspace().positions, before);
    EXPECT_EQ(m.command().serial, serial) << "no fit for a kept layout";
}

TEST_F(MuseumModelRebuildTest, AnOlderLayoutKeepsOnlyThePinnedNodesAndAsksOneFit)
{
    scripted.savedWorkspace.layoutVersion = 3;
    scripted.savedWorkspace.positions[QStringLiteral("k:alpha")] = MuseumPoint { 500, 500 };
    scripted.savedWorkspace.positions[QStringLiteral("k:gamma")] = MuseumPoint { 7000, 7000 };
    // Both nodes have a saved position but only alpha is pinned. With the older version 3, the pin
    // alone decides which position survives.
    scripted.savedWorkspace.pinned = { QStringLiteral("k:alpha") };
    DiziRedizoModel& m = loadedModel();

    EXPECT_EQ(m.workspace().positions.at(QStringLiteral("k:alpha")), (MuseumPoint { 500, 500 }));
    EXPECT_NE(m.workspace().positions.at(QStringLiteral("k:gamma")), (MuseumPoint { 7000, 7000 }));
    EXPECT_EQ(m.workspace().layoutVersion, std::optional(4));
    EXPECT_EQ(m.workspace().layoutSignature, std::optional(MuseumGraphLayout::signature(m.graph())));
    // Serial 1 makes this the first command of the model: one fit for the new arrangement and
    // nothing before it.
    EXPECT_EQ(m.command(), (Command { Command::Fit {}, 1 }));
    // What was published was written.
    ASSERT_TRUE(waitUntil([&] { return !scripted.workspaceWrites.isEmpty(); }));
    EXPECT_EQ(scripted.workspaceWrites.last().layoutVersion, std::optional(4));

    // A fresh layout drops the pins and asks no fit.
    QCoro::waitFor(m.rebuild(true));
    EXPECT_TRUE(m.workspace().pinned.empty());
    EXPECT_EQ(m.command().serial, 1);
    // The load published the first layout and the fresh one is the second.
    EXPECT_EQ(m.layoutRevision(), 2);
}

TEST_F(MuseumModelRebuildTest, OfTwoRebuildsOnlyTheSecondIsPublished)
{
    DiziRedizoModel& m = loadedModel();
    const int layouts = m.layoutRevision();
    const int vocabularies = m.vocabularyRevision();
    // Both are started before either is awaited, so the second overtakes the first.
    auto first = m.rebuild(false);
    auto second = m.rebuild(false);
    EXPECT_TRUE(m.arranging());
    QCoro::waitFor(std::move(first));
    // The first task may end before or after the second one publishes. While the revision is
    // unchanged, the second is still working and the flag must be set; once it has published, the
    // flag may already be down.
    if (m.layoutRevision() == layouts) {
        EXPECT_TRUE(m.arranging()) << "the first one's end does not clear the second one's flag";
    }
    QCoro::waitFor(std::move(second));
    // One more and not two: the overtaken rebuild publishes neither a layout nor a vocabulary.
    EXPECT_EQ(m.layoutRevision(), layouts + 1);
    EXPECT_EQ(m.vocabularyRevision(), vocabularies + 1);
    EXPECT_FALSE(m.arranging());
}

TEST_F(MuseumModelRebuildTest, TheViewStateIsRepairedAgainstTheNewGraph)
{
    DiziRedizoModel& m = loadedModel();
    m.setPathStart(QStringLiteral("k:gamma"));
    m.select(QStringLiteral("k:alpha"));
    m.connect();
    // The route runs from gamma over r2, beta and r1 to alpha, so it depends on the keyword that
    // is about to be disabled.
    ASSERT_FALSE(m.route().isEmpty());
    m.select(QStringLiteral("r:r3"));
    // Expanding gamma brings r3 into the visible set. Without it, the check at the end would have
    // no lost node to find.
    m.expand(QStringLiteral("k:gamma"));
    ASSERT_TRUE(m.visibleIDs()->contains(QStringLiteral("r:r3")));

    // Without gamma, r3 has no keyword: its node, the path start and the
    // route through r2 and gamma go.
    QCoro::waitFor(m.change(MuseumRulesEdits::disable(QStringLiteral("gamma"))));
    const MuseumStringSet ids = nodeIDs(m.graph());
    ASSERT_FALSE(ids.contains(QStringLiteral("r:r3")));
    EXPECT_FALSE(m.selectedID());
    EXPECT_FALSE(m.pathStart());
    EXPECT_TRUE(m.route().isEmpty());
    EXPECT_FALSE(m.routeMessage());
    // An id left over in the visible set would point to a node that the new graph does not have.
    for (const QString& id : *m.visibleIDs())
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();
}

TEST_F(MuseumModelRebuildTest, AValidRouteGetsItsAlternativesBackAfterARebuild)
{
    // Adds a direct way from alpha to gamma beside the one over r1, beta and r2, so there are at
    // least two routes.
    scripted.sources.push_back(record("r7", "alpha meets gamma directly."));
    DiziRedizoModel& m = loadedModel();
    m.setPathStart(QStringLiteral("k:alpha"));
    m.select(QStringLiteral("k:gamma"));
    m.connect();
    ASSERT_GE(m.routes().size(), 2);
    // Moves away from the first route. A rebuild that simply went back to index 0 would then show
    // a different one.
    m.nextPath();
    const QStringList shown = m.route();
    QCoro::waitFor(m.rebuild(false));
    EXPECT_EQ(m.route(), shown);
    EXPECT_EQ(m.routes()[m.routeIndex()], shown);
    EXPECT_TRUE(m.routeMessage());
}

TEST_F(MuseumModelRebuildTest, PeriodFoldersAndCrossProjectNarrowTheScope)
{
    // Now is 2026-03-02 10:00 UTC; thirty calendar days back is 2026-01-31 10:00.
    scripted.sources.push_back(record("edge", "alpha on the edge.", utc(2026, 1, 31, 10)));
    // One minute before the bound, so it counts for all time but not for thirty days.
    scripted.sources.push_back(record("old", "alpha long ago.", utc(2026, 1, 31, 9, 59)));
    scripted.sources.push_back(record("work", "alpha at work.", utc(2026, 3, 1), QStringLiteral("Work")));
    struct Row {
        const char* name;
        std::function<void(DiziRedizoModel&)> scope;
        QStringList records;
    };
    // The folder filter ignores case and character width, so ｗｏｒｋ selects Work. For the
    // cross-project row, alpha occurs in Work and in the default folder and keeps all its records,
    // r1 included. Beta and gamma occur in one folder, so r2 and r3 drop out.
    const QList<Row> rows {
        { "all time", [](DiziRedizoModel&) {}, { "edge", "old", "r1", "r2", "r3", "work" } },
        { "thirty days", [](DiziRedizoModel& m) { m.setPeriod(30); }, { "edge", "r1", "r2", "r3", "work" } },
        { "a folder spelled otherwise",
            [](DiziRedizoModel& m) { m.setSelectedFolders(MuseumStringSet { QStringLiteral("ｗｏｒｋ") }); },
            { "work" } },
        // Only alpha joins both folders.
        { "only cross-project", [](DiziRedizoModel& m) { m.setOnlyCrossProject(true); },
            { "edge", "old", "r1", "work" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DiziRedizoModel& m = loadedModel();
        row.scope(m);
        QCoro::waitFor(m.rebuild(false));
        QStringList records;
        for (const MuseumGraphNode& node : m.graph().nodes) {
            if (node.kind == MuseumGraphNode::Kind::record)
                records.push_back(node.referenceID);
        }
        // Sorted because the order of the nodes is not under test; the expected lists are
        // alphabetical.
        records.sort();
        EXPECT_EQ(records, row.records);
    }
}

TEST_F(MuseumModelRebuildTest, SetLanguageRebuildsOnlyForANewLanguageOverLoadedContent)
{
    DiziRedizoModel& fresh = makeModel(true);
    // Nothing is loaded, so the language is stored but there is no content to arrange.
    QCoro::waitFor(fresh.setLanguage(AppLanguage::en));
    EXPECT_EQ(fresh.language(), AppLanguage::en);
    EXPECT_EQ(fresh.layoutRevision(), 0);

    DiziRedizoModel& m = loadedModel();
    const int layouts = m.layoutRevision();
    // The model already uses this language, so calling it again must not cost a rebuild.
    QCoro::waitFor(m.setLanguage(AppLanguage::zhCN));
    EXPECT_EQ(m.layoutRevision(), layouts);
    QCoro::waitFor(m.setLanguage(AppLanguage::zhTW));
    EXPECT_EQ(m.layoutRevision(), layouts + 1);
}

TEST_F(MuseumModelRebuildTest, RoutesConnectCycleAndClear)
{
    scripted.sources.push_back(record("r7", "alpha meets gamma directly."));
    // Delta and its single record r8 share nothing with the other keywords, which gives the test a
    // target without a route.
    scripted.rules.keywords.push_back(keyword("delta"));
    scripted.sources.push_back(record("r8", "delta keeps to itself."));
    DiziRedizoModel& m = loadedModel();
    int serial = m.command().serial;
    // Counts one expected command and compares both action and serial, so a missing or additional
    // command fails at the step that caused it.
    const auto nextCommand = [&](const Command::Action& action) {
        ++serial;
        EXPECT_EQ(m.command(), (Command { action, serial }));
    };

    // Nothing to connect without a start.
    m.select(QStringLiteral("k:gamma"));
    m.connect();
    EXPECT_TRUE(m.routes().isEmpty());
    EXPECT_EQ(m.command().serial, serial);

    m.setPathStart(QStringLiteral("k:alpha"));
    m.connect();
    ASSERT_GE(m.routes().size(), 2);
    // The direct route comes before the longer one over beta. It passes through one record, hence
    // the 1 in the message.
    EXPECT_EQ(m.route(), (QStringList { "k:alpha", "r:r7", "k:gamma" }));
    EXPECT_EQ(m.routeMessage(), std::optional(MuseumMessage { MuseumL10n::Key::pathFiles, { "1" } }));
    EXPECT_EQ(m.visibleIDs(), std::optional(MuseumStringSet { "k:alpha", "r:r7", "k:gamma" }));
    nextCommand(Command::Fit {});

    // The routes come round in a cycle.
    for (qsizetype step = 1; step <= m.routes().size(); ++step) {
        m.nextPath();
        // With two routes the index goes 1, 0: the last step returns to the first route.
        EXPECT_EQ(m.routeIndex(), step % m.routes().size());
        EXPECT_EQ(m.route(), m.routes()[m.routeIndex()]);
        nextCommand(Command::Fit {});
    }

    // No route: the message, and the canvas stays as it was.
    const MuseumOptionalStringSet visible = m.visibleIDs();
    m.select(QStringLiteral("k:delta"));
    m.connect();
    EXPECT_EQ(m.routeMessage(), std::optional(MuseumMessage { MuseumL10n::Key::noPath, {} }));
    EXPECT_TRUE(m.route().isEmpty());
    EXPECT_EQ(m.visibleIDs(), visible);
    EXPECT_EQ(m.command().serial, serial);
    EXPECT_TRUE(m.previousView());

    m.clearPathStart();
    EXPECT_FALSE(m.pathStart());
    EXPECT_FALSE(m.routeMessage());
}

TEST_F(MuseumModelRebuildTest, RevealExpandShowAllAndGoBackMoveTheCameraWithTheNextSerial)
{
    DiziRedizoModel& m = loadedModel();
    int serial = m.command().serial;

    m.reveal(QStringLiteral("k:alpha"));
    EXPECT_FALSE(m.visibleIDs()) << "the whole network stays visible";
    EXPECT_EQ(m.command(), (Command { Command::Focus { QStringLiteral("k:alpha") }, ++serial }));

    m.expand(QStringLiteral("k:alpha"));
    // Until now everything was visible. Expanding narrows the view to alpha, its record r1 and the
    // keyword beta that r1 also names.
    EXPECT_EQ(m.visibleIDs(), std::optional(MuseumStringSet { "k:alpha", "k:beta", "r:r1" }));
    EXPECT_EQ(m.command(), (Command { Command::Fit {}, ++serial }));
    m.expand(QStringLiteral("k:beta"));
    // A further expand adds to the set: beta brings r2 and gamma. r3 stays out because gamma
    // itself was not expanded.
    EXPECT_EQ(
        m.visibleIDs(), std::optional(MuseumStringSet { "k:alpha", "k:beta", "k:gamma", "r:r1", "r:r2" }));
    // This expand sent a command too. It is only counted here, to keep the expected serial in
    // step.
    ++serial;

    // Back to the view before the second expand, camera included.
    MuseumWorkspace camera = m.workspace();
    camera.scale = 1.25;
    camera.offset = MuseumPoint { 3, 4 };
    // The camera has to be saved before showAll(), which remembers it together with the visible
    // set for the way back.
    m.saveWorkspace(camera);
    m.showAll();
    EXPECT_FALSE(m.visibleIDs());
    ++serial;
    m.goBack();
    EXPECT_EQ(
        m.visibleIDs(), std::optional(MuseumStringSet { "k:alpha", "k:beta", "k:gamma", "r:r1", "r:r2" }));
    EXPECT_EQ(m.command(), (Command { Command::Camera { 1.25, MuseumPoint { 3, 4 } }, ++serial }));
    m.goBack();
    EXPECT_EQ(m.command().serial, serial) << "one step of history";

    // Going back over a scope change rebuilds first, then moves the camera.
    m.reveal(QStringLiteral("k:beta"));
    ++serial;
    // The reveal above remembered a view with period 0, so going back has to undo this period too.
    m.setPeriod(30);
    QCoro::waitFor(m.rebuild(false));
    m.goBack();
    EXPECT_EQ(m.period(), 0);
    // The period is back at once, but the camera command is held until the graph for it exists.
    // Sent earlier, it would move over the graph of the thirty days.
    EXPECT_EQ(m.command().serial, serial);
    ASSERT_TRUE(waitUntil([&] { return m.command().serial == serial + 1; }));
    EXPECT_TRUE(std::holds_alternative<Command::Camera>(m.command().action));
    EXPECT_FALSE(m.graph().nodes.isEmpty());
    EXPECT_FALSE(m.arranging());
}

} // namespace
} // namespace velmora::test
