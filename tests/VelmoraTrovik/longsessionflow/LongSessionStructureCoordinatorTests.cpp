/*
 * Drives the clean-up of a session's transcript through a real coordinator and a real store, with
 * the model replaced by a pipeline that returns prepared answers. The fixture binds a store and a
 * transcript; a test then starts a run, or hands over a finished outcome directly, and compares
 * what the screen shows with what the manifest and the clean file hold. The pipeline's call count
 * tells a refused start from one that reached the model. Its gate holds a run in mid-flight, so
 * that a cancel, a second run or a change of session can overtake it.
 */
#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionViewMessages.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/structure/StructureTestSupport.h"

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"

#include "support/LogCapture.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/LongSessionOwnersFixture.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <deque>

namespace velmora::test {
namespace {

namespace Service = LongSessionStructureService;

// Spins the event loop until the task ends. The handle goes in as a parameter, not a capture, so
// the coroutine frame keeps its own copy across the suspension.
void waitUntilFinished(const TaskHandle& task)
{
    QCoro::waitFor([](TaskHandle handle) -> QCoro::Task<> { co_await handle.finished(); }(task));
}

const QString kTranscript = u"我们今天讨论项目的进度安排，下周三完成第一版。"_qs;

// Answers from a list; the first call waits for `gate` when one is set.
class GatedPipeline final : public StructurePipeline {
public:
    explicit GatedPipeline(Clock& clock) : StructurePipeline(clock, [] { return AppLanguage::en; }) { }

    std::deque<QString> answers;
    // Holds back a single run: later calls pass it even while it is unfulfilled. Setting `calls`
    // back to 0 makes the next call wait again.
    std::optional<OneShot<std::monostate>> gate;
    int calls = 0;

    QCoro::Task<Result<StructureResult>> run(RunArguments) override
    {
        // Counted before any suspension, so a test that polls `calls` sees the run as soon as it
        // gets here.
        const bool first = calls++ == 0;
        StructureResult result;
        result.providerId = QStringLiteral("local-http");
        // The answer is taken before the wait, so answers go out in the order of the calls, not of
        // their completion. With an empty list the text stays empty and the call still counts.
        if (!answers.empty()) {
            result.structuredText = answers.front();
            answers.pop_front();
        }
        if (first && gate)
            co_await gate->wait();
        co_return result;
    }
};

class StructureCoordinatorTest : public CoordinatorTest {
protected:
    void SetUp() override
    {
        // The settings are in place before build(), and the store is bound after it because the
        // probe that binds it belongs to the coordinator just made.
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureSkipBelowChars(0);
        build();
        store = std::make_unique<Store>(createdStore());
        probe.setTranscriptStore(*store);
        test::owners(viewModel).transcript().textTaken(kTranscript);
    }

    // The coordinator over the fixture's hooks, with the gated pipeline.
    void build()
    {
        LongSessionCoordinator::Operations ops = operations();
        // Hands every run the same pipeline object, so its answers and call count carry over from
        // one run to the next.
        ops.makeStructurePipeline = [this] { return pipeline; };
        // The probe refers to one coordinator, so it is constructed anew in place for each one
        // made here. Whoever calls build() binds the store afterwards.
        coordinator = LongSessionCoordinatorTestAccess::make(
            hooks, dependencies(viewModel, initialAsr, whisper, ops), provenanceSource());
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // Waits only if the start really left a run going. After a refusal the phase is not `running`,
    // and the function returns at once with the refusal on screen.
    void startAndFinish(bool automatic)
    {
        coordinator->startStructure(*settings, automatic, StructureModeCatalog::longSessionCleanTranscript());
        if (const auto task = probe.structureTask();
            task && viewModel.structurePhase() == StructureUIPhase::running)
            waitUntilFinished(*task);
    }

    std::optional<QString> cleanText() const { return readText(store->cleanURL()); }

    std::shared_ptr<GatedPipeline> pipeline = std::make_shared<GatedPipeline>(clock);
    std::unique_ptr<Store> store;
};

// `failed`, `reasons`, `cleanMode`, `automatic` and `lang` are input, the rest is expected.
// `storesText` is both: it decides whether the outcome carries a text, and with it the expected
// screen text, stale flag and clean file.
struct OutcomeCase {
    const char* name;
    QList<int> failed;
    std::map<int, QString> reasons;
    bool cleanMode;
    bool automatic;
    AppLanguage lang;
    StructureUIPhase phase;
    QString label;
    std::optional<QString> error;
    QString storedStatus;
    bool storesText;
};

TEST_F(StructureCoordinatorTest, TheOutcomeDecidesPhaseLabelsErrorAndWhatIsStored)
{
    const QString partial = u"部分完成 · 60%"_qs;
    const QString cleanPartial = u"已完成整理 · 其中 2 段因模型改写过大已保留基础整理原文"_qs;
    // Chosen so that the order by text differs from the order by chunk: the expected error names
    // A2 (chunk 2) before R1 (chunk 1).
    const std::map<int, QString> allFailed { { 1, u"R1 太长"_qs }, { 2, u"A2 太短"_qs } };
    const std::vector<OutcomeCase> cases {
        { "partial outside the clean mode", { 2, 4 }, {}, false, false, AppLanguage::zhCN,
            StructureUIPhase::partial, partial, u"失败段：2, 4"_qs, u"partial"_qs, true },
        { "partial label in Traditional Chinese", { 2, 4 }, {}, false, false, AppLanguage::zhTW,
            StructureUIPhase::partial, partial, u"失败段：2, 4"_qs, u"partial"_qs, true },
        { "partial label in English, reasons listed", { 2, 4 }, { { 4, u"慢"_qs }, { 2, u"空"_qs } }, false,
            false, AppLanguage::en, StructureUIPhase::partial, u"Partial · 60%"_qs,
            u"第 2 段：空；第 4 段：慢"_qs, u"partial"_qs, true },
        { "partial in the clean mode", { 2, 4 }, {}, true, false, AppLanguage::zhCN,
            StructureUIPhase::partial, cleanPartial, std::nullopt, u"partial"_qs, true },
        { "partial in the clean mode, English", { 2, 4 }, {}, true, true, AppLanguage::en,
            StructureUIPhase::partial,
            u"Cleaned · 2 section(s) kept baseline transcript to prevent over-editing"_qs, std::nullopt,
            u"partial"_qs, true },
        { "nothing cleaned, manual, clean mode", { 1, 2 }, allFailed, true, false, AppLanguage::zhCN,
            StructureUIPhase::failed, u"整理失败 · 原文未受影响"_qs,
            u"A2 太短；R1 太长（可在设置中为长录音选用更大规格的模型后重试）"_qs, u"failed"_qs, false },
        { "nothing cleaned, manual, other mode", { 1, 2 }, {}, false, false, AppLanguage::en,
            StructureUIPhase::failed, u"Structure failed · transcript unchanged"_qs, u"失败段：1, 2"_qs,
            u"failed"_qs, false },
        { "nothing cleaned, automatic", { 1, 2 }, allFailed, true, true, AppLanguage::zhCN,
            StructureUIPhase::idle, QString(), std::nullopt, u"failed"_qs, false },
        { "complete", {}, {}, true, true, AppLanguage::en, StructureUIPhase::completed,
            u"Structure complete · localHTTP"_qs, std::nullopt, u"completed"_qs, true },
    };
    // The outcome's writes (the result, a failure, the failure of a result
    // that could not be stored) run on the store's writer, none on the main
    // thread.
    QThread* const mainThread = QThread::currentThread();
    // Limits the count to the outcome's own writes; the old draft each round puts in place is
    // written outside it. The counters are atomic because the hook also runs on the writer's
    // thread.
    std::atomic<bool> counting = false;
    std::atomic<int> mainThreadSteps = 0;
    std::atomic<int> writerSteps = 0;
    environment.faultHook = [&](AtomicWriteStep) {
        if (!counting)
            return 0;
        if (QThread::currentThread() == mainThread)
            ++mainThreadSteps;
        else if (QThread::currentThread()->objectName() == LongSessionStoreWriter::kExecutorName)
            ++writerSteps;
        return 0;
    };
    // Each round starts with an old draft in the clean file, so a case that stores no text can
    // show that the draft survived.
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)store->replaceTextFile(store->cleanURL(), u"旧稿"_qs);
        viewModel.structure().transcriptEdited();
        Service::Outcome outcome;
        // Failures { 1, 2 } become two chunks out of two, so nothing was cleaned. Failures { 2, 4
        // } are two out of five, which leaves 3/5 and gives the 60% in the labels.
        outcome.chunkCount = c.failed.size() == 2 && c.failed.front() == 1 ? 2 : 5;
        outcome.failedChunkIndices = c.failed;
        outcome.failedChunkReasons = c.reasons;
        outcome.providerId = u"localHTTP"_qs;
        // The wording follows this id, not the mode passed to the probe below, which is formal()
        // even in the clean-mode cases.
        outcome.modeId = c.cleanMode ? u"long_session_clean_transcript"_qs : u"formal"_qs;
        outcome.structuredText = c.storesText ? u"新稿"_qs : QString();
        // The writer's count grows over all cases, so each one is measured from here. The main
        // thread's count must stay 0 throughout and needs no such mark.
        const int writerStepsBefore = writerSteps;
        counting = true;
        probe.applyStructureOutcome(outcome, c.automatic, c.lang, StructureModeCatalog::formal());
        counting = false;

        EXPECT_EQ(mainThreadSteps, 0);
        EXPECT_GT(writerSteps, writerStepsBefore);
        EXPECT_EQ(viewModel.structurePhase(), c.phase);
        // The label is kept as a message and worded in the language it is read in.
        EXPECT_EQ(viewModel.messages().structureStatusLabel.text(c.lang), c.label);
        EXPECT_EQ(viewModel.structureError(), c.error);
        EXPECT_EQ(viewModel.structuredText(), c.storesText ? u"新稿"_qs : QString());
        const auto manifest = loaded(*store);
        EXPECT_EQ(manifest.structureStatus, c.storedStatus);
        EXPECT_EQ(manifest.structureModeID, outcome.modeId);
        EXPECT_EQ(manifest.structureSourceStale, !c.storesText);
        // A failed result leaves the earlier draft on disk, marked stale.
        EXPECT_EQ(cleanText(), c.storesText ? u"新稿"_qs : u"旧稿"_qs);
    }
    // The hook captures locals of this test by reference, while the environment belongs to the
    // fixture and outlives them.
    environment.faultHook = {};
}

TEST_F(StructureCoordinatorTest, RefusedStartsTellOnlyAManualUser)
{
    // The text below has 23 characters with its space and line breaks, 20 without. The message
    // counts 20, and 20≤20 is refused, so the limit itself is still too short.
    settings->setStructureSkipBelowChars(20);
    test::owners(viewModel).transcript().textTaken(
        u"一二三四五六七八九十 \n一二三四五六七八九十\n"_qs);
    startAndFinish(true);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::idle);
    EXPECT_EQ(viewModel.structureStatusLabel(), QString());
    startAndFinish(false);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::failed);
    EXPECT_EQ(viewModel.structureError(), u"原文过短（20≤20 字），已跳过整理"_qs);
    EXPECT_EQ(viewModel.structureStatusLabel(), u"已跳过"_qs);
    EXPECT_EQ(pipeline->calls, 0);

    // The pending preview counts too: 21 characters are sent.
    test::owners(viewModel).transcript().previewHeard(u"一"_qs);
    startAndFinish(false);
    EXPECT_EQ(pipeline->calls, 1);

    // While recording, a manual start shows why in both places.
    settings->setStructureSkipBelowChars(0);
    // With the limit at 0, length can no longer be the reason for a refusal; only the recording
    // phase is.
    test::drivePhase(viewModel, LongSessionPhase::recording);
    viewModel.structure().transcriptEdited();
    startAndFinish(false);
    EXPECT_EQ(viewModel.structureError(), u"Structure after transcription finishes"_qs);
    EXPECT_EQ(viewModel.structureStatusLabel(), u"Structure after transcription finishes"_qs);
    EXPECT_EQ(pipeline->calls, 1);
    test::drivePhase(viewModel, LongSessionPhase::completed);

    // Without a bound store both kinds of start fail without a model call.
    probe.setTranscriptStore(std::nullopt);
    // An automatic start is used because the short text above left it silent; a missing store must
    // be shown even then.
    startAndFinish(true);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::failed);
    EXPECT_EQ(viewModel.structureError(), u"当前会话未完成持久化绑定，已停止整理。"_qs);
    EXPECT_EQ(viewModel.structureStatusLabel(), u"Structure failed · transcript unchanged"_qs);
    EXPECT_EQ(pipeline->calls, 1);
}

TEST_F(StructureCoordinatorTest, ARecorderOfAnotherSessionStopsTheCleanUp)
{
    // The recorder names the right directory but a random session id, and its write callback
    // succeeds, so the refusal comes from the mismatch and not from a failed write.
    provenanceRecorder = [this](const LongSessionTranscriptStore& s) {
        return Result<LongSessionGenerationProvenance::Recorder>(
            LongSessionGenerationProvenance::Recorder(QUuid::createUuid(), s.directory(), nullptr, clock,
                [](const LongSessionGenerationProvenance&) -> Result<void> { return {}; }));
    };
    build();
    probe.setTranscriptStore(*store);
    LogCapture logs;
    // Asked directly first, to pin the message and its single log line; the run below must then
    // end with the same message before any model call.
    const auto refused = requiredGenerationProvenanceRecorder(probe.provenance(), *store, u"整理"_qs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(AppLanguage::en), u"整理生成记录不可用，已停止发布。"_qs);
    EXPECT_EQ(logs.messages().filter(u"整理 provenance recorder unavailable"_qs).size(), 1);

    startAndFinish(true);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::failed);
    EXPECT_EQ(viewModel.structureError(), u"整理生成记录不可用，已停止发布。"_qs);
    EXPECT_EQ(pipeline->calls, 0);
}

TEST_F(StructureCoordinatorTest, AManualRunStoresTheDraftAndItsProvenance)
{
    pipeline->answers = { kTranscript };
    startAndFinish(false);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::completed);
    // The label repeats the provider id of the pipeline's result as it stands, not the `localHTTP`
    // of the settings.
    EXPECT_EQ(viewModel.structureStatusLabel(), u"Structure complete · local-http"_qs);
    EXPECT_EQ(viewModel.structuredText(), kTranscript);
    // The short transcript makes a single chunk, hence progress 1 of 1 and one pair of journal
    // lines.
    EXPECT_EQ(viewModel.structureProgressCurrent(), 1);
    EXPECT_EQ(viewModel.structureProgressTotal(), 1);
    EXPECT_EQ(cleanText(), kTranscript);
    const auto manifest = loaded(*store);
    EXPECT_EQ(manifest.structureStatus, u"completed"_qs);
    EXPECT_EQ(manifest.structureModeID, u"long_session_clean_transcript"_qs);
    // The store's own journal holds the chunk's started and completed lines.
    const QString journal = readText(store->generationProvenanceURL()).value_or(QString());
    EXPECT_EQ(journal.count(u"\"status\":\"started\""_qs), 1);
    EXPECT_EQ(journal.count(u"\"status\":\"completed\""_qs), 1);
}

TEST_F(StructureCoordinatorTest, OnlyTheCurrentRunPublishes)
{
    // Differs from kTranscript in its last words, so a text published by the wrong run shows up.
    const QString late = u"我们今天讨论项目的进度安排，下周三完成初版。"_qs;
    pipeline->answers = { late, kTranscript };
    pipeline->gate.emplace();
    coordinator->startStructure(*settings, false, StructureModeCatalog::longSessionCleanTranscript());
    // Kept now, because the second start puts its own task in the probe's place.
    const TaskHandle first = *probe.structureTask();
    // The first run must have taken `late` and reached the gate before the cancel. Otherwise the
    // second run could be the first call and wait at a gate that is opened only after it.
    while (pipeline->calls == 0)
        QCoreApplication::processEvents();

    coordinator->cancelStructure();
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::cancelled);
    EXPECT_EQ(viewModel.structureStatusLabel(), u"已取消"_qs);
    startAndFinish(false);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::completed);
    EXPECT_TRUE(first.isCancelled());

    // The cancelled run's answer arrives last and changes nothing.
    pipeline->gate->fulfil(std::monostate {});
    // The run has to end before the gate is replaced below, since it waits on that very object.
    waitUntilFinished(first);
    EXPECT_EQ(viewModel.structuredText(), kTranscript);
    EXPECT_EQ(viewModel.structurePhase(), StructureUIPhase::completed);
    EXPECT_EQ(cleanText(), kTranscript);

    // A run whose session changed under it stores nothing either.
    pipeline->calls = 0;
    pipeline->answers = { late };
    pipeline->gate.emplace();
    coordinator->startStructure(*settings, false, StructureModeCatalog::longSessionCleanTranscript());
    const TaskHandle stale = *probe.structureTask();
    while (pipeline->calls == 0)
        QCoreApplication::processEvents();
    // The run is not cancelled here; the new generation alone must keep its answer from being
    // published.
    probe.renewSessionGeneration();
    pipeline->gate->fulfil(std::monostate {});
    waitUntilFinished(stale);
    EXPECT_EQ(viewModel.structuredText(), QString());
    // The clean file still holds the draft of the earlier completed run, not `late`.
    EXPECT_EQ(cleanText(), kTranscript);
}

} // namespace
} // namespace velmora::test
