// The clean-up road on its own: a screen state, a store and a bound session
// the test moves, without a coordinator around it.

#include "VelmoraBase/concurrency/OneShot.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionGenerationProvenanceSource.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionStructureRoad.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
#include "VelmoraTrovik/settings/AppSettings.h"
#include "support/HeldStoreWrite.h"
#include "support/LongSessionScreenEnvironment.h"

#include "VelmoraTrovik/longsession/LongSessionHistoryScreen.h"
#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "support/LongSessionOwnersFixture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>

namespace velmora {

// What the road tests read of a road's own state.
struct LongSessionRoadTestAccess {
    static std::optional<TaskHandle> structureTask(const LongSessionStructureRoad& road)
    {
        return road.m_task;
    }
};

namespace test {
namespace {

const QString kTranscript = u"我们今天讨论项目的进度安排，下周三完成第一版。"_qs;

// Answers every chunk with `answer`; the first call waits for `gate` when
// one is set.
class GatedPipeline final : public StructurePipeline {
public:
    explicit GatedPipeline(Clock& clock) : StructurePipeline(clock, [] { return AppLanguage::en; }) { }

    QString answer = kTranscript;
    std::optional<OneShot<std::monostate>> gate;
    int calls = 0;

    QCoro::Task<Result<StructureResult>> run(RunArguments) override
    {
        const bool first = calls++ == 0;
        StructureResult result;
        result.providerId = QStringLiteral("local-http");
        result.structuredText = answer;
        if (first && gate)
            co_await gate->wait();
        co_return result;
    }
};

// The store's recorder, or one of another session.
class SwitchableProvenance final : public LongSessionGenerationProvenanceSource {
public:
    explicit SwitchableProvenance(Clock& clock) : m_clock(clock) { }

    Result<LongSessionGenerationProvenance::Recorder> recorder(
        const LongSessionTranscriptStore& store) const override
    {
        if (!foreign)
            return store.makeGenerationProvenanceRecorder();
        return LongSessionGenerationProvenance::Recorder(QUuid::createUuid(), store.directory(), nullptr,
            m_clock, [](const LongSessionGenerationProvenance&) -> Result<void> { return {}; });
    }

    bool foreign = false;

private:
    Clock& m_clock;
};

void waitUntilFinished(const TaskHandle& task)
{
    QCoro::waitFor([](TaskHandle handle) -> QCoro::Task<> { co_await handle.finished(); }(task));
}

class StructureRoadTest : public StoreTest {
protected:
    // A history read the screen started runs on a worker over the fixture's
    // store environment; it ends before the environment goes.
    ~StructureRoadTest() override
    {
        EXPECT_TRUE(viewModel.history().waitForHistoryReadsToEnd(std::chrono::seconds(30)));
    }

    void SetUp() override
    {
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureSkipBelowChars(0);
        test::owners(viewModel).transcript().textTaken(kTranscript);
    }

    void start() { road.start(*settings, false, StructureModeCatalog::longSessionCleanTranscript()); }
    // Starts a run and waits until its pipeline holds at the gate.
    TaskHandle startHeld()
    {
        pipeline->gate.emplace();
        start();
        const std::optional<TaskHandle> task = runningTask();
        EXPECT_TRUE(task);
        while (pipeline->calls == 0)
            QCoreApplication::processEvents();
        return task.value_or(TaskHandle());
    }
    std::optional<TaskHandle> runningTask() const;
    std::optional<QString> cleanText(const Store& store) const { return readText(store.cleanURL()); }

    SettingsTestStore settingsStore;
    std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    test::ProjectedLongSessionModel viewModel { base(), longSessionScreenEnvironment(*settings, clock, &environment) };
    std::shared_ptr<GatedPipeline> pipeline = std::make_shared<GatedPipeline>(clock);
    // The session the test binds and unbinds.
    LongSessionSessionBinding& session = viewModel.owners().binding();
    SwitchableProvenance provenance { clock };
    LongSessionStoreWriter storeWriter;
    LongSessionStructureRoad road { viewModel, viewModel.historyPaging(), viewModel.structure(), *settings,
        clock, environment, storeWriter, [this] { return pipeline; },
        [](const QString&) { return QStringLiteral("Work"); }, session, provenance };
};

std::optional<TaskHandle> StructureRoadTest::runningTask() const
{
    return LongSessionRoadTestAccess::structureTask(road);
}

TEST_F(StructureRoadTest, ARunPublishesOnlyWhileItsStoreIsStillTheBoundOne)
{
    const Store first = createdStore();
    session.sessionStoreChosen(first);
    const TaskHandle stale = startHeld();
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::running);

    // Another store under the same generation: the answer belongs to neither.
    const Store second = createdStore();
    session.sessionStoreChosen(second);
    pipeline->gate->fulfil(std::monostate {});
    waitUntilFinished(stale);
    EXPECT_EQ(viewModel.structuredText(), QString());
    EXPECT_FALSE(cleanText(first));
    EXPECT_FALSE(cleanText(second));
    EXPECT_EQ(loaded(second).structureStatus, std::nullopt);

    // The run that keeps its store lands in it; the screen still shows the
    // dropped run as running until a cancel, as a new binding does.
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::running);
    road.cancel();
    pipeline->calls = 0;
    pipeline->gate.reset();
    start();
    waitUntilFinished(*runningTask());
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::completed);
    EXPECT_EQ(viewModel.structuredText(), kTranscript);
    EXPECT_EQ(cleanText(second), kTranscript);
    EXPECT_EQ(loaded(second).structureStatus, u"completed"_qs);
}

TEST_F(StructureRoadTest, ACancelledRunShowsCancelledAndItsLateAnswerChangesNothing)
{
    const Store store = createdStore();
    session.sessionStoreChosen(store);
    pipeline->answer = u"迟到的答案。"_qs;
    const TaskHandle cancelled = startHeld();

    road.cancel();
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::cancelled);
    EXPECT_EQ(viewModel.structureStatusLabel(), u"已取消"_qs);
    EXPECT_TRUE(cancelled.isCancelled());
    EXPECT_FALSE(runningTask());

    pipeline->gate->fulfil(std::monostate {});
    waitUntilFinished(cancelled);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::cancelled);
    EXPECT_EQ(viewModel.structuredText(), QString());
    EXPECT_FALSE(cleanText(store));
}

// The result is written on the store's thread while the main thread turns,
// and the screen shows it as completed only once it is stored.
TEST_F(StructureRoadTest, TheResultIsStoredOnTheStoresThreadBeforeTheScreenShowsIt)
{
    const Store store = createdStore();
    session.sessionStoreChosen(store);
    // The first write of the store's thread waits for the test.
    HeldStoreWrite held(environment);
    start();
    const std::optional<TaskHandle> task = runningTask();
    ASSERT_TRUE(task);

    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::running);
    held.release();
    waitUntilFinished(*task);

    EXPECT_EQ(held.mainThreadSteps(), 0);
    EXPECT_TRUE(held.releasedInTime());
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::completed);
    EXPECT_EQ(cleanText(store), kTranscript);
    EXPECT_EQ(loaded(store).structureStatus, u"completed"_qs);
}

struct RefusalCase {
    const char* name;
    bool bindsStore;
    bool foreignRecorder;
    QString error;
};

TEST_F(StructureRoadTest, AStartWithoutAStoreOrWithAForeignRecorderFailsBeforeAnyModelCall)
{
    const std::vector<RefusalCase> cases {
        { "no store bound", false, false, u"当前会话未完成持久化绑定，已停止整理。"_qs },
        { "a recorder of another session", true, true, u"整理生成记录不可用，已停止发布。"_qs },
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bindsStore)
            session.sessionStoreChosen(createdStore());
        else
            session.sessionStoreLetGo();
        provenance.foreign = c.foreignRecorder;
        start();
        EXPECT_FALSE(runningTask());
        EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::failed);
        EXPECT_EQ(viewModel.structureError(), c.error);
        EXPECT_EQ(viewModel.structureStatusLabel(), u"Structure failed · transcript unchanged"_qs);
        EXPECT_EQ(pipeline->calls, 0);
    }
}

} // namespace
} // namespace test
} // namespace velmora
