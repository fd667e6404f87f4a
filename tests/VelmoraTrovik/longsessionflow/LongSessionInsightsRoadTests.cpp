// The insights road on its own: a screen state, a store, and a bound
// session and a host the test moves, without a coordinator around it.

#include "LongSessionFlowInsightsDrive.h"

#include "VelmoraBase/concurrency/SpawnTask.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionFinalInsights.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsHost.h"
#include "VelmoraTrovik/longsession/LongSessionInsightsRoad.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/resources/SystemMemoryPressureGuard.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/HeldStoreWrite.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionScreenEnvironment.h"
#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/longsessionflow/ScriptedPostMeetingAnalysis.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <functional>
#include <semaphore>

namespace velmora {

// What the road tests read and move of a road's own state.
struct LongSessionRoadTestAccess {
    using Context = LongSessionInsightsRoad::InsightGenerationContext;
    static std::optional<Context> context(LongSessionInsightsRoad& road, qint64 count)
    {
        return road.makeInsightGenerationContext(road.m_insightRunID, count);
    }
    static bool isCurrent(const LongSessionInsightsRoad& road, const Context& context)
    {
        return road.isCurrentInsightGenerationContext(context);
    }
};

namespace test {
namespace {

const QString kTranscript = u"第一项：团队确认模块在下周完成测试。第二项：预算下月复核。"_qs;

// Records what the road asks; an open binds nothing unless `onOpen` does.
class RecordingHost final : public LongSessionInsightsHost {
public:
    void publishDerivedArchiveIfNeeded(const QString& directory) override { published.push_back(directory); }
    QCoro::Task<> openHistoricalSessionAsync(LongSessionTranscriptStore::HistoryItem item,
        bool cancelRunningInsights, bool recoverPreviousAnalysis) override
    {
        opened.push_back({ item.directory, cancelRunningInsights, recoverPreviousAnalysis });
        if (onOpen)
            onOpen(item);
        co_return;
    }
    bool isBackgroundWorkActive(const QString&) const override { return false; }

    struct Open {
        QString directory;
        bool cancelRunningInsights = false;
        bool recoverPreviousAnalysis = false;
    };
    QStringList published;
    std::vector<Open> opened;
    std::function<void(const LongSessionTranscriptStore::HistoryItem&)> onOpen;
};

// The run the final insights share, as the test sets it; it counts renewals
// and adopted tasks.
class FakeInsightRun final : public LongSessionInsightRun {
public:
    QUuid insightRunID() const override { return id; }
    QUuid renewInsightRun(bool stopRunningTask) override
    {
        ++renewals;
        stoppedTask = stopRunningTask;
        id = QUuid::createUuid();
        return id;
    }
    void adoptInsightTask(TaskHandle) override { ++adoptedTasks; }
    void releaseInsightTask() override { }
    std::optional<LongSessionInsightGenerationContext> wholeTranscriptContext(QUuid) override
    {
        return std::nullopt;
    }
    // Current while the store of the context is the one `boundIn` binds.
    bool isCurrentInsightGenerationContext(const LongSessionInsightGenerationContext& context) const override
    {
        return boundIn && boundIn->transcriptStore()
            && QDir::cleanPath(boundIn->transcriptStore()->directory()) == context.storeDirectory;
    }
    QCoro::Task<bool> insightTranscriptIsIncomplete() override { co_return false; }
    void finishInsightsForIncompleteTranscription() override { }
    std::optional<LongSessionPromptPurpose> effectiveInsightPromptPurpose() const override
    {
        return LongSessionPromptPurpose::meeting;
    }
    std::shared_ptr<StructurePipeline> makeInsightPipeline() const override { return {}; }
    void adoptFinalInsightState(const LongSessionInsightState&) override { }
    bool isFolderInsightBatchRunning() const override { return batchRunning; }

    QUuid id = QUuid::createUuid();
    int renewals = 0;
    bool stoppedTask = false;
    int adoptedTasks = 0;
    bool batchRunning = false;
    const LongSessionSessionBinding* boundIn = nullptr;
};

class InsightsRoadTest : public StoreTest {
public:
    // A history read the screen started runs on a worker over the fixture's
    // store environment; it ends before the environment goes.
    ~InsightsRoadTest() override
    {
        EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    // The staleness cases move the fixture from outside it.
    Store anotherStore() { return createdStore(); }

protected:
    void SetUp() override
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        test::owners(viewModel).transcript().textTaken(kTranscript);
        viewModel.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);
        session.sessionStoreChosen(store);
    }

public:
    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    test::ProjectedLongSessionModel viewModel { base(), longSessionScreenEnvironment(*settings, clock, &environment) };
    SystemMemoryPressureGuard memoryGuard { clock,
        [](SystemMemoryPressureGuard::Level) { return std::optional<SystemMemoryPressureGuard::Level>(); } };
    Store store = createdStore();
    LongSessionSessionBinding& session = viewModel.owners().binding();
    LongSessionStoreGenerationProvenance provenance;
    RecordingHost host;
    LongSessionStoreWriter storeWriter;
    LongSessionTranscript& transcript = viewModel.owners().transcript();
    LongSessionInsightsRoad road { viewModel, viewModel.historyPaging(), transcript,
        viewModel.insightsState(), *settings, clock, environment, storeWriter, memoryGuard,
        [] { return std::shared_ptr<StructurePipeline>(); },
        [](const QString&) { return QStringLiteral("Work"); }, nullptr, nullptr, session, provenance, host };
};

struct StalenessCase {
    const char* name;
    std::function<void(InsightsRoadTest&)> change;
    bool current;
};

class StalenessTest : public InsightsRoadTest, public ::testing::WithParamInterface<StalenessCase> { };

TEST_P(StalenessTest, AGenerationStaysCurrentOnlyWhileWhatItWasMadeForHolds)
{
    const qint64 covered = 10;
    const std::optional<LongSessionRoadTestAccess::Context> context
        = LongSessionRoadTestAccess::context(road, covered);
    ASSERT_TRUE(context);
    GetParam().change(*this);
    EXPECT_EQ(LongSessionRoadTestAccess::isCurrent(road, *context), GetParam().current);
}

INSTANTIATE_TEST_SUITE_P(Changes, StalenessTest,
    ::testing::Values(StalenessCase { "nothing", [](InsightsRoadTest&) {}, true },
        StalenessCase { "theTranscriptGrewPastTheCoveredPart",
            [](InsightsRoadTest& t) {
                test::owners(t.viewModel).transcript().textTaken(kTranscript + u"第三项：下周复盘。"_qs);
            },
            true },
        StalenessCase { "theCoveredPartWasEdited",
            [](InsightsRoadTest& t) {
                test::owners(t.viewModel).transcript().textTaken(u"第1项"_qs + kTranscript.mid(3));
            },
            false },
        StalenessCase {
            "insightsWereCancelled", [](InsightsRoadTest& t) { t.road.cancelInsights(); }, false },
        StalenessCase {
            "anotherSessionWasBound", [](InsightsRoadTest& t) { t.session.earlierWorkSuperseded(); }, false },
        StalenessCase {
            "anotherStoreIsBound", [](InsightsRoadTest& t) { t.session.sessionStoreChosen(t.anotherStore()); }, false },
        StalenessCase { "theStoreWasUnbound", [](InsightsRoadTest& t) { t.session.sessionStoreLetGo(); }, false },
        StalenessCase { "thePurposeChanged",
            [](InsightsRoadTest& t) {
                t.viewModel.insightsState().purposeAssigned(LongSessionPromptPurpose::personal);
            },
            false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsightsRoadTest, InsightsAreStoredInTheBoundSessionButNotWhileAContinuationRecords)
{
    viewModel.insightsState().roundsPausedForMemory();

    session.continuationBegan(LongSessionTranscriptStore::ContinuationContext {});
    QCoro::waitFor(road.persistInsights());
    EXPECT_FALSE(loaded(store).insights) << "a continuation writes its insights when it closes";

    session.continuationEnded();
    QCoro::waitFor(road.persistInsights());
    const std::optional<LongSessionInsightState> stored = loaded(store).insights;
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->phase, u"paused"_qs);
    EXPECT_EQ(stored->promptPurpose, LongSessionPromptPurpose::meeting);
}

// The insight state is written on the store's thread, not the main one; a
// write that fails shows the failure only while the session it was asked
// for is still bound once the write is done.
TEST_F(InsightsRoadTest, InsightsAreWrittenOnTheStoresThreadAndAFailureShowsOnlyForTheSessionStillBound)
{
    struct Case {
        const char* name;
        bool fails;
        bool renewedWhileWritten;
        LongSessionInsightPhase shown;
    };
    const Case cases[] = {
        { "written", false, false, LongSessionInsightPhase::paused },
        { "failed for the session still bound", true, false, LongSessionInsightPhase::failed },
        { "failed after another session was bound", true, true, LongSessionInsightPhase::paused },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.earlierWorkSuperseded();
        // A window was digested in full, then memory ran short.
        viewModel.insightsState().windowDigested(false);
        viewModel.insightsState().roundsPausedForMemory();
        HeldStoreWrite held(environment, c.fails ? EIO : 0);
        QCoro::Task<> persisting = road.persistInsights();
        ASSERT_TRUE(held.waitUntilHeld());
        EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::paused);
        if (c.renewedWhileWritten)
            session.earlierWorkSuperseded();
        held.release();
        QCoro::waitFor(std::move(persisting));

        EXPECT_EQ(held.mainThreadSteps(), 0);
        EXPECT_TRUE(held.releasedInTime());
        EXPECT_EQ(viewModel.insightPhase(), c.shown);
        if (!c.fails) {
            const std::optional<LongSessionInsightState> stored = loaded(store).insights;
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->phase, u"paused"_qs);
        }
    }
}

class HeldReadTest;

// A read of the session's files the insights ask for, as a row of the held
// read test: what the store holds first, how the work is asked for before
// the writer is held and what brings it to the read once it is (either may
// be none), whether it has ended, and whether what it read shows.
struct HeldReadCase {
    const char* name;
    std::function<void(HeldReadTest&)> prepare;
    std::function<void(HeldReadTest&)> ask;
    std::function<void(HeldReadTest&)> proceed;
    std::function<bool(HeldReadTest&)> ended;
    std::function<bool(HeldReadTest&)> used;
};

void PrintTo(const HeldReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldReadTest : public InsightsRoadTest, public ::testing::WithParamInterface<HeldReadCase> {
public:
    HeldReadTest() { run.boundIn = &session; }

    // What a row asked that runs as a task of its own.
    std::optional<TaskHandle> asked;
    // Final insights of their own, over an analysis the rows script.
    ScriptedPostMeetingAnalysis analysis { environment };
    FakeInsightRun run;
    LongSessionFinalInsights finalInsights { viewModel, viewModel.historyPaging(), transcript,
        viewModel.insightsState(), *settings, environment, storeWriter, &analysis, nullptr, host, run };
};

// The insights read the session's files as jobs on the store's writer: while
// a job of the test's own holds it, the main thread turns and nothing of the
// read shows; once released, what was read is used only while the session
// it was asked for is still bound.
TEST_P(HeldReadTest, TheReadWaitsOnTheStoresWriterAndIsUsedOnlyForTheSessionStillBound)
{
    for (const bool outlived : { false, true }) {
        SCOPED_TRACE(outlived ? "another session was bound while it was read" : "the same session is bound");
        session.sessionStoreChosen(store);
        GetParam().prepare(*this);
        if (GetParam().ask)
            GetParam().ask(*this);
        std::atomic<bool> held = false;
        std::atomic<bool> releasedInTime = true;
        std::binary_semaphore release(0);
        auto hold = [&] {
            held = true;
            // The bound makes a lost release fail instead of hang.
            releasedInTime = release.try_acquire_for(std::chrono::seconds(20));
        };
        QCoro::Task<> holding = storeWriter.run(std::move(hold));
        ASSERT_TRUE(waitUntil([&] { return held.load(); }));
        if (GetParam().proceed)
            GetParam().proceed(*this);
        // The posted first steps of what was asked run; a read on the main
        // thread would be done and used by now.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(GetParam().used(*this)) << "nothing is used while the writer is held";
        if (outlived) {
            session.sessionStoreChosen(anotherStore());
            test::owners(viewModel).binding().sessionShownBound(
                session.transcriptStore()->directory(), std::nullopt);
        }
        release.release();
        QCoro::waitFor(std::move(holding));
        ASSERT_TRUE(waitUntil([&] { return GetParam().ended(*this); }));
        QCoro::waitFor(storeWriter.jobsAskedSoFarDone());

        EXPECT_TRUE(releasedInTime);
        EXPECT_EQ(GetParam().used(*this), !outlived);
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, HeldReadTest,
    ::testing::Values(
        HeldReadCase { "theFinalSummarysManifest",
            [](HeldReadTest& t) {
                // The record is shown again with nothing under way.
                storedInsightsShownOnScreen(t.viewModel.insightsState(), t.viewModel, {});
            },
            [](HeldReadTest& t) { t.road.finalInsights().runFinalInsightSummary(*t.settings, true, false); },
            nullptr, [](HeldReadTest& t) { return !t.viewModel.insightGenerationInFlight(); },
            // No analysis is given, so a manifest read ends in a failure.
            [](HeldReadTest& t) { return t.viewModel.insightPhase() == LongSessionInsightPhase::failed; } },
        HeldReadCase { "whetherTheTranscriptionCompletedBeforeTheRollingInsightsAreFinalised",
            [](HeldReadTest& t) {
                test::drivePhase(t.viewModel, LongSessionPhase::completed);
                t.viewModel.insightsState().liveInsightsSwitched(true);
                storedInsightsShownOnScreen(t.viewModel.insightsState(), t.viewModel, {});
                EXPECT_TRUE(t.store.markTerminal(utc(2026, 1, 2, 4), std::nullopt, 0, u"incomplete"_qs));
            },
            [](HeldReadTest& t) {
                t.asked = spawnTask(
                    [&t](CancellationToken) { return t.road.finalizeRollingInsights(*t.settings); });
            },
            nullptr, [](HeldReadTest& t) { return t.asked && t.asked->isFinished(); },
            [](HeldReadTest& t) { return t.viewModel.insightPhase() == LongSessionInsightPhase::failed; } },
        HeldReadCase { "theStoredTitleOfAPartialOutcome",
            [](HeldReadTest& t) {
                t.analysis.hold = true;
                t.analysis.outcome = [](const LongSessionPostMeetingAnalysis::RunRequest&) {
                    return LongSessionPostMeetingAnalysis::Outcome::partial(
                        QUuid::createUuid(), { u"w1"_qs });
                };
                const auto titled
                    = t.store.updateManifest([](Manifest& manifest) -> Result<Store::ManifestChange> {
                          manifest.displayTitle = u"Stored title"_qs;
                          return Store::ManifestChange::write;
                      });
                EXPECT_TRUE(titled);
                test::owners(t.viewModel).transcript().titleShown(QString());
            },
            [](HeldReadTest& t) {
                const LongSessionInsightGenerationContext context { t.run.id, QUuid(),
                    QDir::cleanPath(t.store.directory()), LongSessionPromptPurpose::meeting, 0, QString(),
                    kTranscript, 0 };
                t.asked = spawnTask([&t, context](CancellationToken cancel) {
                    return t.finalInsights.runInsightSummaryMerge(*t.settings, context,
                        LongSessionPromptPurpose::meeting, true, false, std::nullopt, cancel);
                });
                // The manifest is read and the analysis runs before the
                // writer is held.
                EXPECT_TRUE(waitUntil([&t] { return t.analysis.waitingRuns() == 1; }));
            },
            [](HeldReadTest& t) { t.analysis.releaseAll(); },
            [](HeldReadTest& t) { return t.asked && t.asked->isFinished(); },
            [](HeldReadTest& t) { return t.viewModel.sessionTitle() == u"Stored title"_qs; } },
        HeldReadCase { "theTextABlankHistoryCardsRecordPresents",
            [](HeldReadTest& t) {
                QFile raw(QDir(t.store.directory()).filePath(u"raw.txt"_qs));
                EXPECT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
                raw.write(kTranscript.toUtf8());
                t.host.opened.clear();
            },
            // Asked at once, so only once the writer is held.
            nullptr,
            [](HeldReadTest& t) {
                LongSessionTranscriptStore::HistoryItem item;
                item.directory = t.store.directory();
                t.road.finalInsights().prepareHistoricalInsightPromptSelection(item);
            },
            [](HeldReadTest&) { return true; },
            // The card opens its session only once it has text to analyse.
            [](HeldReadTest& t) { return !t.host.opened.empty(); } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsightsRoadTest, AHistoryCardsInsightButtonStartsNothingWhenTheOpenIsRefused)
{
    LongSessionTranscriptStore::HistoryItem item;
    item.directory = store.directory();
    item.rawText = kTranscript;
    road.finalInsights().prepareHistoricalInsightPromptSelection(item);

    ASSERT_EQ(host.opened.size(), 1u);
    EXPECT_EQ(host.opened[0].directory, store.directory());
    EXPECT_TRUE(host.opened[0].cancelRunningInsights);
    EXPECT_FALSE(host.opened[0].recoverPreviousAnalysis);
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    EXPECT_FALSE(road.hasPendingWork());
}

TEST_F(InsightsRoadTest, FinalInsightsWaitForTheFolderBatchAndFailClosedWithoutAContext)
{
    FakeInsightRun run;
    LongSessionFinalInsights finalInsights(viewModel, viewModel.historyPaging(), transcript,
        viewModel.insightsState(), *settings, environment, storeWriter, nullptr, nullptr, host, run);

    run.batchRunning = true;
    finalInsights.runFinalInsightSummary(*settings, true, false);
    EXPECT_EQ(run.renewals, 0) << "no run starts while the folder batch runs";
    EXPECT_NE(viewModel.insightPhase(), LongSessionInsightPhase::failed);

    run.batchRunning = false;
    finalInsights.runFinalInsightSummary(*settings, true, false);
    EXPECT_EQ(run.renewals, 1);
    EXPECT_TRUE(run.stoppedTask) << "a final summary stops the running round first";
    EXPECT_EQ(run.adoptedTasks, 0) << "no task without a context of the run";
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::failed);
    EXPECT_FALSE(viewModel.insightGenerationInFlight());
    EXPECT_FALSE(finalInsights.hasCloudFinalInsightJobs());
}

} // namespace
} // namespace test
} // namespace velmora
