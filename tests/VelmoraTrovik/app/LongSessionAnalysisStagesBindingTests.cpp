// The post-meeting analysis as the application installs it: without a run
// table every request fails as unavailable and leaves no run behind; with
// one the stages are the real ones.

#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"

#include "VelmoraTrovik/sessions/LongSessionStoreTestSupport.h"
#include "VelmoraTrovik/settings/SettingsTestStore.h"

#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRepository.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionAnalysisRunTable.h"
#include "VelmoraTrovik/sessions/analysisrecords/LongSessionSourceSegmenter.h"
#include "VelmoraTrovik/settings/AppSettings.h"

#include "support/FakeModelServer.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingCallResult.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Analysis = LongSessionPostMeetingAnalysis;

// Adds a purpose parameter to the store fixture, which supplies the environment, the clock and the
// session helpers; the test body reads it with GetParam().
class UnavailableAnalysisTest : public StoreTest,
                                public ::testing::WithParamInterface<LongSessionPromptPurpose> { };

TEST_P(UnavailableAnalysisTest, everyRequestFailsAsUnavailableWithoutARun)
{
    SettingsTestStore settingsStore;
    const std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    LongSessionAnalysisRunTable runs([] { return AppLanguage::en; });
    // The run table goes to the analysis but not to boundPostMeetingAnalysisStages(), and that
    // omission is what selects the unavailable stages. The table is still needed here to show that
    // it stays empty.
    LongSessionPostMeetingAnalysisRun analysis(
        { runs, environment, clock, boundPostMeetingAnalysisStages(environment) });
    Store store = createdStore();
    // Gives the session a real transcript, so the failure cannot be put down to missing text.
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("今天先把预算定下来。")) }));

    Analysis::RunRequest request;
    request.sessionDirectory = store.directory();
    request.rawText = QStringLiteral("今天先把预算定下来。");
    request.purpose = GetParam();
    int reports = 0;
    // waitFor() blocks in an event loop until the task ends, so the request and the counter
    // captured by reference outlive the run.
    const Result<Analysis::Outcome> outcome = QCoro::waitFor(analysis.run(
        request, *settings, [&](const Analysis::ExtractionProgress&) { ++reports; }, CancellationToken {}));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), Analysis::unavailableError());
    // No progress report means the request was turned down before extraction began.
    EXPECT_EQ(reports, 0);
    // A refused request must leave no trace in either place: no row in the run table and no
    // pending run id in the session.
    EXPECT_TRUE(LongSessionAnalysisRepository(runs, store.directory()).storedRuns().isEmpty());
    EXPECT_FALSE(loaded(store).pendingAnalysisRunID.has_value());
    // The id is random and matches no run, yet the answer is the same unavailable error, so
    // activation is refused as a whole and not for this id.
    EXPECT_EQ(analysis.activateCompletedRun(store.directory(), QUuid::createUuid()).error(),
        Analysis::unavailableError());
}

// With a run table the planner, the model call, the summary and title
// stages and the pure helpers the personal run leans on are the real ones.
TEST_F(StoreTest, theModelCallAndTheAnswerHelpersAreInstalled)
{
    using Stages = LongSessionPostMeetingAnalysisStages;
    // Only passed to the binding. The model calls below work on a separate table reached through
    // the context's repository, which is where their results are looked up.
    LongSessionAnalysisRunTable stageRuns([] { return AppLanguage::en; });
    const Stages stages = boundPostMeetingAnalysisStages(environment, &stageRuns);

    const QString spoken = QStringLiteral("今天先把预算定下来。下周再谈排期。");
    const QList<LongSessionSourceUnit> units
        = LongSessionSourceSegmenter::sourceUnits(spoken, QString(64, u'a'));
    const PostMeetingCapabilityProfile local = PostMeetingCapabilityProfile::resolved(
        StructureProviderKind::localHTTP, LongSessionPromptPurpose::personal, std::nullopt, std::nullopt);
    const Result<QList<LongSessionAnalysisWindow>> planned = stages.windows(units, spoken, local);
    ASSERT_TRUE(planned) << planned.error().message(AppLanguage::en).toStdString();
    // The installed planner must give the same windows as the segmenter called directly; two short
    // sentences fit into one.
    EXPECT_EQ(*planned, LongSessionSourceSegmenter::windows(units, spoken, local));
    ASSERT_EQ(planned->size(), 1);

    LongSessionMeetingCandidate card;
    card.id = QStringLiteral("W0001-C0001");
    card.title = QStringLiteral("预算先不动");
    card.sourceIDs = { QStringLiteral("S000001") };
    // The same card twice, id included, collapses into one.
    EXPECT_EQ(stages.deduplicateExactCandidates({ card, card }).size(), 1);
    // The title comes back without the spaces around it.
    EXPECT_EQ(stages.parsePresentation(QStringLiteral(R"({"title":" 周会 ","summary":"排期"})"), 1200),
        (Stages::Presentation { QStringLiteral("周会"), QStringLiteral("排期") }));
    // The filler at both ends, 关于 in front and 的想法 behind, is removed before the title is
    // accepted.
    EXPECT_EQ(stages.validateGeneratedTitle(
                  QStringLiteral("关于周末计划的想法"), LongSessionPromptPurpose::personal),
        Analysis::GeneratedTitleValidation::accepted(QStringLiteral("周末计划")));
    // The guards of the final presentation: a summary in the transcript's
    // language passes, leaked card ids go.
    const QString transcript = QStringLiteral("今天我们讨论了周末的计划，先去爬山，再去看电影。");
    EXPECT_EQ(stages.safePresentationField(QStringLiteral("周末先爬山再看电影"), transcript),
        QStringLiteral("周末先爬山再看电影"));
    // The brackets and the colon after the id go with it, so no stray punctuation is left in front
    // of the text.
    EXPECT_EQ(stages.removingInternalCandidateReferences(
                  QStringLiteral("[W0001-C0001]：先爬山"), { QStringLiteral("W0001-C0001") }, transcript),
        QStringLiteral("先爬山"));
    // The title input and mode of a personal run.
    EXPECT_EQ(
        stages.finalTitleInput({ card }, QStringLiteral("总结"), 1000, LongSessionPromptPurpose::personal),
        QStringLiteral("[FINAL_PERSONAL_INSIGHT_TITLES]\n[PERSONAL_SUMMARY] 总结\n[W0001-C0001] discussion | "
                       "预算先不动"));
    EXPECT_EQ(stages.makePersonalTitleMode(3000, std::nullopt, true).id,
        QStringLiteral("post_personal_title_json_v7_sharp"));

    // From here on the stages talk to a local server that gives the same answer to each request
    // until the answer is replaced.
    FakeModelServer server;
    server.answerAlways(ModelAnswer::reply(QStringLiteral(R"({"title":"周会"})")));
    SettingsTestStore settingsStore;
    const std::unique_ptr<AppSettings> settings = settingsStore.makeSettings();
    settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
    settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
    settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
    // With this endpoint kind the run is expected to record "ollama-native" as its actual
    // provider, checked after the call.
    settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
    const Store store = createdStore();
    LongSessionAnalysisRunTable runs([] { return AppLanguage::en; });
    const LongSessionAnalysisRepository repository(runs, store.directory());
    LongSessionAnalysisRun run;
    run.id = QUuid::createUuid();
    run.sessionID = loaded(store).sessionID;
    run.startedAt = clock.wallNow();
    run.updatedAt = clock.wallNow();
    // The run has to be stored before the call, which writes the provider it used into that
    // record.
    ASSERT_TRUE(repository.createRun(run));
    const std::optional<QString> hint;
    const std::shared_ptr<StructurePipeline> pipeline = server.makePipeline();
    const LongSessionAnalysisStageContext context { repository, *settings, hint, pipeline, store.directory(),
        {} };
    Stages::CallRequest call;
    call.input = QStringLiteral("[S000001] 今天先把预算定下来。");
    call.mode.id = QStringLiteral("post_meeting_probe_json_v1");
    call.mode.systemPrompt = QStringLiteral("Title it.");
    call.mode.userPromptTemplate = QStringLiteral("{{transcript}}");
    call.mode.maxOutputTokens = 128;
    call.mode.localMaxOutputTokens = 128;
    call.maxOutputTokens = 128;
    const Result<Analysis::CallResult> answer
        = QCoro::waitFor(stages.performCall(std::move(call), run, context));
    ASSERT_TRUE(answer) << answer.error().message(AppLanguage::en).toStdString();
    // The call hands back the model's text as it came; reading the JSON is left to the stages that
    // use it.
    EXPECT_EQ(answer->output, QStringLiteral(R"({"title":"周会"})"));
    // One request for one call; the count is cumulative, so the later checks expect 2 and then 3.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(repository.loadRun(run.id)->actualProviderID, QStringLiteral("ollama-native"));

    // A title over the limit gets its one shortening call.
    const Result<std::optional<QString>> title = QCoro::waitFor(stages.acceptedTitleAfterOptionalShortening(
        Analysis::GeneratedTitleValidation::overLanguageLimit(QString(31, QChar(0x4F1A))),
        LongSessionPromptPurpose::meeting, QStringLiteral("meeting-title-shortening"), run, context));
    // The input was a title of 31 characters already judged too long. The server still answers
    // with the short title, which is parsed out of the JSON and accepted after a single request.
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, QStringLiteral("周会"));
    EXPECT_EQ(server.requests().size(), 2u);

    // The summary of a local run's cards: one call over all of them.
    server.answerAlways(ModelAnswer::reply(QStringLiteral(R"({"summary":"先定预算"})")));
    // Set on the local object that is passed to the summary stage; the test does not store the run
    // again.
    run.providerGroup = QStringLiteral("local:qwen3:8b");
    PostMeetingCapabilityProfile profile;
    // The single short card stays far below this limit, so there is nothing to split.
    profile.mergeInputCharacterLimit = 2000;
    profile.mergeOutputTokens = 2048;
    const Result<std::optional<QString>> summary
        = QCoro::waitFor(stages.generatePersonalSummary({ card }, profile, run, context));
    ASSERT_TRUE(summary) << summary.error().message(AppLanguage::en).toStdString();
    EXPECT_EQ(*summary, QStringLiteral("先定预算"));
    // Has to stop the test on a mismatch, because back() on an empty list is undefined.
    ASSERT_EQ(server.requests().size(), 3u);
    // The opening of the prompt shows that the summary stage sent this request, not the title
    // stages before it.
    EXPECT_TRUE(server.requests().back().systemPrompt.startsWith(u"Write a clear, standalone"));
}

INSTANTIATE_TEST_SUITE_P(Purposes, UnavailableAnalysisTest,
    ::testing::Values(LongSessionPromptPurpose::personal, LongSessionPromptPurpose::meeting),
    [](const auto& info) {
        // Gives the tests readable names in place of an index. A purpose added to the values needs
        // its own branch here, since GoogleTest requires the names in a suite to be unique.
        return info.param == LongSessionPromptPurpose::personal ? std::string("personal")
                                                                : std::string("meeting");
    });

} // namespace
} // namespace velmora::test
