// A finished meeting's final insights through the coordinator with the
// application's own analysis: the real meeting pipeline calls a model
// server on loopback, and the completed run's activation reaches the screen
// and the manifest.

#include "LongSessionFlowTestSupport.h"

#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/longsession/LongSessionInsightScreen.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/sessions/analysis/LongSessionPostMeetingAnalysisRun.h"
#include "VelmoraTrovik/settings/LongSessionSettings.h"
#include "support/FakeModelServer.h"
#include "support/LongSessionPhaseDrive.h"
#include "support/WaitUntil.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Store = LongSessionTranscriptStore;

// The base fixture has already built a coordinator by the time this constructor body runs. The
// settings are pointed at the loopback server before withAnalysis builds the one these tests use.
// The server and realAnalysis are members, so both exist before the constructor body uses them.
class MeetingFinalInsights : public CoordinatorTest {
protected:
    MeetingFinalInsights()
    {
        settings->setAppLanguageRaw(QStringLiteral("en"));
        settings->setStructureProviderStorage(QStringLiteral("localHTTP"));
        settings->setStructureLocalHTTPBaseURL(server.localURL().toString());
        settings->setStructureLocalHTTPModel(QStringLiteral("qwen3:8b"));
        // The script tells requests apart by their prompt alone. A prompt holding a source unit
        // such as [S000001] gets one topic with one decision, and both cite the captured id
        // S000001. A prompt without a unit gets the title and summary. Citing an id taken from the
        // prompt keeps the answer tied to a unit that was really sent.
        server.setScript([](const ModelRequest& request) {
            static const QRegularExpression unit(QStringLiteral(R"(\[(S\d{6})\])"));
            const QString id = unit.match(request.userPrompt).captured(1);
            if (!id.isEmpty())
                return ModelAnswer::reply(QStringLiteral(
                    R"({"topics":[{"topicTitle":"发布计划","narrative":"团队确认下周三发布第一版。","narrativeSourceIDs":["%1"],"outcomes":[{"type":"decision","title":"下周三发布第一版","detail":"团队确认下周三发布第一版。","sourceIDs":["%1"]}]}]})")
                                              .arg(id));
            return ModelAnswer::reply(
                QStringLiteral(R"({"title":"发布计划","summary":"团队确认了发布日期。"})"));
        });
        withAnalysis();
    }

    // The coordinator over the current hooks, with the application's meeting
    // analysis.
    void withAnalysis()
    {
        LongSessionCoordinator::Dependencies deps
            = dependencies(viewModel, initialAsr, whisper, operations());
        deps.postMeetingAnalysis = &realAnalysis;
        // The probe is built from the coordinator, so replacing the coordinator means the probe
        // has to be constructed again in place before its next use. A test that changes the hooks
        // calls withAnalysis once more for the same reason.
        coordinator = LongSessionCoordinatorTestAccess::make(hooks, std::move(deps));
        ::new (&probe) LongSessionCoordinatorTestProbe { *coordinator };
    }

    FakeModelServer server;
    // The run and its bound stages are given the same analysisRuns, so what the stages store is
    // what the run later loads and activates.
    LongSessionPostMeetingAnalysisRun realAnalysis { LongSessionPostMeetingAnalysisRun::Dependencies {
        analysisRuns, environment, clock,
        boundPostMeetingAnalysisStages(environment, &analysisRuns) } };
};

TEST_F(MeetingFinalInsights, aFinishedMeetingShowsItsTopicsSummaryAndTitle)
{
    const QString text = QStringLiteral("团队确认下周三发布第一版。测试下周一开始。");
    Store store = createdStore();
    ASSERT_TRUE(store.upsertSegments({ segment(0, text) }));
    ASSERT_TRUE(store.markTerminal(utc(2026, 1, 2, 3, 10), 600, 14, QStringLiteral("complete")));
    auto item = Store::historyItem(store.directory(), true, false, environment);
    ASSERT_TRUE(item);
    coordinator->openHistoricalSession(*item, true, false);
    probe.insightsState().liveInsightsSwitched(true);
    probe.insightsState().purposeAssigned(LongSessionPromptPurpose::meeting);

    // The purpose is already meeting here, so what follows comes from selecting it for an opened
    // session and not from a change of purpose.
    coordinator->selectInsightPromptPurpose(LongSessionPromptPurpose::meeting, *settings);
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));

    // The wait above would also end at once if no analysis had begun. The recorded requests show
    // that the model was really asked.
    EXPECT_FALSE(server.requests().empty());
    const Store::Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.activeAnalysisRunID);
    // Activation moves the run from pending to active, so a pending id left beside the active one
    // would mean that it ended halfway.
    EXPECT_EQ(manifest.pendingAnalysisRunID, std::nullopt);
    ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
    EXPECT_FALSE(manifest.insights->finalItems->isEmpty());
    EXPECT_EQ(viewModel.insights().insightFinalItems().size(), manifest.insights->finalItems->size());
    // The shown quotes must be words of the transcript itself, and text that the model made up
    // would not be found in it.
    for (const LongSessionInsightItem& shown : viewModel.insights().insightFinalItems()) {
        ASSERT_TRUE(shown.sourceQuote);
        EXPECT_TRUE(viewModel.rawText().contains(*shown.sourceQuote)) << shown.sourceQuote->toStdString();
    }
    EXPECT_EQ(manifest.displayTitle, std::optional<QString>(u"发布计划"_qs));
    const LongSessionAnalysisRun run = LongSessionAnalysisRepository(analysisRuns, store.directory())
                                           .loadRun(*manifest.activeAnalysisRunID)
                                           .value();
    // Completion and activation are stored as separate states of the run, so both are checked.
    EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::completed);
    EXPECT_EQ(run.activationStatus, LongSessionAnalysisActivationStatus::activated);
}

// A meeting recorded live with viewpoints while recording, too short for any
// window of them: its record says it is a meeting from the start, and the
// analysis that follows the stop runs and is stored with it.
TEST_F(MeetingFinalInsights, aShortMeetingRecordedLiveIsAnalysedWhenItStops)
{
    LongSessionSettings(settings->defaults()).setLiveInsightsEnabled(true);
    hooks.liveTranscriptStoreFactory = [this] { return storeAt(newSessionDirectory()); };
    // A default result is a successful start, so the session goes on to recording without opening
    // an audio device.
    hooks.audioCaptureStart = [](QUuid) -> QCoro::Task<LongSessionRoadCoordinator::CaptureStartResult> {
        co_return LongSessionRoadCoordinator::CaptureStartResult {};
    };
    // The coordinator made by the constructor predates the two hooks set above, so it is built
    // anew before the session starts.
    withAnalysis();
    QCoro::waitFor(
        coordinator->startLive(LongSessionPromptPurpose::meeting, std::nullopt, LongSessionAudioSource::microphone));
    ASSERT_EQ(viewModel.phase(), LongSessionPhase::recording);
    ASSERT_TRUE(viewModel.activeSessionDirectory());
    // The coordinator chose the directory through the factory. A second store over that directory
    // lets the test read and write the same session.
    const Store store = storeAt(viewModel.activeSessionDirectory().value());
    {
        const Store::Manifest first = loaded(store);
        ASSERT_TRUE(first.insights);
        EXPECT_EQ(first.insights->promptPurpose, LongSessionPromptPurpose::meeting);
    }

    // No audio arrives from the fake capture, so the recognised text is written straight into the
    // store. Without it the session would hold nothing to analyse.
    ASSERT_TRUE(store.upsertSegments({ segment(0, QStringLiteral("团队确认下周三发布第一版。测试下周一开始。")) }));
    test::drivePhase(viewModel, LongSessionPhase::draining);
    QCoro::waitFor(probe.completeLiveSessionAfterDrain(AppLanguage::en));
    ASSERT_EQ(viewModel.phase(), LongSessionPhase::completed);
    // The completed phase does not mean that the insights are ready. The analysis goes on after
    // it, so the manifest is read only once that has ended.
    ASSERT_TRUE(waitUntil([&] { return !viewModel.insightGenerationInFlight(); }));

    EXPECT_FALSE(server.requests().empty());
    const Store::Manifest manifest = loaded(store);
    ASSERT_TRUE(manifest.insights);
    EXPECT_EQ(manifest.insights->promptPurpose, LongSessionPromptPurpose::meeting);
    // A purpose passed to startLive is recorded as the user's own choice.
    EXPECT_EQ(manifest.insights->promptPurposeSelectedByUser, std::optional(true));
    ASSERT_TRUE(manifest.insights->finalItems);
    EXPECT_FALSE(manifest.insights->finalItems->isEmpty());
}

} // namespace
} // namespace velmora::test
