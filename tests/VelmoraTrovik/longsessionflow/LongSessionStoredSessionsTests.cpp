// The stored-sessions road on its own: the session state it works on, the
// real store and history of a private home, and the rest of the coordinator
// replaced by roads that record what they are asked.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionNewLiveDirectory.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRevisionState.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStoredSessions.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"
#include "support/LongSessionPhaseDrive.h"

namespace velmora::test {
namespace {

using HistoryItem = LongSessionTranscriptStore::HistoryItem;

void waitFor(TaskHandle task)
{
    QCoro::waitFor([](TaskHandle handle) -> QCoro::Task<> { co_await handle.finished(); }(task));
}

// The rest of the coordinator: every ask the road awaits and everything it
// says is written down by name, in order, and the answers it reads are set
// by the test.
class RecordingStoredRoads final {
public:
    QStringList calls;
    bool transitionFree = true;
    bool liveCapture = false;
    bool pendingContinuationSave = false;
    // What the stop of the discard answers: false when its transition was
    // superseded meanwhile.
    bool stopStaysCurrent = true;

    LongSessionStoredSessionsContext context()
    {
        return LongSessionStoredSessionsContext {
            .hasLiveCaptureResources = [this] { return liveCapture; },
            .hasPendingContinuationSave = [this] { return pendingContinuationSave; },
            .beginFileTransition = [this](bool) -> QCoro::Task<std::optional<QUuid>> {
                calls << QStringLiteral("beginFileTransition");
                co_return transitionFree ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt;
            },
            .stopSessionWorkForDiscard = [this](QUuid) -> QCoro::Task<bool> {
                calls << QStringLiteral("stopSessionWorkForDiscard");
                co_return stopStaysCurrent;
            },
            .releaseLongLease = [this]() -> QCoro::Task<> {
                calls << QStringLiteral("releaseLongLease");
                co_return;
            },
            .cancelAndWaitForCloudInsight = [this](QString) -> QCoro::Task<> {
                calls << QStringLiteral("cancelAndWaitForCloudInsight");
                co_return;
            },
            .startLive = [this](std::optional<LongSessionPromptPurpose>, std::optional<LongSessionTranscriptStore>,
                             LongSessionAudioSource) -> QCoro::Task<> {
                calls << QStringLiteral("startLive");
                co_return;
            },
        };
    }

    void listenTo(LongSessionStoredSessions& road)
    {
        using Road = LongSessionStoredSessions;
        QObject::connect(&road, &Road::openReplacingSession, &road, [this](bool cancelRunningInsights) {
            calls << QStringLiteral("openReplacingSession")
                    + (cancelRunningInsights ? QStringLiteral(":cancelRunningInsights") : QString());
        });
        QObject::connect(&road, &Road::historicalSessionBinding, &road,
            [this] { calls << QStringLiteral("historicalSessionBinding"); });
        QObject::connect(&road, &Road::historicalSessionShown, &road,
            [this] { calls << QStringLiteral("historicalSessionShown"); });
        QObject::connect(&road, &Road::liveSessionOpened, &road,
            [this] { calls << QStringLiteral("liveSessionOpened"); });
        QObject::connect(&road, &Road::transcriptEditBegun, &road,
            [this] { calls << QStringLiteral("transcriptEditBegun"); });
        QObject::connect(&road, &Road::editedTranscriptAccepted, &road,
            [this] { calls << QStringLiteral("editedTranscriptAccepted"); });
        QObject::connect(&road, &Road::sessionDiscarded, &road, [this](LongSessionHistoryListOnDiscard historyList) {
            calls << QStringLiteral("sessionDiscarded")
                    + (historyList == LongSessionHistoryListOnDiscard::keep ? QStringLiteral(":keep") : QString());
        });
        QObject::connect(&road, &Road::fileTransitionEnded, &road,
            [this] { calls << QStringLiteral("fileTransitionEnded"); });
    }
};

class StoredSessionsRoadTest : public CoordinatorTest {
protected:
    StoredSessionsRoadTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        roads.listenTo(road);
    }
    ~StoredSessionsRoadTest() override
    {
        if (const std::optional<TaskHandle> load = screen.history().historyCatalogLoadTask())
            waitFor(*load);
        EXPECT_TRUE(screen.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    // A finished live recording of one segment, with a cleaned-up draft.
    Store finishedSession(const QString& text, const QDateTime& startedAt = utc(2026, 1, 2, 3))
    {
        Store store = createdStore(startedAt);
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(startedAt.addSecs(600), 600, 14, QStringLiteral("complete")));
        return store;
    }

    HistoryItem itemOf(const Store& store) const
    {
        const std::optional<HistoryItem> item
            = Store::historyItem(store.directory(), true, false, environment);
        EXPECT_TRUE(item);
        return item.value_or(HistoryItem {});
    }

    // The session on screen as an open leaves it, with the store bound.
    void showOnScreen(const Store& store)
    {
        road.openHistoricalSession(itemOf(store), false, false);
        ASSERT_EQ(screen.activeSessionDirectory(), store.directory());
        roads.calls.clear();
    }

    test::ProjectedLongSessionModel screen { base(), screenEnvironment() };
    LongSessionCoordinator::Dependencies deps = dependencies(screen, initialAsr, whisper, operations());
    LongSessionSessionBinding* const binding = &screen.owners().binding();
    std::unique_ptr<LongSessionEngines> engines = enginesOf(deps);
    RecordingStoredRoads roads;
    RecordingArchiveHooks records { environment, base() };
    // Asks nothing of the others: no segment here is recognised.
    StandInLiveCapture capture;
    LongSessionStoreWriter storeWriter;
    LongSessionTranscript& transcript = screen.owners().transcript();
    LongSessionLiveSegments segments { deps, transcript, *binding, capture.context(), *engines, storeWriter };
    LongSessionStoredSessions road { deps, screen.storedSessionsOwners(), segments, *engines, storeWriter, roads.context(),
        records };
};

// An open fills the screen from the store and binds it, after stopping the
// clean-up (and the insights, when asked) made for the session before; it
// hands the insights of the opened session back to their road. A refused
// open leaves the screen unbound and asks nothing.
TEST_F(StoredSessionsRoadTest, anOpenFillsTheScreenFromTheStoreOrTouchesNothing)
{
    const Store store = finishedSession(QStringLiteral("Earlier words."));
    ASSERT_TRUE(store.updateStructure(
        QStringLiteral("Clean words."), QStringLiteral("clean"), QStringLiteral("completed")));

    struct Case {
        const char* name;
        bool pendingContinuationSave;
        bool liveCapture;
    };
    for (const Case& c : { Case { "a continuation waits for its save", true, false },
             Case { "another session records", false, true } }) {
        SCOPED_TRACE(c.name);
        roads.pendingContinuationSave = c.pendingContinuationSave;
        roads.liveCapture = c.liveCapture;
        road.openHistoricalSession(itemOf(store), true, false);
        EXPECT_FALSE(screen.sessionBound());
        EXPECT_FALSE(binding->transcriptStore());
        EXPECT_TRUE(roads.calls.isEmpty()) << roads.calls.join(u',').toStdString();
    }
    EXPECT_TRUE(screen.errorMessage());
    // A capture still running takes its screen back.
    EXPECT_EQ(screen.phase(), LongSessionPhase::recording);

    roads.pendingContinuationSave = false;
    roads.liveCapture = false;
    test::drivePhase(screen, LongSessionPhase::idle);
    const QUuid generation = binding->boundSessionGeneration();
    LongSessionHistoryListStandIn list { screen };
    list.setShown(true);
    road.openHistoricalSession(itemOf(store), true, false);

    EXPECT_EQ(roads.calls,
        QStringList({ QStringLiteral("openReplacingSession:cancelRunningInsights"),
            QStringLiteral("historicalSessionBinding"), QStringLiteral("historicalSessionShown"),
            QStringLiteral("liveSessionOpened") }));
    EXPECT_NE(binding->boundSessionGeneration(), generation);
    ASSERT_TRUE(binding->transcriptStore());
    EXPECT_EQ(binding->transcriptStore()->directory(), store.directory());
    EXPECT_TRUE(screen.sessionBound());
    EXPECT_EQ(screen.activeSessionDirectory(), store.directory());
    EXPECT_EQ(screen.rawText(), QStringLiteral("Earlier words."));
    EXPECT_EQ(screen.structuredText(), QStringLiteral("Clean words."));
    EXPECT_EQ(screen.phase(), LongSessionPhase::completed);
    EXPECT_TRUE(screen.rawEditingAllowed());
    EXPECT_EQ(screen.errorMessage(), std::nullopt);
    EXPECT_FALSE(list.showsHistoryList());
}

// The history page lists the first twenty sessions; asking for more appends
// the rest, newest first, and says there is no more.
TEST_F(StoredSessionsRoadTest, aHistoryPageAppendsItsItems)
{
    QStringList directories;
    for (int i = 0; i < 25; ++i)
        directories << finishedSession(
            QStringLiteral("Notes %1.").arg(i), utc(2026, 1, 20, 3).addSecs(-3600 * i))
                           .directory();

    road.requestHistoryCatalogLoad();
    ASSERT_TRUE(screen.history().historyCatalogLoadTask());
    waitFor(*screen.history().historyCatalogLoadTask());
    ASSERT_EQ(screen.history().browsingHistoryItems().size(), 20);
    EXPECT_TRUE(screen.history().hasMoreBrowsingHistory());

    QCoro::waitFor(road.loadMoreBrowsingHistory());
    QStringList listed;
    for (const LongSessionHistoryRow& item : screen.history().browsingHistoryItems())
        listed << item.directory;
    EXPECT_EQ(listed, directories);
    EXPECT_FALSE(screen.history().hasMoreBrowsingHistory());
}

// Deleting the session on screen is its discard: the deletion gate is asked
// before anything stops, and only a passed gate and a stop that is still
// current lead to the trash. A refusal or a superseded stop leaves the
// session bound and its folder in place; every way ends the transition.
TEST_F(StoredSessionsRoadTest, aDeleteGoesThroughTheDeletionGateAndLeavesTheScreenConsistent)
{
    struct Case {
        const char* name;
        bool gateRefuses;
        bool stopStaysCurrent;
        QStringList roadCalls;
        QStringList recordCalls;
        bool removed;
    };
    const QList<Case> cases {
        { "the gate refuses", true, true,
            { QStringLiteral("beginFileTransition"), QStringLiteral("fileTransitionEnded") },
            { QStringLiteral("validate") }, false },
        { "the stop was superseded", false, false,
            { QStringLiteral("beginFileTransition"), QStringLiteral("cancelAndWaitForCloudInsight"),
                QStringLiteral("stopSessionWorkForDiscard"), QStringLiteral("fileTransitionEnded") },
            { QStringLiteral("validate") }, false },
        { "the session goes", false, true,
            { QStringLiteral("beginFileTransition"), QStringLiteral("cancelAndWaitForCloudInsight"),
                QStringLiteral("stopSessionWorkForDiscard"),
                QStringLiteral("sessionDiscarded"), QStringLiteral("releaseLongLease"),
                QStringLiteral("fileTransitionEnded") },
            { QStringLiteral("validate"), QStringLiteral("trashDocument"), QStringLiteral("trashSession"),
                QStringLiteral("publishDeletion") },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Store store = finishedSession(QStringLiteral("Doomed words."));
        showOnScreen(store);
        (void)segments.queueLiveSegmentPersist(segment(1, QStringLiteral("Late words.")), store);
        records.validatorError = c.gateRefuses ? std::optional<Error>(Error(
                                     LongSessionRecordArchive::ArchiveError::recordsUnavailableForDeletion))
                                               : std::nullopt;
        roads.stopStaysCurrent = c.stopStaysCurrent;
        const qsizetype recordCallsBefore = qsizetype(records.calls().size());

        QCoro::waitFor(road.deleteHistoricalSession(itemOf(store)));

        EXPECT_EQ(roads.calls, c.roadCalls);
        QStringList recordCalls;
        for (qsizetype i = recordCallsBefore; i < qsizetype(records.calls().size()); ++i)
            recordCalls << records.calls().at(size_t(i)).section(u':', 0, 0);
        EXPECT_EQ(recordCalls, c.recordCalls);
        EXPECT_FALSE(screen.isDeletingSession());
        EXPECT_EQ(QFileInfo::exists(store.directory()), !c.removed);
        EXPECT_EQ(binding->transcriptStore().has_value(), !c.removed);
        EXPECT_EQ(!segments.hasPendingLiveSegmentPersists(), c.removed);
        EXPECT_EQ(screen.historyError().has_value(), c.gateRefuses);
        roads.calls.clear();
        segments.dropPendingLiveSegmentPersists();
        binding->sessionStoreLetGo();
        binding->historyErrorCleared();
    }
}

} // namespace
} // namespace velmora::test
