// A finished personal recording's final insights through the coordinator
// with the application's own analysis, on the local (Ollama chat) and the
// cloud lane: every stage of the personal road calls a model server on
// loopback, and the completed run's cards, summary and title reach the
// screen and the manifest.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/analysis/PersonalModelAnswers.h"
#include "VelmoraTrovik/app/LongSessionUnavailableAnalysisStages.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "support/FakeModelServer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;

const QString kKey = QStringLiteral("Zq7RkW2pLx9Vt4NbHh3c");

// What a call of the personal road is, by its prompt.
QString callKind(const ModelRequest& request)
{
    const QString& system = request.systemPrompt;
    if (system.startsWith(u"Identify the narrative"))
        return QStringLiteral("frame");
    if (system.startsWith(u"Extract"))
        return QStringLiteral("extract");
    if (system.startsWith(u"逐卡执行来源保真"))
        return QStringLiteral("review");
    if (system.startsWith(u"Identify cross-segment"))
        return QStringLiteral("group");
    if (system.startsWith(u"Review the candidate cards"))
        return QStringLiteral("rewrite");
    if (system.startsWith(u"Organize"))
        return QStringLiteral("organize");
    if (system.startsWith(u"Reassess"))
        return QStringLiteral("priority");
    if (personal_answers::isSummaryCall(system))
        return QStringLiteral("summary");
    if (personal_answers::isTitleCall(request))
        return QStringLiteral("title");
    return QStringLiteral("other");
}

class PersonalFinalInsights : public CoordinatorTest, public ::testing::WithParamInterface<bool> {
protected:
    PersonalFinalInsights()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        if (GetParam()) {
            settings->setStructureProviderStorage(QStringLiteral("cloud"));
            settings->setStructureCloudBaseURL(server.cloudURL().toString());
            settings->setStructureCloudModel(QStringLiteral("gpt-test"));
            (void)settings->setStructureCloudAPIKeyStorage(kKey);
            settings->setCloudPrivacyAcknowledged(true);
            settings->setCloudPrivacyAcknowledgedHost(QStringLiteral("127.0.0.1"));
        } else {
            settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
            settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
            settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
            settings->setStructureLocalEndpointKindStorage(QStringLiteral("ollama"));
        }
        server.setScript([this](const ModelRequest& request) {
            if (hostile)
                if (std::optional<ModelAnswer> replaced = hostile(request))
                    return *replaced;
            return personal_answers::answer(request).value_or(ModelAnswer::failure(500));
        });
        LongSessionCoordinator::Operations ops = operations();
        ops.makeStructurePipeline = [this] { return server.makePipeline(); };
        LongSessionCoordinator::Dependencies deps = dependencies(viewModel, initialAsr, whisper, std::move(ops));
        deps.postMeetingAnalysis = &realAnalysis;
        coordinator = LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    // A finished personal recording opened from the history, analysed.
    Store finishedRecording(const QString& text)
    {
        Store store = createdStore();
        EXPECT_TRUE(store.upsertSegments({ segment(0, text) }));
        EXPECT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
        auto item = Store::historyItem(store.directory(), true, false, environment);
        EXPECT_TRUE(item);
        coordinator->openHistoricalSession(*item, true, false);
        viewModel.setLiveInsightsEnabled(true);
        viewModel.setInsightPromptPurpose(LongSessionPromptPurpose::personal);
        viewModel.setInsightPromptPurposeSelectedByUser(true);
        coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::personal, *settings);
        EXPECT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));
        return store;
    }

    QStringList callKinds() const
    {
        QStringList kinds;
        for (const ModelRequest& request : server.requests())
            kinds.append(callKind(request));
        return kinds;
    }

    FakeModelServer server;
    std::function<std::optional<ModelAnswer>(const ModelRequest&)> hostile;
    LongSessionPostMeetingAnalysisRun realAnalysis { LongSessionPostMeetingAnalysisRun::Dependencies {
        analysisRuns, environment, clock, unavailablePostMeetingAnalysisStages(environment, &analysisRuns) } };
};

const QString kRecording = QStringLiteral("我想先把登录修好。登录问题最要紧。周三发布第一版。第一版先给内部。"
                                          "测试要提前安排。测试需要两个人。");

TEST_P(PersonalFinalInsights, aFinishedRecordingShowsItsCardsSummaryAndTitle)
{
    const Store store = finishedRecording(kRecording);

    const QStringList kinds = callKinds();
    SCOPED_TRACE(kinds.join(u' ').toStdString());
    // Locally the window's cards go straight to the summary; the cloud reads
    // the frame, reviews the cards and consolidates and organises them first.
    const QStringList expected = GetParam()
        ? QStringList { u"frame"_qs, u"extract"_qs, u"review"_qs, u"group"_qs, u"rewrite"_qs, u"rewrite"_qs,
              u"rewrite"_qs, u"organize"_qs, u"priority"_qs, u"summary"_qs, u"title"_qs }
        : QStringList { u"extract"_qs, u"summary"_qs, u"title"_qs };
    EXPECT_EQ(kinds, expected);
    for (const ModelRequest& sent : server.requests())
        EXPECT_EQ(sent.lane, GetParam() ? ModelRequest::Lane::cloud : ModelRequest::Lane::local);

    const Store::Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.activeAnalysisRunID);
    EXPECT_EQ(manifest.pendingAnalysisRunID, std::nullopt);
    ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
    // Six spoken sentences; the cloud merges them two by two.
    EXPECT_EQ(manifest.insights->finalItems->size(), GetParam() ? 3 : 6);
    EXPECT_EQ(viewModel.insightFinalItems().size(), manifest.insights->finalItems->size());
    for (const LongSessionInsightItem& shown : viewModel.insightFinalItems()) {
        ASSERT_TRUE(shown.sourceQuote);
        EXPECT_TRUE(kRecording.contains(*shown.sourceQuote)) << shown.sourceQuote->toStdString();
        EXPECT_TRUE(kRecording.contains(shown.point)) << shown.point.toStdString();
    }
    const QString summary = personal_answers::summaryText(true);
    EXPECT_EQ(manifest.insights->summary, std::optional<QString>(summary));
    EXPECT_EQ(viewModel.insightSummary(), summary);
    EXPECT_EQ(manifest.insights->effectiveOverview().status, LongSessionOverviewState::Status::completed);
    EXPECT_EQ(manifest.displayTitle, std::optional<QString>(personal_answers::titleText(true)));
    EXPECT_EQ(viewModel.sessionTitle(), personal_answers::titleText(true));

    const LongSessionAnalysisRun run = LongSessionAnalysisRepository(analysisRuns, store.directory())
                                           .loadRun(*manifest.activeAnalysisRunID)
                                           .value();
    EXPECT_EQ(run.kind, LongSessionAnalysisRunKind::postPersonal);
    EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::completed);
    EXPECT_EQ(run.activationStatus, LongSessionAnalysisActivationStatus::activated);
}

INSTANTIATE_TEST_SUITE_P(Lanes, PersonalFinalInsights, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "cloud" : "local"; });

} // namespace
} // namespace velmora::test
