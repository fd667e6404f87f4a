// A personal analysis run end to end: its model calls go through the real
// structure pipeline to a model server on loopback, the run stores
// "final.json", and the coordinator's final insights show the result once
// the (scripted) activation published it.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"
#include "VelmoraTrovik/sessions/insights/LongSessionInsightPhase.h"

#include "VelmoraBase/net/HttpClient.h"
#include "VelmoraTrovik/llm/StructurePipeline.h"
#include "VelmoraTrovik/llm/StructureRuntimeSettings.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/sessions/store/LongSessionInsightState.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The run's extraction and title modes both come from here and differ only in their id. Neither
// prompt text contains the markers the server handler searches for, so those have to reach the
// request from outside the mode.
StructureMode callMode(const QString& id)
{
    StructureMode mode;
    mode.id = id;
    mode.systemPrompt = QStringLiteral("Read the source units.");
    mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    mode.maxOutputTokens = 512;
    mode.localMaxOutputTokens = 512;
    return mode;
}

// One call of the run through the pipeline, on the local provider the
// settings name.
QCoro::Task<Result<Analysis::CallResult>> callThroughPipeline(Stages::CallRequest call,
    const AppSettings& settings, std::shared_ptr<StructurePipeline> pipeline, CancellationToken cancel)
{
    // The coroutine takes the call, the pipeline and the cancellation token by value, so its frame
    // keeps them alive across the suspension. The settings come by reference and are read only
    // before the co_await.
    StructurePipeline::RunArguments arguments;
    arguments.request.transcript = call.input;
    arguments.request.mode = call.mode;
    // Matches the provider kind the fixture constructor stores in the settings.
    arguments.preferred = StructureProviderKind::localHTTP;
    arguments.config = structureRuntimeConfig(settings);
    arguments.requestID = QUuid::createUuid();
    arguments.localTaskKind = StructureInferenceTaskKind::userStructure;
    arguments.cancellation = cancel;
    Result<StructureResult> answer = co_await pipeline->run(std::move(arguments));
    if (!answer)
        co_return std::unexpected(answer.error());
    // The structured text is passed on twice, as the call's own text and inside the full result;
    // the last member stays value-initialised.
    co_return Analysis::CallResult { answer->structuredText, *answer, {} };
}

ScriptedResponse completion(const QString& content)
{
    const QJsonObject message { { QStringLiteral("role"), QStringLiteral("assistant") },
        { QStringLiteral("content"), content } };
    // A finish reason of "stop" marks the answer as complete; "length" would mean it was cut off
    // at the token limit.
    const QJsonObject choice { { QStringLiteral("index"), 0 }, { QStringLiteral("message"), message },
        { QStringLiteral("finish_reason"), QStringLiteral("stop") } };
    return ScriptedResponse::json(QJsonObject { { QStringLiteral("choices"), QJsonArray { choice } } });
}

class AnalysisRunSmokeTest : public CoordinatorTest {
protected:
    AnalysisRunSmokeTest()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        // The base URL ends at /v1 while the handler is registered on /v1/chat/completions, so the
        // client side has to append the rest of the path.
        settings->setStructureLocalHTTPBaseURL(server.url(QStringLiteral("/v1")).toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:4b"));
        settings->setStructureLocalEndpointKindStorage(QStringLiteral("openaiCompat"));
        // The model answers the extraction with one point per unit and the
        // title call with a title.
        server.setHandler("POST", QStringLiteral("/v1/chat/completions"), [](const RecordedRequest& request) {
            // A body without this marker falls through to the title answer. An unexpected extra
            // call would therefore still get a reply, and would show up in the test's request
            // count.
            if (request.body.contains("CORE_SOURCE_UNITS")) {
                // Each answer line is a unit id, a space and the point: "S000001 周三发布第一版" ends up
                // as an item titled "周三发布第一版". A body holding both units would get only the first
                // one's line.
                const bool first = request.body.contains("S000001");
                return completion(first ? QStringLiteral("S000001 周三发布第一版")
                                        : QStringLiteral("S000002 先修好登录问题"));
            }
            return completion(QStringLiteral("发布计划"));
        });

        // Starts from the scripted stages and replaces four of them: the two mode makers, the
        // model call and the activation. The others stay scripted.
        Stages stages = script.stages();
        stages.makeExtractionMode
            = [](qint64, LongSessionPromptPurpose, bool, bool, const std::optional<QString>&,
                  const std::optional<PersonalSourceFrame>&) {
                  return callMode(QStringLiteral("post_personal_extract"));
              };
        stages.makePersonalTitleMode = [](qint64, const std::optional<QString>&, bool) {
            return callMode(QStringLiteral("post_personal_title_json_v5_sharp"));
        };
        // This lambda only returns the task of callThroughPipeline and is no coroutine itself, so
        // no suspended frame depends on the lambda object.
        stages.performCall = [](Stages::CallRequest call, LongSessionAnalysisRun&,
                                 const Stages::Context& context) {
            return callThroughPipeline(std::move(call), context.settings, context.pipeline, context.cancel);
        };
        stages.activateCompletedRun
            = [this](const QString& directory, const QUuid& runID) { return activate(directory, runID); };
        // The stages are moved in here, so replacements have to be made above this point to reach
        // the run.
        realAnalysis = std::make_unique<LongSessionPostMeetingAnalysisRun>(
            LongSessionPostMeetingAnalysisRun::Dependencies {
                analysisRuns, environment, clock, std::move(stages) });

        LongSessionCoordinator::Operations ops = operations();
        ops.makeStructurePipeline = [this] {
            StructurePipeline::Dependencies dependencies { .interfaceLanguage
                = [] { return AppLanguage::en; } };
            dependencies.session = &session;
            // The pipeline and its HTTP session use the system clock, since requests cross a real
            // loopback socket; the run itself gets the fixture's clock.
            dependencies.clock = &Clock::system();
            return std::make_shared<StructurePipeline>(std::move(dependencies));
        };
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, std::move(ops));
        // A raw pointer: realAnalysis keeps ownership. The coordinator is inherited, so without
        // the reset in the destructor it would outlive this class's members and be left pointing
        // at a destroyed analysis.
        deps.postMeetingAnalysis = realAnalysis.get();
        // This replaces the coordinator the base class held, so the probe is rebuilt in place
        // right after, bound to the new one.
        coordinator = LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // The coordinator goes before the analysis and the server it uses.
    ~AnalysisRunSmokeTest() override { coordinator.reset(); }

    // Publishes the run's final artifact into the manifest, as activation
    // does: its items become the session's final notes.
    Result<Analysis::Activation> activate(const QString& directory, const QUuid& runID)
    {
        // Recorded before anything can fail, so the list counts activation attempts, not
        // successes.
        activations.append(runID);
        const LongSessionAnalysisRepository repository(analysisRuns, directory);
        const std::optional<LongSessionMeetingArtifact> artifact
            = repository.loadArtifact<LongSessionMeetingArtifact>(runID, QStringLiteral("final.json"));
        // ASSERT_TRUE returns void and cannot be used in a function with a result, hence the
        // expectation followed by an explicit error return.
        EXPECT_TRUE(artifact.has_value());
        if (!artifact)
            return std::unexpected(
                Error(LongSessionAnalysisRepositoryError::activationFailed(QStringLiteral("none"))));
        Stages::UnitsByID units;
        // Cuts the transcript into units again, under the revision hash stored in the artifact,
        // and keys them by id for turning the artifact's items into insight items.
        for (const LongSessionSourceUnit& unit :
            LongSessionSourceSegmenter::sourceUnits(viewModel.rawText(), artifact->sourceRevisionSHA256))
            units.insert(unit.id, unit);
        LongSessionInsightState state;
        state.updatedAt = clock.wallNow();
        state.phase = QStringLiteral("completed");
        // Asks the script for a new set of stages, because the constructor moved its own set into
        // the analysis.
        state.finalItems = script.stages().materializeInsightItems(artifact->items, units);
        state.finalNotesGenerated = true;
        state.summary = artifact->summary;
        auto written
            = storeAt(directory).updateManifest([&](Manifest& manifest) -> Result<Store::ManifestChange> {
                  // The insights, the active run and the cleared pending run change in one
                  // manifest update, so the manifest does not name this run as active without its
                  // notes.
                  manifest.insights = state;
                  manifest.activeAnalysisRunID = runID;
                  manifest.pendingAnalysisRunID.reset();
                  return Store::ManifestChange::write;
              });
        if (!written) {
            ADD_FAILURE() << written.error().message(AppLanguage::en).toStdString();
            return std::unexpected(written.error());
        }
        // The meeting title is not part of the state written above; it travels on in this return
        // value.
        return Analysis::Activation { runID, state, artifact->meetingTitle };
    }

    // The server, session and script are declared before realAnalysis, so they are destroyed after
    // it.
    LoopbackHttpServer server;
    HttpClient session { Clock::system() };
    ScriptedStages script;
    std::unique_ptr<LongSessionPostMeetingAnalysisRun> realAnalysis;
    QList<QUuid> activations;
};

TEST_F(AnalysisRunSmokeTest, aPersonalRunThroughThePipelineReachesTheScreenAsFinalItems)
{
    // Two sentences give two units, S000001 and S000002, each in its own window. That makes two
    // extraction calls plus one title call, three requests in all.
    const QString text = QStringLiteral("我们周三发布第一版。发布前先修好登录问题。");
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, text) }));
    ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
    auto item = Store::historyItem(store.directory(), true, false, environment);
    ASSERT_TRUE(item.has_value());
    coordinator->openHistoricalSession(*item, true, false);
    ASSERT_TRUE(viewModel.isActiveSessionDirectory(store.directory()));
    // Activation cuts its units from this raw text, so the opened session must show exactly what
    // was stored.
    ASSERT_EQ(viewModel.rawText(), text);
    probe.insightsState().liveInsightsSwitched(true);
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::personal);

    // The two probe calls above only prepare the state; this selection starts the run.
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::personal, *settings);
    // The wait ends once generation is no longer in flight, whether it succeeded or failed; the
    // checks below tell the two apart.
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }, 20000));

    // Two extraction calls and the title call reached the model server.
    EXPECT_EQ(server.requestCount(), 3);
    // Has to stop the test on failure, because front() below is undefined on an empty list.
    ASSERT_EQ(activations.size(), 1);
    const LongSessionAnalysisRepository repository(analysisRuns, store.directory());
    const auto run = repository.loadRun(activations.front());
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, LongSessionAnalysisRunStatus::completed);
    EXPECT_EQ(run->completedWindowIDs, (QStringList { QStringLiteral("W0001"), QStringLiteral("W0002") }));
    const auto artifact = repository.loadArtifact<LongSessionMeetingArtifact>(
        activations.front(), QStringLiteral("final.json"));
    ASSERT_TRUE(artifact.has_value());
    EXPECT_EQ(artifact->meetingTitle, QStringLiteral("发布计划"));
    ASSERT_EQ(artifact->items.size(), 2);
    EXPECT_EQ(artifact->items.front().title, QStringLiteral("周三发布第一版"));

    // On a mismatch the view model's error text is printed, which tells why the run did not
    // complete.
    EXPECT_EQ(viewModel.insightPhase(), LongSessionInsightPhase::completed)
        << viewModel.insightError().value_or(QString()).toStdString();
    QStringList shown;
    for (const LongSessionInsightItem& final : viewModel.insights().insightFinalItems())
        shown.append(final.point);
    // Compares content and order: the points appear in the order of their source units, without
    // the unit ids.
    EXPECT_EQ(shown, (QStringList { QStringLiteral("周三发布第一版"), QStringLiteral("先修好登录问题") }));
    EXPECT_EQ(viewModel.sessionTitle(), QStringLiteral("发布计划"));
}

} // namespace
} // namespace velmora::test
