// The post-meeting analysis of a short meeting, every model call answered by
// a real small model through the application's own stages: each stage the
// run reaches leaves its records, whatever the model gets wrong ends the
// stage the way the analysis says it must, and what it gets right is
// published only with quotes the transcript holds.
//
// The 360M model serves this case: the 135M one answers the long topics
// prompt by repeating the transcript, so no run of it gets past its window.

#include "RealModelTestSupport.h"

#include "VelmoraTrovik/analysis/AnalysisRunTestSupport.h"
#include "VelmoraTrovik/app/LongSessionAnalysisStagesBinding.h"
#include "VelmoraTrovik/sessions/analysis/common/PostMeetingTitles.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicPipeline.h"
#include "VelmoraTrovik/sessions/analysis/meeting/MeetingTopicRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <variant>

namespace velmora::test {
namespace {

// Two plain statements. Written as speakers' lines, the same meeting is
// answered with the transcript repeated; as statements, the model writes the
// topics object the single-window pass reads.
const QString kMeeting = QStringLiteral(
    "We decide: the budget is three hundred dollars. Carla will send the draft by Thursday.");

// The messages a run may store for a window the model failed: the analysis's
// fixed texts, and the model layer's descriptions of an answer it could not use.
const QStringList kWindowErrors {
    PostMeetingAnalysis::kSourceCheckDroppedError,
    PostMeetingAnalysis::kTruncatedWindowError,
    PostMeetingAnalysis::kRepeatedTruncationError,
    QStringLiteral("Model returned an invalid response format"),
    QStringLiteral("Model returned an empty response"),
    QStringLiteral("Organized output was truncated; original kept"),
};

// The overview call's input: the finished topics under this first line.
const QString kOverviewInputLead = QStringLiteral("[FINAL_MEETING_TOPICS]");

// A progress report's stage on one line; "done" for the last report, which
// names none.
std::string stageText(const std::optional<MeetingProgressStage>& stage)
{
    if (!stage)
        return "done";
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MeetingProgressStage::SynthesizingTopics>)
                return "synthesizing " + std::to_string(s.completed) + "/" + std::to_string(s.total);
            else if constexpr (std::is_same_v<S, MeetingProgressStage::ScanningWindows>)
                return "scanning " + std::to_string(s.completed) + "/" + std::to_string(s.total);
            else if constexpr (std::is_same_v<S, MeetingProgressStage::AligningTopics>)
                return "aligning";
            else
                return "overview";
        },
        stage->stage);
}

std::set<QString> asSet(const QStringList& list)
{
    return { list.cbegin(), list.cend() };
}

class RealPostMeetingAnalysis : public AnalysisRunTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.failure().toStdString();
        pointAtServer(*settings, server);
    }

    RealLanguageModelServer server { RealLanguageModelServer::Model::smolLM2_360M };
    ModelPipeline models;
};

} // namespace

TEST_F(
    RealPostMeetingAnalysis, AShortMeetingRunsEveryStageItReachesAndEndsCompletedOrPartialWithTheFailedWindow)
{
    const QString directory = session(kMeeting);
    const QString text = storeAt(directory).recoverPresentedRaw().value_or(QString());
    ASSERT_FALSE(text.isEmpty());
    LongSessionPostMeetingAnalysisRun analysis(LongSessionPostMeetingAnalysisRun::Dependencies {
        runs, environment, clock, boundPostMeetingAnalysisStages(environment, &runs) });
    Analysis::RunRequest request
        = this->request(directory, text, std::nullopt, LongSessionPromptPurpose::meeting);
    request.transcriptLanguageHint = QStringLiteral("en");
    request.pipeline = models.make(true);
    QList<Analysis::ExtractionProgress> reports;
    Analysis::ProgressHandler onProgress
        = [&reports](const Analysis::ExtractionProgress& progress) { reports.append(progress); };

    const Result<Analysis::Outcome> outcome
        = QCoro::waitFor(analysis.run(std::move(request), *settings, onProgress, CancellationToken {}));

    // What the model was asked and said, stage by stage.
    const std::vector<ObservedCall> calls = models.calls();
    for (const ObservedCall& call : calls)
        std::cout << "call: system \"" << brief(call.system, 90) << "\" -> "
                  << (call.answer ? "answer \"" + brief(*call.answer, 240) + "\""
                                  : "failure " + call.failure.value_or(QString()).toStdString())
                  << std::endl;
    ASSERT_TRUE(outcome) << outcome.error().message(AppLanguage::en).toStdString();
    ASSERT_FALSE(calls.empty());
    for (const ObservedCall& call : calls)
        EXPECT_TRUE(call.answer) << "the server failed a call: "
                                 << call.failure.value_or(QString()).toStdString();
    ASSERT_FALSE(reports.isEmpty());
    std::vector<std::string> stages;
    for (const Analysis::ExtractionProgress& report : reports)
        stages.push_back(stageText(report.meetingStage));
    std::cout << "progress:";
    for (const std::string& stage : stages)
        std::cout << " " << stage;
    std::cout << std::endl;

    const LongSessionAnalysisRun run = storedRun(directory, outcome->runID);
    const auto final
        = repository(directory).loadArtifact<LongSessionMeetingArtifact>(outcome->runID, u"final.json"_qs);
    if (outcome->kind == Analysis::Outcome::Kind::partial) {
        std::cout << "the run ended partial: windows " << outcome->failedWindowIDs.join(u',').toStdString()
                  << ", error \"" << run.error.value_or(QString()).toStdString() << "\"" << std::endl;
        EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::partial);
        ASSERT_FALSE(outcome->failedWindowIDs.isEmpty());
        EXPECT_EQ(run.failedWindowIDs, outcome->failedWindowIDs);
        for (const QString& id : outcome->failedWindowIDs)
            EXPECT_TRUE(windowIDs(run).contains(id)) << id.toStdString();
        ASSERT_TRUE(run.error);
        EXPECT_TRUE(kWindowErrors.contains(*run.error)) << run.error->toStdString();
        // Nothing of a partial run is published as final.
        EXPECT_FALSE(final);
        EXPECT_TRUE(outcome->items.isEmpty());
        EXPECT_FALSE(analysis.activateCompletedRun(directory, outcome->runID));
        EXPECT_FALSE(loaded(storeAt(directory)).insights && loaded(storeAt(directory)).insights->finalItems);
        return;
    }

    std::cout << "the run completed with " << outcome->items.size() << " items" << std::endl;
    EXPECT_EQ(run.status, LongSessionAnalysisRunStatus::completed);
    ASSERT_TRUE(final);
    EXPECT_EQ(*final, outcome->artifact);
    EXPECT_EQ(run.finalArtifactPath, std::optional<QString>(u"artifacts/final.json"_qs));
    EXPECT_FALSE(run.error);

    // The windows: every one read and accepted, then the topics made once.
    EXPECT_EQ(asSet(run.completedWindowIDs), asSet(windowIDs(run)));
    EXPECT_TRUE(run.failedWindowIDs.isEmpty());
    EXPECT_EQ(run.mergeRoundsCompleted, 1);
    if (run.windows.size() == 1) {
        // The single-window pass kept the topics it accepted under the
        // window's name and went on to the overview.
        const QString name = u"single-window-topics-"_qs + run.windows.first().id + u".json"_qs;
        const auto topics
            = repository(directory).loadArtifact<QList<PostMeetingAnalysis::SynthesizedMeetingTopic>>(
                outcome->runID, name);
        ASSERT_TRUE(topics) << name.toStdString();
        for (const PostMeetingAnalysis::SynthesizedMeetingTopic& topic : *topics)
            std::cout << "topic: " << brief(topic.topicTitle, 80) << ": " << brief(topic.narrative, 120)
                      << " (" << topic.outcomes.size() << " outcomes)" << std::endl;
        EXPECT_EQ(stages, (std::vector<std::string> { "synthesizing 0/1", "overview", "done" }));
    } else {
        // A cut-off answer split the window, and the spans the scan found
        // were aligned; a scan that found none has nothing to publish.
        const bool aligned = repository(directory).holdsArtifact(outcome->runID, u"aligned-topics.json"_qs);
        EXPECT_EQ(aligned, std::find(stages.cbegin(), stages.cend(), "aligning") != stages.cend());
        if (!aligned) {
            EXPECT_TRUE(outcome->items.isEmpty());
        }
    }
    EXPECT_EQ(stages.back(), "done");
    EXPECT_EQ(reports.back().completedWindowCount, reports.back().totalWindowCount);
    EXPECT_EQ(reports.back().items.size(), outcome->items.size());

    // The overview and the title: one call over the finished topics (a short
    // meeting's fit in one) when there is anything to present, none otherwise.
    std::vector<std::size_t> overviewCalls;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].user.startsWith(kOverviewInputLead))
            overviewCalls.push_back(index);
    }
    if (final->items.isEmpty()) {
        EXPECT_TRUE(overviewCalls.empty());
        EXPECT_FALSE(final->overview);
        EXPECT_FALSE(final->meetingTitle);
        EXPECT_FALSE(final->summary);
    } else {
        ASSERT_EQ(overviewCalls.size(), 1u);
        const ObservedCall& overview = calls[overviewCalls.front()];
        ASSERT_TRUE(overview.answer);
        const bool shorteningFollowed = overviewCalls.front() + 1 < calls.size();
        std::cout << "title: " << brief(final->meetingTitle.value_or(u"(none)"_qs), 80)
                  << "; summary: " << brief(final->summary.value_or(u"(none)"_qs), 120) << std::endl;
        ASSERT_TRUE(final->overview);
        if (final->summary) {
            EXPECT_EQ(final->overview->status, LongSessionOverviewState::Status::completed);
            EXPECT_EQ(final->overview->completedBatchCount, 1);
        } else {
            // An answer the overview cannot use is no failure of the run: the
            // overview is marked failed, without a message.
            EXPECT_EQ(final->overview->status, LongSessionOverviewState::Status::failed);
            EXPECT_EQ(final->overview->completedBatchCount, 0);
            EXPECT_FALSE(final->overview->error);
        }
        EXPECT_EQ(final->overview->totalBatchCount, 1);
        if (!overview.answer->contains(u'{')) {
            // No object to read: neither title nor summary.
            EXPECT_FALSE(final->meetingTitle);
            EXPECT_FALSE(final->summary);
        }
        if (final->meetingTitle) {
            // A title over the limit was sent back once to be shortened.
            EXPECT_TRUE(
                shorteningFollowed || PostMeetingAnalysis::titleFitsLanguageAwareLimit(*final->meetingTitle))
                << final->meetingTitle->toStdString();
        } else {
            // Without a usable title there is nothing to shorten.
            EXPECT_FALSE(shorteningFollowed);
        }
    }

    for (const LongSessionInsightItem& item : outcome->items) {
        std::cout << "item: " << brief(item.point, 120) << std::endl;
        // An item keeps only words the meeting said.
        ASSERT_TRUE(item.sourceQuote);
        EXPECT_TRUE(text.contains(*item.sourceQuote)) << item.sourceQuote->toStdString();
    }
    const Result<Analysis::Activation> activation = analysis.activateCompletedRun(directory, outcome->runID);
    ASSERT_TRUE(activation) << activation.error().message(AppLanguage::en).toStdString();
    const Manifest manifest = loaded(storeAt(directory));
    EXPECT_EQ(manifest.activeAnalysisRunID, std::optional<QUuid>(outcome->runID));
    ASSERT_TRUE(manifest.insights && manifest.insights->finalItems);
    EXPECT_EQ(manifest.insights->finalItems->size(), outcome->items.size());
}

} // namespace velmora::test
