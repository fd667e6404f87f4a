// A finished personal recording's final insights through the coordinator
// with the application's own analysis, on the local (Ollama chat) and the
// cloud lane: every stage of the personal road calls a model server on
// loopback, and the completed run's cards, summary and title reach the
// screen and the manifest.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/analysis/HostileAnswers.h"
#include "VelmoraTrovik/analysis/PersonalModelAnswers.h"
#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/sessions/analysis/personal/PersonalSummaryInputs.h"
#include "support/FakeModelServer.h"
#include "support/WaitUntil.h"

#include <QRegularExpression>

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
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, std::move(ops));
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
        probe.insightsState().liveInsightsSwitched(true);
        probe.insightsState().purposeAssigned(LongSessionPromptPurpose::personal);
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

    // Before the server, so that it outlasts its thread, which reads it
    // while it answers.
    std::function<std::optional<ModelAnswer>(const ModelRequest&)> hostile;
    FakeModelServer server;
    LongSessionPostMeetingAnalysisRun realAnalysis { LongSessionPostMeetingAnalysisRun::Dependencies {
        analysisRuns, environment, clock,
        boundPostMeetingAnalysisStages(environment, &analysisRuns) } };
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
    EXPECT_EQ(viewModel.insights().insightFinalItems().size(), manifest.insights->finalItems->size());
    for (const LongSessionInsightItem& shown : viewModel.insights().insightFinalItems()) {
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

// The overview alone, regenerated from the finished recording's notes on the
// local lane: one summary call over the notes as they stand, the new summary
// on the screen and in the manifest, cards and title untouched. The cloud
// provider offers no retry.
TEST_P(PersonalFinalInsights, anOverviewRetryRewritesTheSummaryFromTheNotesOnTheLocalLane)
{
    const Store store = finishedRecording(kRecording);
    const Store::Manifest before = loaded(store);
    ASSERT_TRUE(before.insights && before.insights->finalItems);
    const qsizetype sent = qsizetype(server.requests().size());
    const QString retried = QStringLiteral("我会先修登录，测试安排好之后再发布第一版。");
    hostile = [&](const ModelRequest& request) -> std::optional<ModelAnswer> {
        if (!personal_answers::isSummaryCall(request.systemPrompt))
            return std::nullopt;
        return ModelAnswer::reply(QStringLiteral(R"({"summary":"%1"})").arg(retried));
    };

    coordinator->retryInsightOverview();
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));

    const Store::Manifest after = loaded(store);
    ASSERT_TRUE(after.insights);
    EXPECT_EQ(after.insights->finalItems, before.insights->finalItems);
    EXPECT_EQ(after.displayTitle, before.displayTitle);
    if (GetParam()) {
        EXPECT_EQ(qsizetype(server.requests().size()), sent);
        EXPECT_EQ(after.insights->summary, before.insights->summary);
        return;
    }
    const std::vector<ModelRequest> requests = server.requests();
    ASSERT_EQ(qsizetype(requests.size()), sent + 1);
    EXPECT_EQ(callKind(requests.back()), u"summary"_qs);
    EXPECT_TRUE(requests.back().userPrompt.contains(u"[OV-0]"_qs));
    EXPECT_EQ(after.insights->summary, std::optional<QString>(retried));
    EXPECT_EQ(after.insights->overview,
        std::optional<LongSessionOverviewState>(
            { LongSessionOverviewState::Status::completed, 0, 0, std::nullopt }));
    EXPECT_EQ(viewModel.insightSummary(), retried);
}

// The first card id the prompt lists.
QString firstCardID(const QString& prompt)
{
    static const QRegularExpression card(QStringLiteral(R"(\[((?:W\d{4}-C\d{4})|(?:M-[0-9a-f]+))\])"));
    return card.match(prompt).captured(1);
}

// Hostile answers in place of the summary, on either lane: the cards stay
// and quote the speaker. A summary that passes is in the transcript's
// language; one that does not leaves the overview failed on the local lane
// and ends the cloud run failed, ready to go on, with nothing published.
TEST_P(PersonalFinalInsights, hostileSummaryAnswersNeverReachTheManifestUnchecked)
{
    for (const HostileAnswer& row : hostileAnswers()) {
        SCOPED_TRACE(row.name);
        hostile = [&](const ModelRequest& request) -> std::optional<ModelAnswer> {
            if (!personal_answers::isSummaryCall(request.systemPrompt))
                return std::nullopt;
            return ModelAnswer::reply(row.text);
        };
        const Store store = finishedRecording(kRecording);
        const Store::Manifest manifest = loaded(store);
        std::optional<QString> summary = PostMeetingAnalysis::parseCompletePersonalSummary(row.text);
        if (summary && !personal_answers::writtenInChinese(*summary))
            summary.reset();
        if (GetParam() && !summary) {
            EXPECT_EQ(manifest.activeAnalysisRunID, std::nullopt);
            ASSERT_TRUE(manifest.pendingAnalysisRunID);
            EXPECT_EQ(LongSessionAnalysisRepository(analysisRuns, store.directory())
                          .loadRun(*manifest.pendingAnalysisRunID)
                          ->status,
                LongSessionAnalysisRunStatus::failed);
            ASSERT_TRUE(manifest.insights);
            EXPECT_TRUE(manifest.insights->finalItems.value_or(QList<LongSessionInsightItem> {}).isEmpty());
            EXPECT_TRUE(manifest.insights->summary.value_or(QString()).isEmpty());
            continue;
        }
        ASSERT_TRUE(manifest.activeAnalysisRunID);
        ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
        EXPECT_EQ(manifest.insights->finalItems->size(), GetParam() ? 3 : 6);
        for (const LongSessionInsightItem& item : *manifest.insights->finalItems)
            EXPECT_TRUE(kRecording.contains(item.point)) << item.point.toStdString();
        EXPECT_EQ(manifest.insights->summary, summary);
        EXPECT_EQ(manifest.insights->effectiveOverview().status,
            summary ? LongSessionOverviewState::Status::completed : LongSessionOverviewState::Status::failed);
        EXPECT_EQ(viewModel.insightSummary(), summary.value_or(QString()));
        EXPECT_EQ(manifest.displayTitle, std::optional<QString>(personal_answers::titleText(true)));
    }
}

// Hostile answers in place of the title: the run completes with its cards
// and summary, and the title is the one a careful reader takes from the
// answer, or none.
TEST_P(PersonalFinalInsights, hostileTitleAnswersGiveTheReadersTitleOrNone)
{
    for (const HostileAnswer& row : hostileAnswers()) {
        SCOPED_TRACE(row.name);
        hostile = [&](const ModelRequest& request) -> std::optional<ModelAnswer> {
            if (!personal_answers::isTitleCall(request))
                return std::nullopt;
            return ModelAnswer::reply(row.text);
        };
        const Store store = finishedRecording(kRecording);
        const Store::Manifest manifest = loaded(store);
        ASSERT_TRUE(manifest.activeAnalysisRunID);
        ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
        EXPECT_EQ(manifest.insights->finalItems->size(), GetParam() ? 3 : 6);
        EXPECT_EQ(manifest.insights->summary, std::optional<QString>(personal_answers::summaryText(true)));
        EXPECT_EQ(manifest.displayTitle, row.title);
    }
}

// A summary and a title that cite one of the run's own cards lose the id.
TEST_P(PersonalFinalInsights, theRunsOwnCardIdsAreRemovedFromTheSummaryAndTitle)
{
    QString leaked;
    hostile = [&](const ModelRequest& request) -> std::optional<ModelAnswer> {
        if (personal_answers::isSummaryCall(request.systemPrompt)) {
            leaked = firstCardID(request.userPrompt);
            return ModelAnswer::reply(
                QStringLiteral(R"({"summary":"[%1]：我想先把登录修好，再发布第一版。"})").arg(leaked));
        }
        if (personal_answers::isTitleCall(request))
            return ModelAnswer::reply(
                QStringLiteral(R"({"title":"[%1] 登录安排"})").arg(firstCardID(request.userPrompt)));
        return std::nullopt;
    };
    const Store store = finishedRecording(kRecording);
    EXPECT_FALSE(leaked.isEmpty());
    const Store::Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    EXPECT_EQ(manifest.insights->summary, std::optional<QString>(u"我想先把登录修好，再发布第一版。"_qs));
    EXPECT_EQ(manifest.displayTitle, std::optional<QString>(u"登录安排"_qs));
}

// A summary that is nothing but a card id is no summary: locally the
// overview is failed and the cards published, on the cloud the run fails
// and publishes nothing. (An English recording, so that the id alone is in
// the recording's script.)
TEST_P(PersonalFinalInsights, aSummaryOfNothingButACardIdIsNotPublished)
{
    const QString recording
        = QStringLiteral("I want to fix the login first. The login bug matters most. "
                         "We ship the first version on Wednesday. It goes to the team first. "
                         "Testing has to be planned early. Testing needs two people.");
    hostile = [&](const ModelRequest& request) -> std::optional<ModelAnswer> {
        if (!personal_answers::isSummaryCall(request.systemPrompt))
            return std::nullopt;
        return ModelAnswer::reply(
            QStringLiteral(R"({"summary":"[%1]"})").arg(firstCardID(request.userPrompt)));
    };
    const Store store = finishedRecording(recording);
    const Store::Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    EXPECT_TRUE(manifest.insights->summary.value_or(QString()).isEmpty());
    if (GetParam()) {
        EXPECT_EQ(manifest.activeAnalysisRunID, std::nullopt);
        ASSERT_TRUE(manifest.pendingAnalysisRunID);
        const LongSessionAnalysisRun run = LongSessionAnalysisRepository(analysisRuns, store.directory())
                                               .loadRun(*manifest.pendingAnalysisRunID)
                                               .value();
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::failed);
        EXPECT_EQ(run.error, std::optional<QString>(u"personal-summary-failed"_qs));
        return;
    }
    ASSERT_TRUE(manifest.insights->finalItems);
    EXPECT_EQ(manifest.insights->finalItems->size(), 6);
    EXPECT_EQ(manifest.insights->effectiveOverview().status, LongSessionOverviewState::Status::failed);
}

INSTANTIATE_TEST_SUITE_P(Lanes, PersonalFinalInsights, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "cloud" : "local"; });

} // namespace
} // namespace velmora::test
